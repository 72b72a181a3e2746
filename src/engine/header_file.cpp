#include "engine/header_file.h"

#include <array>
#include <cstdio>

#include "base/file_access.h"
#include "base/little_endian.h"
#include "firmware/component_version_text.h"
#include "firmware/package_format.h"
#include "firmware/version.h"

using namespace kpx;

std::string HeaderFileVersionText(const std::string& fileName) {
    std::FILE* file = OpenFile(ProgramDirectoryPath(fileName), "rb");
    if (!file) return "-";
    std::array<uint8_t, package::kHeaderSize> header{};
    // A shorter file leaves the rest of the header zero.
    (void)std::fread(header.data(), 1, header.size(), file);
    std::fclose(file);
    const std::span<const uint8_t> bytes(header);
    if (ReadLe32(bytes, package::kCountAt) > 1) return FormatVersion(ReadLe32(bytes, package::kVersionAt));
    return ComponentVersionText(bytes, 0, false);
}
