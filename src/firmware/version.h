#pragma once
// Version numbers: the packed 32-bit word (0x00MMmmpp, bits 24..31 outside
// the version), the triple of three signed numbers, their texts and the
// update rule.

#include <cstdint>
#include <string>

struct VersionTriple {
    int32_t major;
    int32_t minor;
    int32_t patch;
};

// "%d.%d.%d" of major, minor and patch; bits 24..31 do not appear.
std::string FormatVersion(uint32_t word);
// "%d.%d.%d" of the three numbers, in full signed decimal.
std::string FormatTriple(const VersionTriple& triple);

// An image needs updating when what is installed is below what is embedded,
// compared as unsigned words with bits 24..31 included.
constexpr bool NeedsUpdate(uint32_t installed, uint32_t embedded) { return installed < embedded; }

// The same for an image that carries two versions: either pair alone is
// enough; a second embedded version of 0 means the image has only one.
constexpr bool NeedsUpdate(uint32_t installed, uint32_t installedSecond, uint32_t embedded, uint32_t embeddedSecond) {
    return NeedsUpdate(installed, embedded) || (embeddedSecond != 0 && NeedsUpdate(installedSecond, embeddedSecond));
}

// An installed main package with major 251..255 is an engineering build: it
// is never taken as up to date.
constexpr bool IsEngineeringBuild(uint32_t packageVersion) { return (packageVersion & 0xFF0000) > 0xFA0000; }
