/*
 * Covers the three forms a version takes: a word with one byte per part, a triple of signed
 * numbers, and the packed pair inside an image id word. The id word functions unpack to the byte
 * form, which FormatVersion prints and NeedsUpdate compares. Formatting and the engineering test
 * ignore bits 24 to 31 while the comparison uses them, so a stray top byte changes the update
 * decision but not the printed text.
 */
#include <gtest/gtest.h>

#include <climits>

#include "firmware/image_id_word.h"
#include "firmware/version.h"

struct FormatVersionCase {
    uint32_t word;
    const char* text;
};

constexpr FormatVersionCase kFormatVersionCases[] = {
    {0x01020304, "2.3.4"},  // bits 24..31 are not part of the version
    {0x0000FFFF, "0.255.255"}, {0x00000000, "0.0.0"},       {0x00020300, "2.3.0"},
    {0x0000156A, "0.21.106"},  {0xFFFFFFFF, "255.255.255"},
};

// Each part is one byte shown in decimal: 0x156A has 0x15 = 21 and 0x6A = 106, hence 0.21.106.
TEST(VersionText, FormatVersionShowsBits0To23Only) {
    for (const FormatVersionCase& c : kFormatVersionCases) {
        EXPECT_EQ(FormatVersion(c.word), c.text) << std::hex << c.word;
    }
}

// Parts are not cut to a byte here, so 300 stays 300 and signs are kept.
TEST(VersionText, FormatTriplePrintsFullSignedDecimals) {
    EXPECT_EQ(FormatTriple({1, 9, 72}), "1.9.72");
    EXPECT_EQ(FormatTriple({1, 0, 300}), "1.0.300");
    EXPECT_EQ(FormatTriple({-1, 2, -3}), "-1.2.-3");
    EXPECT_EQ(FormatTriple({INT_MIN, INT_MAX, 0}), "-2147483648.2147483647.0");
}

struct IdWordCase {
    ImageIdWord word;
    RoleCode role;
    uint32_t first;
    uint32_t second;
};

// The BF bitstream's id word and the eight id words of the shipped package.
constexpr IdWordCase kIdWordCases[] = {
    {0xFF113543, 1, 0x010103, 0x010403},  {0xFF50719C, 4, 0x010007, 0x01090C},
    {0xFF107D9C, 3, 0x010007, 0x01090C},  {0xFF907D9C, 11, 0x010007, 0x01090C},
    {0xFF50759C, 5, 0x010007, 0x01090C},  {0xFF90719C, 8, 0x010007, 0x01090C},
    {0xFF10799C, 2, 0x010007, 0x01090C},  {0xFF90759C, 9, 0x010007, 0x01090C},
    {0xFF90799C, 10, 0x010007, 0x01090C}, {0x00000000, 0, 0, 0},
    {0x00FFFFFF, 15, 0x030F0F, 0x030F0F},
};

// The role is split: bits 22 and 23 are its high half, bits 10 and 11 its low half. In 0xFF907D9C
// these are 2 and 3, so the role is 2 x 4 + 3 = 11. Major versions have two bits, minor and patch
// four each, so 3.15.15 is the largest that fits.
TEST(ShortVersion, IdWordGivesRoleAndBothVersions) {
    for (const IdWordCase& c : kIdWordCases) {
        EXPECT_EQ(RoleCodeOf(c.word), c.role) << std::hex << c.word;
        EXPECT_EQ(FirstVersionOf(c.word), c.first) << std::hex << c.word;
        EXPECT_EQ(SecondVersionOf(c.word), c.second) << std::hex << c.word;
        // The top byte belongs to neither role nor versions, so it is passed separately to rebuild
        // the exact word.
        EXPECT_EQ(MakeImageIdWord(c.role, c.first, c.second, c.word >> 24), c.word) << std::hex << c.word;
    }
    EXPECT_EQ(FormatVersion(FirstVersionOf(0xFF113543)), "1.1.3");
    EXPECT_EQ(FormatVersion(SecondVersionOf(0xFF113543)), "1.4.3");
}

struct UpdateCase {
    uint32_t installed;
    uint32_t embedded;
    bool needsUpdate;
};

constexpr UpdateCase kUpdateCases[] = {
    {0x00000200, 0x00000100, false}, {0x00000100, 0x00000100, false},
    {0x00000100, 0x00000200, true},  {0x01000100, 0x00000200, false},  // bits 24..31 take part
    {0x00FFFFFF, 0x01000000, true},  {0x00000000, 0x00000000, false},  // an image without version is never below
    {0xFFFFFFFF, 0xFFFFFFFE, false},                                   // unsigned, not signed
    {0x7FFFFFFF, 0x80000000, true},
};

TEST(VersionCompare, InstalledBelowEmbeddedNeedsUpdate) {
    for (const UpdateCase& c : kUpdateCases) {
        EXPECT_EQ(NeedsUpdate(c.installed, c.embedded), c.needsUpdate) << std::hex << c.installed << " " << c.embedded;
    }
}

// The arguments are the installed pair, then the embedded pair. Each version is compared with its
// own counterpart, and one that is lower is enough; an embedded second version of 0 drops that
// comparison.
TEST(VersionCompare, EitherPairOfATwoVersionImageIsEnough) {
    // BF: first 1.1.3, second 1.4.3.
    EXPECT_FALSE(NeedsUpdate(0x010103, 0x010403, 0x010103, 0x010403));
    EXPECT_TRUE(NeedsUpdate(0x010102, 0x010403, 0x010103, 0x010403));
    EXPECT_TRUE(NeedsUpdate(0x010103, 0x010402, 0x010103, 0x010403));
    // A newer first version does not make up for a missing second one.
    EXPECT_TRUE(NeedsUpdate(0x020000, 0x000000, 0x010103, 0x010403));
    // No second embedded version: the second register does not count.
    EXPECT_FALSE(NeedsUpdate(0x010103, 0x000000, 0x010103, 0));
}

// The limit is 0xFA = 250 in bits 16 to 23, so 250.255.255 is still a normal build and 251.0.0 is
// not. A top byte of 0xFF must not count as the major part.
TEST(VersionCompare, MajorAbove250IsAnEngineeringBuild) {
    struct Case {
        uint32_t word;
        bool engineering;
    };
    constexpr Case kCases[] = {
        {0x00FA0000, false}, {0x00FAFFFF, false}, {0x00FB0000, true},  {0x00FF0000, true},
        {0xFFFA0000, false}, {0x00FBFFFF, true},  {0x0000156A, false}, {0xFF00FFFF, false},
    };
    for (const Case& c : kCases) EXPECT_EQ(IsEngineeringBuild(c.word), c.engineering) << std::hex << c.word;
}
