/*
 * Pins the binary shape of a package header: where each field lies, how its check word is
 * computed, and which headers are refused. Packages come from MakePackage as pairs of role and
 * body size, the first body at 0x10000; single words are then overwritten in place and the result
 * read back. WritePackageHeader and ReadPackageHeader are tested as a pair, then
 * ReadPackageLayout, which turns offsets into sizes, and ComponentVersionText, which picks its
 * source by the header length. Offsets are written as plain numbers, so a shifted constant in the
 * codec cannot shift the expectation with it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "base/little_endian.h"
#include "firmware/component_version_text.h"
#include "firmware/package_format.h"
#include "firmware/package_layout.h"
#include "firmware_fixture.h"

using namespace kpx;

// The nine digits are the customary CRC test input, and this result belongs to the CRC-32 that
// runs most significant bit first from 0 and inverts at the end. The more familiar reflected
// CRC-32 would give 0xCBF43926. Starting from 0 and inverting is also why no input at all gives
// all ones.
TEST(HeaderCheck, MatchesTheCatalogueCheckValue) {
    const std::string text = "123456789";
    EXPECT_EQ(HeaderCheck({reinterpret_cast<const uint8_t*>(text.data()), text.size()}), 0x765E7680u);
    EXPECT_EQ(HeaderCheck({}), 0xFFFFFFFFu);
}

// The word at 0x470 covers bytes 0 to 0x46F and not itself. Flipping a bit of 0x46F, the last
// covered byte, must therefore break the match; a range one byte short would miss it.
TEST(HeaderCheck, IsStoredAt0x470OverTheBytesBeforeIt) {
    Bytes package = MakePackage({{4, 0x100}});
    const std::span<const uint8_t> bytes(package);
    EXPECT_EQ(ReadLe32(bytes, 0x470), HeaderCheck(bytes.first(0x470)));
    package[0x46F] ^= 1;
    EXPECT_NE(ReadLe32(bytes, 0x470), HeaderCheck(bytes.first(0x470)));
}

// Setting the first and last entry of each array pins both its start and its stride: 20 id words
// from 0x010, 20 offsets from 0x060, and 20 records of 48 bytes from 0x0B0, which end at 0xB0 +
// 960 = 0x470, just where the check word sits.
TEST(PackageHeaderCodec, FieldsLandAtTheirOffsets) {
    PackageHeader header{};
    header.headerWords = 285;
    header.version = 0x156A;
    header.componentCount = 2;
    header.totalWords = 0xCBC000;
    header.idWords[0] = 0xFF50719C;
    header.idWords[19] = 0x11223344;
    header.offsets[0] = 0x10000;
    header.offsets[19] = 0x55667788;
    std::memcpy(header.records[0].tag, "KORV", 4);
    header.records[0].first = {1, 0, 22};
    header.records[19].second = {-1, 9, 72};
    header.headerCheck = 0xFB51D80A;
    // No field above contains a byte 0xEE, so one that is still there after writing was skipped,
    // gaps between the fields of a record included.
    Bytes bytes(package::kHeaderSize, 0xEE);
    WritePackageHeader(header, bytes);

    EXPECT_EQ(ReadLe32(bytes, 0x000), 285u);
    EXPECT_EQ(ReadLe32(bytes, 0x004), 0x156Au);
    EXPECT_EQ(ReadLe32(bytes, 0x008), 2u);
    EXPECT_EQ(ReadLe32(bytes, 0x00C), 0xCBC000u);
    EXPECT_EQ(ReadLe32(bytes, 0x010), 0xFF50719Cu);
    EXPECT_EQ(ReadLe32(bytes, 0x010 + 19 * 4), 0x11223344u);
    EXPECT_EQ(ReadLe32(bytes, 0x060), 0x10000u);
    EXPECT_EQ(ReadLe32(bytes, 0x060 + 19 * 4), 0x55667788u);
    EXPECT_EQ(std::memcmp(&bytes[0x0B0], "KORV", 4), 0);
    EXPECT_EQ(ReadLe32(bytes, 0x0B0 + 16), 1u);
    EXPECT_EQ(ReadLe32(bytes, 0x0B0 + 24), 22u);
    // A version part is signed, so -1 is stored as all ones. The second triple starts 32 bytes
    // into its record, the first one 16 bytes in.
    EXPECT_EQ(ReadLe32(bytes, 0x0B0 + 19 * 48 + 32), 0xFFFFFFFFu);
    EXPECT_EQ(ReadLe32(bytes, 0x0B0 + 19 * 48 + 40), 72u);
    EXPECT_EQ(ReadLe32(bytes, 0x470), 0xFB51D80Au);
    for (size_t at = 0; at < package::kHeaderSize; ++at) ASSERT_NE(bytes[at], 0xEE) << "byte " << at << " not written";

    const PackageHeader back = ReadPackageHeader(bytes);
    EXPECT_EQ(std::memcmp(&back, &header, sizeof header), 0);
}

TEST(PackageHeaderCodec, MissingBytesReadAsZero) {
    const Bytes package = MakePackage({{4, 0x100}, {5, 0x100}});
    // A device may report only the first 16 or 64 bytes of its header.
    const PackageHeader first16 = ReadPackageHeader(std::span<const uint8_t>(package).first(16));
    // The count at 0x008 lies within 16 bytes, but the id words start at 0x010. With 64 bytes the
    // first id word is there, while the offsets from 0x060 still read 0.
    EXPECT_EQ(first16.componentCount, 2u);
    EXPECT_EQ(first16.idWords[0], 0u);
    const PackageHeader first64 = ReadPackageHeader(std::span<const uint8_t>(package).first(64));
    EXPECT_EQ(first64.idWords[0], ReadLe32(package, 0x10));
    EXPECT_EQ(first64.offsets[0], 0u);
    EXPECT_EQ(first64.records[0].second.patch, 0);
}

struct LayoutCase {
    const char* what;
    size_t at;  // word to overwrite, or SIZE_MAX for none
    uint32_t value;
    size_t truncateTo;  // 0: keep the whole image
    bool valid;
};

constexpr size_t kNoPatch = SIZE_MAX;

// A three-component image of 0x10000 + 3 x 0x100 bytes.
constexpr LayoutCase kLayoutCases[] = {
    {"intact", kNoPatch, 0, 0, true},
    {"shorter than the header", kNoPatch, 0, 1139, false},
    {"count 0", 0x008, 0, 0, false},
    {"count 21", 0x008, 21, 0, false},
    {"count huge", 0x008, 0xFFFFFFFF, 0, false},
    {"first offset 0", 0x060, 0, 0, false},
    {"first offset inside the header", 0x060, 0x100, 0, false},
    {"first offset just after the header", 0x060, 1140, 0, true},
    {"offset at the end", 0x068, 0x10300, 0, false},
    {"offset beyond the end", 0x068, 0xFFFFFF00, 0, false},
    {"offsets equal", 0x064, 0x10000, 0, false},
    {"offsets decrease", 0x068, 0x10080, 0, false},
    {"last offset on the last byte", 0x068, 0x102FF, 0, true},
};

// The untouched offsets are 0x10000, 0x10100 and 0x10200, and the image ends at 0x10300. A last
// offset of 0x102FF leaves one byte and passes; 0x10300 leaves none and fails. The check word is
// not renewed after a patch, so the valid patched rows also show that the layout reader does not
// look at it.
TEST(PackageLayoutCheck, RefusesHeadersThatPointOutsideTheImage) {
    for (const LayoutCase& c : kLayoutCases) {
        Bytes package = MakePackage({{4, 0x100}, {5, 0x100}, {8, 0x100}});
        if (c.at != kNoPatch) WriteLe32(package, c.at, c.value);
        if (c.truncateTo) package.resize(c.truncateTo);
        PackageLayout layout;
        EXPECT_EQ(ReadPackageLayout(package, layout), c.valid) << c.what;
        // A refused header must leave a count of 0, so a loop over the layout visits nothing.
        if (!c.valid) {
            EXPECT_EQ(layout.count, 0u) << c.what;
        }
    }
}

// Sizes are differences: 0x10300 - 0x10100 = 0x200 for the second component, and 0x10600 - 0x10300
// = 0x300 for the last, measured to the end of the image.
TEST(PackageLayoutCheck, SizesRunToTheNextOffsetAndTheLastToTheImageEnd) {
    Bytes package = MakePackage({{4, 0x100}, {5, 0x200}, {8, 0x300}});
    WriteLe32(package, 0x00C, 0);  // total words is not what sizes come from
    PackageLayout layout;
    ASSERT_TRUE(ReadPackageLayout(package, layout));
    EXPECT_EQ(layout.count, 3u);
    EXPECT_EQ(layout.offsets[2], 0x10300u);
    EXPECT_EQ(layout.sizes[0], 0x100u);
    EXPECT_EQ(layout.sizes[1], 0x200u);
    EXPECT_EQ(layout.sizes[2], 0x300u);
    EXPECT_EQ(RoleCodeOf(layout.idWords[1]), 5);
}

// The named form puts the second version first, the plain form the first one. The records count
// only if the header words reach 1140 bytes, as 285 x 4 does; 0x40000000 x 4 would be 0 in 32 bits
// and wrongly choose the short forms.
TEST(ComponentVersionTextTest, RecordsWhenTheHeaderHasThemElseShortForms) {
    Bytes package = MakePackage({{4, 0x100}, {5, 0x100}});
    EXPECT_EQ(ComponentVersionText(package, 0, true), "MN1.9.72/MF1.0.22");
    EXPECT_EQ(ComponentVersionText(package, 0, false), "1.0.22/1.9.72");
    EXPECT_EQ(ComponentVersionText(package, 1, false), "1.0.22/1.9.73");

    WriteLe32(package, 0, 284);  // 284 x 4 < 1140: no record area
    EXPECT_EQ(ComponentVersionText(package, 0, true), "MN1.9.12/MF1.0.7");
    EXPECT_EQ(ComponentVersionText(package, 0, false), "1.0.7/1.9.12");

    // A huge header words value must not wrap round to a small one.
    WriteLe32(package, 0, 0x40000000);
    EXPECT_EQ(ComponentVersionText(package, 0, false), "1.0.22/1.9.72");
}

// The first 64 bytes still state the full header length, so the missing records are used and read
// 0 although the id word is present. Index 20 is one past the last slot.
TEST(ComponentVersionTextTest, ShortHeadersAndForeignIndexesReadAsZero) {
    const Bytes package = MakePackage({{4, 0x100}});
    // What a device reports may stop after 64 bytes; the records then read 0.
    EXPECT_EQ(ComponentVersionText(std::span<const uint8_t>(package).first(64), 0, true), "MN0.0.0/MF0.0.0");
    EXPECT_EQ(ComponentVersionText(package, 20, true), "MN0.0.0/MF0.0.0");
    EXPECT_EQ(ComponentVersionText(package, -1, false), "0.0.0/0.0.0");
    EXPECT_EQ(ComponentVersionText({}, 0, false), "0.0.0/0.0.0");
}
