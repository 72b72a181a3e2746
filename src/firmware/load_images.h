#pragma once
// Filling the image table: each row pointed at its embedded image (the main
// package possibly read from a file instead), the BF versions read from the
// bitstream, the main package header checked, and a summary of the
// components written to a pane.

#include <string>

#include "base/text_pane.h"
#include "firmware/image_slot.h"
#include "firmware/image_table.h"

// Returns true when all six rows are loaded, the main package to be written
// (a package file; the built-in one outside series 7 and 8) is whole
// (package_check.h) and, for models outside series 7 and 8, its header is
// acceptable. A damaged package file does not fall back
// to the built-in package: the pane names the file and what is wrong. Failures: "Incorrect MC
// header" in the pane, or a "FATAL" box ("Failed 1 ": no such resource,
// "Failed 2 ": it cannot be loaded; when the image store is missing or
// damaged, "Failed 2 " and a second line naming the store and what is wrong)
// through the process prompter. modelText:
// the model the series test reads (DeviceModelText). `rows`: the table to
// fill. mcSlot is pointed at the MC row once the walk reaches it.
bool LoadImages(TextPane& pane, const std::string& packagePath, const std::string& modelText, ImageRows rows,
                ImageSlot*& mcSlot);

// Reads a whole file into a buffer that `slot` then owns (releasing the one
// it owned before); version = the word at byte 4, no second version. Fails,
// leaving the slot as it was, for an empty path, a file that cannot be read,
// anything but a regular file (a FIFO would block the program, a device may
// never end) and a file shorter than 8 bytes (too short to hold a version).
bool LoadImageFile(const std::string& path, ImageSlot& slot);

// Why LoadImageFile would refuse a file, found without reading it and
// without waiting on it.
enum class PackageFileVerdict { Loadable, CannotOpen, Directory, NotRegularFile, TooShort, TooLarge };
struct PackageFileCheck {
    PackageFileVerdict verdict = PackageFileVerdict::Loadable;
    int error = 0;  // errno of the failed open, for CannotOpen
};
PackageFileCheck CheckPackageFile(const std::string& path);

// Whether the file holds a whole main package (package_check.h), found
// from its header and the first bytes of each component without loading
// the rest. False with a one-line reason, also when the file cannot be
// read (CheckPackageFile tells those apart).
bool CheckPackageFileIntegrity(const std::string& path, std::string& reason);
