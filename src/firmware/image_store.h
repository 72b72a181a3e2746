#pragma once
// The image store file (image_store_format.h) mapped into memory, as the
// table of resources the programs load their images from.

#include <span>
#include <string>

#include "firmware/image_store_format.h"
#include "firmware/program_resources.h"

// The store's name in the programs' folder.
constexpr char kImageStoreFileName[] = "kpximages.bin";

// The images of the store at `path`, mapped read-only for the rest of the
// process: resource memory is never released, and a store is mapped once
// however often it is asked for. False, with `fault` naming the path and
// what is wrong, when the file is missing, unreadable or damaged, or
// carries no digests of its images (image_store_format.h: such a store
// cannot be verified, so it is not used at all).
bool MapImageStore(const std::string& path, std::span<const ProgramResource>& resources, std::string& fault);

// The digests the store at `path` carries, as read when it was mapped (not
// verified by this call).
bool ImageStoreDigestsOf(const std::string& path, ImageStoreDigests& digests, std::string& fault);

// Every image of the store at `path` hashed and compared with its digest,
// once per process: the result of the first call is kept, so the 57 MB are
// read once however often a job is started. Not at start-up: the first page
// must not wait for it. False with one line naming the store and the image
// ("The image store /x/kpximages.bin is damaged: image BF (137) does not
// match its SHA-256 digest").
bool VerifyImageStore(const std::string& path, std::string& fault);

// "MC (130)" for an image of the table, "release (1000)", else the number.
std::string StoredImageName(uint32_t id);
