// The images of this build's image store (generated, unless KPX_IMAGE_DIR
// named real ones), loaded in place, and what the role tree and the builder
// make of the main package.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/little_endian.h"
#include "base/plain_text_pane.h"
#include "base/program_directory.h"
#include "firmware/bitstream_version.h"
#include "firmware/component_version_text.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_table.h"
#include "firmware/load_images.h"
#include "firmware/package_builder.h"
#include "firmware/package_format.h"
#include "firmware/package_layout.h"
#include "firmware/plain_role_tree.h"
#include "firmware/program_resources.h"
#include "firmware/role_catalogue.h"
#include "firmware_fixture.h"
#include "session/session_images.h"
#include "session/wizard_session.h"
#include "support/file_contents.h"

using namespace kpx;

namespace {

// A missing resource gives an empty span, so callers assert the size before they index into it.
std::span<const uint8_t> Resource(uint32_t id) {
    const ProgramResource* resource = FindProgramResource(id);
    if (!resource || !resource->data) return {};
    return {resource->data, resource->size};
}

// Every place the 8-byte version marker occurs.
std::vector<size_t> MarkerPositions(std::span<const uint8_t> bytes) {
    std::vector<size_t> found;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Only the four letters are searched for; the packed version follows them at +4. Going on from
    // at + 1 finds repeats too, which lets the tests insist on exactly one.
    for (size_t at = text.find("KVER"); at != std::string_view::npos; at = text.find("KVER", at + 1)) {
        found.push_back(at);
    }
    return found;
}

struct ShippedComponent {
    uint32_t offset;
    uint32_t size;
    ImageIdWord idWord;
};

// In package order and without gaps: each offset plus its size is the next offset, as in 0x0010000
// + 0x680000 = 0x0690000. The last one ends at 0x32F0000 = 53,411,840, the size of the whole
// package.
constexpr ShippedComponent kShipped[] = {
    {0x0010000, 6'815'744, 0xFF50719C}, {0x0690000, 6'815'744, 0xFF107D9C}, {0x0D10000, 6'750'208, 0xFF907D9C},
    {0x1380000, 6'553'600, 0xFF50759C}, {0x19C0000, 6'160'384, 0xFF90719C}, {0x1FA0000, 6'750'208, 0xFF10799C},
    {0x2610000, 6'881'280, 0xFF90759C}, {0x2CA0000, 6'619'136, 0xFF90799C},
};

// The store is found as the programs find it: in their folder.
class EmbeddedImagesTest : public FirmwareTest {
protected:
    EmbeddedImagesTest() : useBuildPrograms_(KPX_IMAGE_STORE_DIR) {}
    bool Load(const std::string& packagePath = "") { return LoadImages(pane, packagePath); }
    PlainTextPane pane;

private:
    ScopedProgramDirectory useBuildPrograms_;
};

// The MC line is the package's version word 0x156A taken byte by byte: 0x00, 0x15 = 21, 0x6A =
// 106. A package named by path replaces that line, while the lines above it stay.
const char kSeries6Summary[] =
    "Included components:\r\n"
    "\r\nUX 2.3.0\r\nUF 1.3.4\r\nBF 1.1.3/1.4.3\r\nPD 0.0.15\r\nPX 0.0.2\r\nMC 0.21.106";

}  // namespace

