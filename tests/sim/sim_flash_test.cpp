// The sparse flash memory: erased reads 0xFF, programming only clears bits,
// erased pages' storage is reused, addresses run on past 4 GiB, markers are
// found across page boundaries.

#include <gtest/gtest.h>

#include "base/huge_page_block.h"
#include "sim/sim_firmware.h"
#include "sim/sim_flash.h"

using namespace kpx;

namespace {

TEST(SimFlashTest, ProgrammingOverUnerasedBytesGivesTheirAnd) {
    SimFlash flash;
    EXPECT_EQ(flash.Read(0x1234, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    const uint8_t first[] = {0xF0, 0x0F, 0xAA, 0xFF};
    const uint8_t second[] = {0x3C, 0x3C, 0x55, 0x00};
    flash.Program(0x1234, first);
    flash.Program(0x1234, second);
    EXPECT_EQ(flash.Read(0x1234, 4), (std::vector<uint8_t>{0x30, 0x0C, 0x00, 0x00}));
    flash.Erase(0x1235, 2);
    EXPECT_EQ(flash.Read(0x1234, 4), (std::vector<uint8_t>{0x30, 0xFF, 0xFF, 0x00}));
    EXPECT_FALSE(flash.IsBlank());
    flash.Erase(0, 0x20000);
    EXPECT_TRUE(flash.IsBlank());
}

// Storage comes in blocks of many pages: a page given back by a whole-page
// erase is handed out again erased, pages past the first block keep their
// bytes, and so does a flash moved into another (as a state file loads).
TEST(SimFlashTest, StorageOfErasedPagesIsReusedBlankAndAMovedFlashKeepsItsBytes) {
    constexpr uint64_t kPage = SimFlash::kPageBytes;
    constexpr uint64_t kPages = kHugePageBlockBytes / kPage + 3;
    SimFlash flash;
    for (uint64_t p = 0; p < kPages; ++p) flash.Program(2 * p * kPage, std::vector<uint8_t>(16, uint8_t(p + 1)));
    flash.Erase(0, kPage);
    const uint8_t one[] = {0x12};
    flash.Program(1000 * kPage + 8, one);
    std::vector<uint8_t> expected(16, 0xFF);
    expected[8] = 0x12;
    EXPECT_EQ(flash.Read(1000 * kPage, 16), expected);
    EXPECT_EQ(flash.Read(0, 16), std::vector<uint8_t>(16, 0xFF));

    SimFlash moved;
    moved = std::move(flash);
    for (uint64_t p = 1; p < kPages; ++p)
        EXPECT_EQ(moved.Read(2 * p * kPage, 16), std::vector<uint8_t>(16, uint8_t(p + 1))) << "page " << 2 * p;
    EXPECT_EQ(moved.Read(1000 * kPage, 16), expected);
}

TEST(SimFlashTest, AddressesRunOnPastFourGigabytesWithoutWrapping) {
    SimFlash flash;
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    flash.Load(0xFFFFFFFC, bytes);
    EXPECT_EQ(flash.Read(0xFFFFFFFC, 8), bytes);
    EXPECT_EQ(flash.Read(0x100000000, 4), (std::vector<uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(flash.Read(0, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    flash.Erase(0xFFFFFFFE, 4);
    EXPECT_EQ(flash.Read(0xFFFFFFFC, 8), (std::vector<uint8_t>{1, 2, 0xFF, 0xFF, 0xFF, 0xFF, 7, 8}));
}

TEST(SimFlashTest, FirstMarkerInAddressOrderEvenAcrossPages) {
    SimFlash flash;
    uint32_t word = 0;
    EXPECT_FALSE(flash.FindMarkerWord(sim::kVersionMarker, word));
    const std::vector<uint8_t> late = {'K', 'V', 'E', 'R', 0x09, 0x00, 0x00, 0x00};
    const std::vector<uint8_t> straddling = {'K', 'V', 'E', 'R', 0x00, 0x03, 0x02, 0x00};
    flash.Load(0x30000, late);
    flash.Load(0x1FFFE, straddling);
    ASSERT_TRUE(flash.FindMarkerWord(sim::kVersionMarker, word));
    EXPECT_EQ(word, 0x020300u);
}

TEST(SimFlashTest, BitstreamIdWordIsReadAsTheHostReadsIt) {
    SimFlash flash;
    EXPECT_EQ(BitstreamIdWord(flash, 0x04000000), 0u);  // erased: check word all ones
    flash.Load(0x04000000, MakeBitstreamHead(0xFF113543));
    EXPECT_EQ(BitstreamIdWord(flash, 0x04000000), 0xFF113543u);
    const uint8_t notFiller[] = {0x00};
    flash.Program(0x04000010, notFiller);
    EXPECT_EQ(BitstreamIdWord(flash, 0x04000000), 0u);
    EXPECT_EQ(MakeIdWord(4, 0x010007, 0x01090C), 0xFF50719Cu);  // the shipped package's role-4 word
    EXPECT_EQ(IdWordRoleCode(0xFF907D9C), 11u);
}

}  // namespace
