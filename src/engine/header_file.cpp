/*
 * Turns a package header, taken from memory or read from a file beside the program, into its
 * version text. The file functions read into a zeroed buffer of full header size and pass it to
 * the functions that take bytes, so both sources follow one rule. A dash stands for a header too
 * short or a file that cannot be opened.
 */
#include "engine/header_file.h"

#include <array>
#include <cstdio>

#include "base/file_access.h"
#include "base/little_endian.h"
#include "firmware/component_version_text.h"
#include "firmware/package_format.h"
#include "firmware/version.h"

using namespace kpx;

namespace {

// The header of the file beside the program; false when it cannot be opened.
// A shorter file leaves the rest of the header zero.
bool ReadHeaderFile(const std::string& fileName, std::array<uint8_t, package::kHeaderSize>& header) {
    std::FILE* file = OpenFile(ProgramDirectoryPath(fileName), "rb");
    if (!file) return false;
    (void)std::fread(header.data(), 1, header.size(), file);
    std::fclose(file);
    return true;
}

}  // namespace

std::string HeaderVersionText(std::span<const uint8_t> header) {
    if (header.size() < package::kHeaderSize) return "-";
    // A count of 0, as an empty file gives, takes the component 0 path below just as a count of 1
    // does.
    if (ReadLe32(header, package::kCountAt) > 1) return FormatVersion(ReadLe32(header, package::kVersionAt));
    return ComponentVersionText(header, 0, false);
}

std::string MainPackageVersionText(std::span<const uint8_t> header) {
    if (header.size() < package::kHeaderSize) return "-";
    return ComponentVersionText(header, 0, false);
}

std::string HeaderFileVersionText(const std::string& fileName) {
    std::array<uint8_t, package::kHeaderSize> header{};
    return ReadHeaderFile(fileName, header) ? HeaderVersionText(header) : "-";
}

std::string HeaderFileMainVersionText(const std::string& fileName) {
    std::array<uint8_t, package::kHeaderSize> header{};
    return ReadHeaderFile(fileName, header) ? MainPackageVersionText(header) : "-";
}
