#pragma once
// The image store file (image_store_format.h) mapped into memory, as the
// table of resources the programs load their images from.

#include <span>
#include <string>

#include "firmware/program_resources.h"

// The store's name in the programs' folder.
constexpr char kImageStoreFileName[] = "kpximages.bin";

// The images of the store at `path`, mapped read-only for the rest of the
// process: resource memory is never released, and a store is mapped once
// however often it is asked for. False, with `fault` naming the path and
// what is wrong, when the file is missing, unreadable or damaged.
bool MapImageStore(const std::string& path, std::span<const ProgramResource>& resources, std::string& fault);
