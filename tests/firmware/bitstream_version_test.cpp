/*
 * Checks ExtractBitstreamVersion against images from MakeBitstream, which puts the id in bit 0 of
 * successive header words. A refusal shows as 0, so the tests spoil one condition at a time:
 * filler, check value or length.
 */
#include <gtest/gtest.h>

#include <span>

#include "base/little_endian.h"
#include "firmware/bitstream_version.h"
#include "firmware_fixture.h"

TEST(BitstreamVersion, ReadsTheIdWordFromBit0OfTheHeaderWords) {
    EXPECT_EQ(ExtractBitstreamVersion(MakeBitstream(0xFF113543)), 0xFF113543u);
    EXPECT_EQ(ExtractBitstreamVersion(MakeBitstream(0x00000001)), 0x00000001u);
    EXPECT_EQ(ExtractBitstreamVersion(MakeBitstream(0x80000000)), 0x80000000u);
}

TEST(BitstreamVersion, NoVersionWithoutTheLeadingFiller) {
    // First, middle and last byte of the 128 filler bytes before the header words at 0x80.
    for (const size_t at : {size_t{0}, size_t{64}, size_t{127}}) {
        Bytes image = MakeBitstream(0xFF113543);
        image[at] = 0xFE;
        EXPECT_EQ(ExtractBitstreamVersion(image), 0u) << "byte " << at;
    }
}

TEST(BitstreamVersion, NoVersionWhenTheCheckValueIsAllOnes) {
    Bytes image = MakeBitstream(0xFF113543);
    // These two loops set 32 bits: bit 2 of 25 words, then bit 3 of seven.
    for (size_t at = 0xC0; at <= 0x120; at += 4) WriteLe32(image, at, ReadLe32(image, at) | 4);
    for (size_t at = 0x84; at <= 0x9C; at += 4) WriteLe32(image, at, ReadLe32(image, at) | 8);
    EXPECT_EQ(ExtractBitstreamVersion(image), 0u);
    // One bit short of all ones is a valid check value.
    WriteLe32(image, 0x9C, ReadLe32(image, 0x9C) & ~8u);
    EXPECT_EQ(ExtractBitstreamVersion(image), 0xFF113543u);
}

TEST(BitstreamVersion, TooShortToHoldTheHeaderWordsHasNoVersion) {
    const Bytes image = MakeBitstream(0xFF113543);
    // The top id bit sits in the word at 0x120, which ends at 0x124 = 292.
    EXPECT_EQ(ExtractBitstreamVersion(std::span<const uint8_t>(image).first(292)), 0xFF113543u);
    EXPECT_EQ(ExtractBitstreamVersion(std::span<const uint8_t>(image).first(291)), 0u);
    EXPECT_EQ(ExtractBitstreamVersion({}), 0u);
}
