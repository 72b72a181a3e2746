#pragma once
// The id word of a main package component (and of the BF bitstream header):
// role code in bits 22..23 and 10..11, two short versions of 10 bits each
// (major 2 bits, minor 4, patch 4) in bits 12..21 and 0..9.

#include <cstdint>

using ImageIdWord = uint32_t;
using RoleCode = int;

constexpr RoleCode RoleCodeOf(ImageIdWord w) { return static_cast<RoleCode>(((w >> 20) & 0xC) | ((w >> 10) & 3)); }

// The first ("F") short version as a packed version word.
constexpr uint32_t FirstVersionOf(ImageIdWord w) {
    return ((w >> 20) & 3) << 16 | ((w >> 16) & 0xF) << 8 | ((w >> 12) & 0xF);
}

// The second ("N") short version as a packed version word.
constexpr uint32_t SecondVersionOf(ImageIdWord w) { return ((w >> 8) & 3) << 16 | ((w >> 4) & 0xF) << 8 | (w & 0xF); }

// The inverse, for writers of id words: the short fields take the low bits of
// each part (major & 3, minor & 0xF, patch & 0xF).
constexpr ImageIdWord MakeImageIdWord(RoleCode role, uint32_t firstVersion, uint32_t secondVersion,
                                      uint32_t topByte = 0xFF) {
    const uint32_t code = static_cast<uint32_t>(role) & 0xF;
    auto shortForm = [](uint32_t v) { return ((v >> 16) & 3) << 8 | ((v >> 8) & 0xF) << 4 | (v & 0xF); };
    return topByte << 24 | (code & 0xC) << 20 | shortForm(firstVersion) << 12 | (code & 3) << 10 |
           shortForm(secondVersion);
}