TEST_F(EmbeddedImagesTest, SummaryOfASeries6Model) {
    Session().modelName = "KPX-630";
    ASSERT_TRUE(Load());
    EXPECT_EQ(pane.Text(), kSeries6Summary);
    for (const ImageSlot& slot : ImageTable()) {
        // Compares addresses, not contents: a copy with equal bytes would fail here.
        EXPECT_EQ(slot.data, Resource(slot.resourceId).data()) << slot.name << ": used in place";
        EXPECT_FALSE(slot.ownsData) << slot.name;
    }
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(EmbeddedImagesTest, RunningTwiceGivesTheSameText) {
    ASSERT_TRUE(Load());
    // The second load must replace the text in the pane. Appending would give the summary twice.
    ASSERT_TRUE(Load());
    EXPECT_EQ(pane.Text(), kSeries6Summary);
}

TEST_F(EmbeddedImagesTest, PackageFileAndMissingPath) {
    // One byte per part: 0x01, 0x02, 0xFF reads 1.2.255. This is the package's own version word,
    // not the 1.0.22 and 1.9.72 of its component's record.
    Bytes file = MakePackage({{4, 0x100}}, 0x0102FF);
    const std::string path = WriteTempFile("package.rbf", file);
    ASSERT_TRUE(Load(path));
    const std::string text = pane.Text();
    EXPECT_TRUE(text.ends_with("\r\nPX 0.0.2\r\n--- loaded from " + path + " :\r\nMC 1.2.255")) << text;

    // A path that cannot be opened is no failure: Load still succeeds and falls back to the
    // embedded package, so the "loaded from" line is gone again.
    ASSERT_TRUE(Load(path + ".missing"));
    EXPECT_EQ(pane.Text(), kSeries6Summary);
}

TEST_F(EmbeddedImagesTest, Series7ModelOnTheFirstRun) {
    Session().modelName = "KPX-738";
    ASSERT_TRUE(Load());
    // The embedded package is the same as for series 6, yet the summary must show 0.255.255 in
    // place of its 0.21.106.
    EXPECT_TRUE(pane.Text().ends_with("\r\nPX 0.0.2\r\nMC 0.255.255")) << pane.Text();
}

TEST_F(EmbeddedImagesTest, SingleImagesHaveTheReleaseSizesAndHeaders) {
    const std::span<const uint8_t> ux = Resource(firmware::kUxResource);
    ASSERT_EQ(ux.size(), 181'800u);
    EXPECT_EQ(ux[0], 'C');
    EXPECT_EQ(ux[1], 'Y');
    EXPECT_EQ(ux[3], 0xB0);

    const std::span<const uint8_t> uf = Resource(firmware::kUfResource);
    ASSERT_EQ(uf.size(), 368'011u);
    EXPECT_EQ(uf[0], 0xFF);

    const std::span<const uint8_t> bf = Resource(firmware::kBfResource);
    ASSERT_EQ(bf.size(), 3'408'627u);
    EXPECT_EQ(ExtractBitstreamVersion(bf), 0xFF113543u);

    struct PowerDelivery {
        uint32_t id;
        size_t size;
        uint32_t payload;
    };
    for (const PowerDelivery& pd :
         {PowerDelivery{firmware::kPdResource, 64'660, 0xEC94}, PowerDelivery{firmware::kPxResource, 13'504, 0x24C0}}) {
        const std::span<const uint8_t> image = Resource(pd.id);
        ASSERT_EQ(image.size(), pd.size) << pd.id;
        EXPECT_EQ(ReadLe32(image, 0), 0xACE00001u);
        EXPECT_EQ(ReadLe32(image, 4), 0xFFFFFFFEu);
        EXPECT_EQ(ReadLe32(image, 8), 0x1000u);
        // The payload length leaves out the 0x1000 header bytes: 64,660 - 4,096 = 60,564 = 0xEC94,
        // and 13,504 - 4,096 = 9,408 = 0x24C0.
        EXPECT_EQ(ReadLe32(image, 12), pd.payload);
    }
}

#ifndef KPX_REAL_IMAGES
TEST_F(EmbeddedImagesTest, VersionMarkersSitOnceWhereTheSimulatorLooks) {
    // "KVER" + packed version, once, after any header: UX in its first
    // section's data, UF after the filler, PD and PX after the 4096-byte
    // header. BF and MC carry their versions in their own headers only.
    const std::span<const uint8_t> ux = Resource(firmware::kUxResource);
    const std::vector<size_t> uxAt = MarkerPositions(ux);
    ASSERT_EQ(uxAt.size(), 1u);
    // Section data starts at byte 12, after the four leading bytes and the section's word count
    // and address. The count is in 32-bit words, hence the factor 4, and all eight marker bytes
    // must fit inside the section.
    const uint32_t firstSectionWords = ReadLe32(ux, 4);
    EXPECT_GE(uxAt[0], 12u);
    EXPECT_LE(uxAt[0] + 8, 12u + 4 * firstSectionWords);
    // The packed version must agree with the summary: 0x00020300 is UX 2.3.0, and below 0x00010304
    // is UF 1.3.4, 0x0F is PD 0.0.15 and 0x02 is PX 0.0.2.
    EXPECT_EQ(ReadLe32(ux, uxAt[0] + 4), 0x00020300u);

    const std::span<const uint8_t> uf = Resource(firmware::kUfResource);
    const std::vector<size_t> ufAt = MarkerPositions(uf);
    ASSERT_EQ(ufAt.size(), 1u);
    for (size_t i = 0; i < ufAt[0]; ++i) ASSERT_EQ(uf[i], 0xFF) << i;
    EXPECT_EQ(ReadLe32(uf, ufAt[0] + 4), 0x00010304u);

    for (const auto& [id, version] :
         {std::pair{firmware::kPdResource, 0x0Fu}, std::pair{firmware::kPxResource, 0x02u}}) {
        const std::span<const uint8_t> image = Resource(id);
        EXPECT_EQ(MarkerPositions(image), std::vector<size_t>{0x1000}) << id;
        EXPECT_EQ(ReadLe32(image, 0x1004), version) << id;
    }
    EXPECT_TRUE(MarkerPositions(Resource(firmware::kBfResource)).empty());
    EXPECT_TRUE(MarkerPositions(Resource(firmware::kMcResource)).empty());
}

TEST_F(EmbeddedImagesTest, Fx3BootImageIsWellFormed) {
    // Sections of (words, address, data) up to a zero-length one, then the
    // sum of all data words.
    const std::span<const uint8_t> ux = Resource(firmware::kUxResource);
    // Skips the four leading bytes; from here on, at stands on a section's word count.
    size_t at = 4;
    uint32_t sum = 0;
    while (ReadLe32(ux, at) != 0) {
        const size_t words = ReadLe32(ux, at);
        // Must come before the data is read: a wrong count would otherwise carry the inner loop
        // past the end of the image. The sum is unsigned and wraps modulo 2^32.
        ASSERT_LE(at + 8 + 4 * words, ux.size());
        for (size_t w = 0; w < words; ++w) sum += ReadLe32(ux, at + 8 + 4 * w);
        at += 8 + 4 * words;
    }
    // Three words remain at the closing section: its zero count, its address and the sum. Nothing
    // may follow them.
    EXPECT_EQ(at + 12, ux.size());
    EXPECT_EQ(ReadLe32(ux, at + 8), sum);
}
#endif

TEST_F(EmbeddedImagesTest, MainPackageHeader) {
    const std::span<const uint8_t> mc = Resource(firmware::kMcResource);
    ASSERT_EQ(mc.size(), 53'411'840u);
    // 285 words are 1,140 = 0x474 bytes, so the check word at 0x470 is the last word of the header
    // and covers all that stands before it.
    EXPECT_EQ(ReadLe32(mc, 0x000), 285u);
    EXPECT_EQ(ReadLe32(mc, 0x004), 0x156Au);
    EXPECT_EQ(ReadLe32(mc, 0x008), 8u);
    // The total is counted in words: 0xCBC000 * 4 = 53,411,840, the size asserted above.
    EXPECT_EQ(ReadLe32(mc, 0x00C), 0xCBC000u);
    PackageLayout layout;
    ASSERT_TRUE(ReadPackageLayout(mc, layout));
    for (size_t i = 0; i < std::size(kShipped); ++i) {
        EXPECT_EQ(layout.offsets[i], kShipped[i].offset) << i;
        EXPECT_EQ(layout.sizes[i], kShipped[i].size) << i;
        EXPECT_EQ(layout.idWords[i], kShipped[i].idWord) << i;
        // Records are 48 bytes apart from 0x0B0. Id words start at 0x010 and offsets at 0x060,
        // four bytes per component in both, so index i picks the same component in all three
        // tables.
        EXPECT_EQ(std::memcmp(&mc[0x0B0 + 48 * i], "KORV", 4), 0) << i;
        // Both texts come from one record. The long form puts the MN version first with prefixes,
        // the short form puts the MF version first without them.
        EXPECT_EQ(ComponentVersionText(mc, static_cast<int>(i), true), "MN1.9.72/MF1.0.22") << i;
        EXPECT_EQ(ComponentVersionText(mc, static_cast<int>(i), false), "1.0.22/1.9.72") << i;
        EXPECT_EQ(mc[kShipped[i].offset], 0xFF) << i << ": components begin with filler";
    }
    // Slots past the component count must be zero in both tables, so that no stale offset or id
    // word passes for a component.
    for (size_t i = std::size(kShipped); i < package::kMaxComponents; ++i) {
        EXPECT_EQ(ReadLe32(mc, 0x010 + 4 * i), 0u);
        EXPECT_EQ(ReadLe32(mc, 0x060 + 4 * i), 0u);
    }
#ifndef KPX_REAL_IMAGES
    // The shipped check word cannot be reproduced; ours is the CRC of our header.
    EXPECT_EQ(ReadLe32(mc, 0x470), HeaderCheck(mc.first(0x470)));
    // Components differ, so a wrong offset or length shows.
    for (size_t i = 0; i + 1 < std::size(kShipped); ++i) {
        // Looks 4,096 bytes in because the components all begin with the same filler, which would
        // compare equal.
        EXPECT_NE(std::memcmp(&mc[kShipped[i].offset + 4096], &mc[kShipped[i + 1].offset + 4096], 64), 0) << i;
    }
#else
    EXPECT_EQ(ReadLe32(mc, 0x470), 0xFB51D80Au);
    EXPECT_EQ(ReadLe32(mc, 0x470), HeaderCheck(mc.first(0x470)));
#endif
}

TEST_F(EmbeddedImagesTest, RoleTreesOfTheMainPackage) {
    struct Item {
        RoleCode code;
        bool checked;
    };
    struct Case {
        const char* model;
        std::vector<Item> items;
    };
    // Items are listed in the order the tree shows them, with their default check marks. A model
    // may offer a role unchecked, as KPX-630 does with 3 and 2, or have no items at all, as
    // KPX-710.
    const Case cases[] = {
        {"KPX-630", {{4, true}, {3, false}, {11, true}, {5, true}, {8, true}, {2, false}}},
        {"KPX-612", {{4, true}, {5, true}, {2, true}}},
        {"KPX-655", {{9, true}, {10, true}}},
        {"KPX-710", {}},
        {"KPX-6301", {{4, true}, {5, true}, {2, true}}},
    };
    for (const Case& c : cases) {
        // The fixture resets only once per test, so each model needs its own fresh session, image
        // table and prompt list. The model name is set after the reset, which would otherwise undo
        // it, and before Load.
        ResetSession();
        ResetImageTable();
        prompter.asked.clear();
        Session().modelName = c.model;
        ASSERT_TRUE(Load());
        PlainRoleTree tree;
        FillRoleTree(tree);
        ASSERT_EQ(tree.ItemCount(), static_cast<int>(c.items.size())) << c.model;
        for (size_t i = 0; i < c.items.size(); ++i) {
            const RoleItem& item = *tree.Item(static_cast<int>(i));
            const RoleCode code = RoleCodeOf(item.idWord);
            EXPECT_EQ(code, c.items[i].code) << c.model << " item " << i;
            EXPECT_EQ(tree.IsChecked(static_cast<int>(i)), c.items[i].checked) << c.model << " item " << i;
            EXPECT_EQ(tree.ItemText(static_cast<int>(i)), RoleDescription(code, c.model).text);
        }
        EXPECT_TRUE(prompter.asked.empty()) << c.model;
    }
    // Counts the components of the package, not the items of a tree: the last model shows three
    // items while all eight are still there.
    EXPECT_EQ(ComponentCount(), 8);
}

TEST_F(EmbeddedImagesTest, BuildingRoles4_11_5_8) {
    Session().modelName = "KPX-630";
    ASSERT_TRUE(Load());
    PlainRoleTree tree;
    FillRoleTree(tree);  // checked by default: 4, 11, 5, 8
    // Taken from the resource itself, because the session's slot holds the newly built package
    // after the next call.
    const std::span<const uint8_t> source = Resource(firmware::kMcResource);
    ApplyRoleSelection(nullptr, &tree);
    const ImageSlot& mc = *Session().mcSlot;
    // Loading borrows the embedded bytes; a built package is memory of the slot's own.
    ASSERT_TRUE(mc.ownsData);
    // Header area plus the four chosen components: 0x10000 + 0x680000 + 0x670000 + 0x640000 +
    // 0x5E0000 = 0x1920000 bytes, or 0x648000 words.
    ASSERT_EQ(mc.size, 26'345'472u);
    const std::span<const uint8_t> built = mc.Bytes();
    EXPECT_EQ(ReadLe32(built, 0x004), 0x156Au);
    EXPECT_EQ(ReadLe32(built, 0x008), 4u);
    EXPECT_EQ(ReadLe32(built, 0x00C), 0x648000u);
    EXPECT_EQ(ReadLe32(built, 0x470), HeaderCheck(built.first(0x470)));
    const uint32_t offsets[] = {0x10000, 0x690000, 0xD00000, 0x1340000};
    // Places in kShipped of the components kept. Place 1 is left out, so those behind it close up:
    // the one at 0xD10000 in the source lands at 0x690000. Their bytes, id words and version texts
    // must come through unchanged.
    const size_t sourceIndex[] = {0, 2, 3, 4};
    for (size_t i = 0; i < 4; ++i) {
        const ShippedComponent& from = kShipped[sourceIndex[i]];
        EXPECT_EQ(ReadLe32(built, 0x060 + 4 * i), offsets[i]) << i;
        EXPECT_EQ(ReadLe32(built, 0x010 + 4 * i), from.idWord) << i;
        EXPECT_EQ(std::memcmp(&built[offsets[i]], &source[from.offset], from.size), 0) << "component " << i;
        EXPECT_EQ(ComponentVersionText(built, static_cast<int>(i), true), "MN1.9.72/MF1.0.22");
    }
    // The fifth offset slot, the first one unused with four components.
    EXPECT_EQ(ReadLe32(built, 0x060 + 16), 0u);
    FreeRoleItems();
}

TEST(SampleHeaderFiles, LieBesideTheProgramsWithValidPackages) {
    struct Case {
        const char* name;
        uint32_t count;
        const char* versionText;
    };
    const Case cases[] = {
        {"a10_dptrx_hdr.rbf", 1, "0.2.6/1.9.36"},  // one component: its versions
        {"a10_hdtrx_hdr.rbf", 3, "0.2.7"},         // several: the package version
    };
    for (const Case& c : cases) {
        const Bytes file = FileBytes(std::string(KPX_SAMPLE_HEADER_DIR) + "/" + c.name);
        ASSERT_GE(file.size(), package::kHeaderSize) << c.name;
        PackageLayout layout;
        ASSERT_TRUE(ReadPackageLayout(file, layout)) << c.name;
        EXPECT_EQ(layout.count, c.count);
        EXPECT_EQ(ReadLe32(file, 0), 285u);
        // The word count in the header must match the file's length, so a truncated sample fails
        // here.
        EXPECT_EQ(ReadLe32(file, 0x00C), file.size() / 4);
        EXPECT_EQ(ReadLe32(file, 0x470), HeaderCheck(std::span<const uint8_t>(file).first(0x470)));
        const std::string text = c.count > 1 ? FormatVersion(ReadLe32(file, 4)) : ComponentVersionText(file, 0, false);
        EXPECT_EQ(text, c.versionText) << c.name;
    }
}
