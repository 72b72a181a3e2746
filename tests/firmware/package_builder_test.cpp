/*
 * Rebuilds a firmware package from the checked items of a role tree and compares the result, byte
 * by byte where it matters, with the source package. The fixture puts a package and a model name
 * into the session and fills the tree from them; BuildPackage then reads the tree's checked items
 * together with the package in the session's slot. The two must belong together, so a tree filled
 * from another package builds nothing. ApplyRoleSelection goes one step further and puts the new
 * package into the slot, which then owns it. The slot outlasts a test, so tests that leave an
 * owned package there release it at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <vector>

#include "base/little_endian.h"
#include "firmware/component_version_text.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_table.h"
#include "firmware/package_builder.h"
#include "firmware/package_format.h"
#include "firmware/package_layout.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"
#include "firmware_fixture.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

class PackageBuilderTest : public FirmwareTest {
protected:
    // Roles 4, 3, 11, 5 on the main model: items 4, 3, 11, 5 in package order.
    PackageBuilderTest() : source_(MakePackage({{4, 0x100}, {3, 0x180}, {11, 0x200}, {5, 0x80}}, 0x000A0B)) {
        // The package and the model must be in place first, since FillRoleTree is given nothing
        // but the tree to fill.
        UsePackage(source_);
        Session().modelName = "KPX-630";
        FillRoleTree(tree);
    }

    void CheckOnly(std::initializer_list<int> items) {
        // Clears all items first, so the result does not depend on what FillRoleTree checked.
        for (int i = 0; i < tree.ItemCount(); ++i) tree.SetChecked(i, false);
        for (const int i : items) tree.SetChecked(i, true);
    }

    Bytes Build() {
        // Without a buffer BuildPackage only tells the size; the second call writes and must
        // arrive at the same number.
        const uint32_t size = BuildPackage(tree);
        Bytes out(size, 0xAA);  // not zero-filled: the build must write every byte
        EXPECT_EQ(BuildPackage(tree, out), size);
        return out;
    }

    // The components of source_ lie one after another: role 4 at 0x10000, role 3 at 0x10100, role
    // 11 at 0x10280 and role 5 at 0x10480, ending at 0x10500.
    std::span<const uint8_t> SourceComponent(size_t offset, size_t size) const {
        return std::span<const uint8_t>(source_).subspan(offset, size);
    }

    Bytes source_;
    PlainRoleTree tree;
};

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // The sizes are compared first, so memcmp cannot read past the shorter one.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

TEST_F(PackageBuilderTest, CheckedItemsBecomeAContiguousPackageInTreeOrder) {
    CheckOnly({1, 2});  // roles 3 and 11
    const Bytes built = Build();
    ASSERT_EQ(built.size(), 0x10000u + 0x180 + 0x200);
    const std::span<const uint8_t> bytes(built);
    EXPECT_EQ(ReadLe32(bytes, 0x000), 285u);
    EXPECT_EQ(ReadLe32(bytes, 0x004), 0x000A0Bu);
    EXPECT_EQ(ReadLe32(bytes, 0x008), 2u);
    // The whole length in 32-bit words: 0x10380 / 4 = 0x40E0.
    EXPECT_EQ(ReadLe32(bytes, 0x00C), (0x10000u + 0x380) / 4);
    // The per-component words start at 0x010. Role 3 was second in the source and is first here,
    // so its word moves from 0x014 to 0x010.
    EXPECT_EQ(ReadLe32(bytes, 0x010), ReadLe32(source_, 0x014));
    EXPECT_EQ(ReadLe32(bytes, 0x014), ReadLe32(source_, 0x018));
    EXPECT_EQ(ReadLe32(bytes, 0x018), 0u);
    EXPECT_EQ(ReadLe32(bytes, 0x060), 0x10000u);
    // The second component starts right where the first ends: 0x10000 + 0x180.
    EXPECT_EQ(ReadLe32(bytes, 0x064), 0x10180u);
    EXPECT_EQ(ReadLe32(bytes, 0x068), 0u);
    // The check covers the bytes before it. 285 words are 0x474 bytes, so the word at 0x470 is the
    // last of them.
    EXPECT_EQ(ReadLe32(bytes, 0x470), HeaderCheck(bytes.first(0x470)));
    for (size_t at = package::kHeaderSize; at < 0x10000; ++at) ASSERT_EQ(built[at], 0) << at;
    EXPECT_TRUE(SameBytes(bytes.subspan(0x10000, 0x180), SourceComponent(0x10100, 0x180)));
    EXPECT_TRUE(SameBytes(bytes.subspan(0x10180, 0x200), SourceComponent(0x10280, 0x200)));
    // Records follow their components: record 1 of the source is record 0 here.
    EXPECT_EQ(ComponentVersionText(built, 0, true), "MN1.9.73/MF1.0.22");
    EXPECT_EQ(ComponentVersionText(built, 1, true), "MN1.9.74/MF1.0.22");
    EXPECT_EQ(std::memcmp(&built[0x0B0], "KORV", 4), 0);
    PackageLayout layout;
    EXPECT_TRUE(ReadPackageLayout(built, layout));
}

TEST_F(PackageBuilderTest, RecordsStayZeroUnlessTheSourceHasExactly285HeaderWords) {
    // One below, one above, and none. The slot borrows source_, so the write shows without filling
    // the tree again.
    for (const uint32_t headerWords : {284u, 286u, 0u}) {
        WriteLe32(source_, 0, headerWords);
        CheckOnly({0, 3});
        const Bytes built = Build();
        ASSERT_FALSE(built.empty()) << headerWords;
        EXPECT_EQ(ReadLe32(built, 0), 285u);
        EXPECT_EQ(ComponentVersionText(built, 0, true), "MN0.0.0/MF0.0.0") << headerWords;
        EXPECT_EQ(ComponentVersionText(built, 1, true), "MN0.0.0/MF0.0.0") << headerWords;
        for (size_t at = 0x0B0; at < 0x470; ++at) ASSERT_EQ(built[at], 0) << headerWords << " byte " << at;
    }
}

TEST_F(PackageBuilderTest, NothingCheckedBuildsNothing) {
    CheckOnly({});
    EXPECT_EQ(BuildPackage(tree), 0u);
    PlainRoleTree empty;
    EXPECT_EQ(BuildPackage(empty), 0u);
}

TEST_F(PackageBuilderTest, ItemsFromAnotherPackageBuildNothing) {
    // The tree was filled from source_; the slot now holds another package.
    CheckOnly({0, 2});
    // Role 11 is now 0x100 bytes instead of 0x200. Item 0 still fits, but one item that does not
    // is enough to build nothing.
    const Bytes other = MakePackage({{4, 0x100}, {3, 0x180}, {11, 0x100}});
    UsePackage(other);
    EXPECT_EQ(BuildPackage(tree), 0u);
    // One whose header no longer describes components inside it.
    Bytes broken = source_;
    WriteLe32(broken, 0x008, 0);
    UsePackage(broken);
    EXPECT_EQ(BuildPackage(tree), 0u);
    // A buffer too small for the package is not written.
    UsePackage(source_);
    Bytes small(100, 0xAA);
    EXPECT_EQ(BuildPackage(tree, small), 0u);
    EXPECT_EQ(small, Bytes(100, 0xAA));
}

TEST_F(PackageBuilderTest, ApplyRoleSelectionReplacesThePackageAndMarksTheMcRow) {
    ImageSlot& ux = ImageTable()[0];
    ImageSlot& mc = *Session().mcSlot;
    // `checked` lists the tree items and `rebuilt` says whether the slot ends up with a new
    // package. The row values are the MC row's check mark before and after.
    struct Case {
        bool changeConfiguration;
        std::initializer_list<int> checked;
        bool rowBefore;
        bool rowAfter;
        bool rebuilt;
    };
    const Case cases[] = {
        {false, {0, 2}, false, false, true},  // built, row left as it was
        {false, {0, 2}, true, true, true},
        {true, {0, 2}, false, true, true},  // built and configuration change: checked
        {true, {}, true, false, false},     // nothing built: unchecked
        {false, {}, true, false, false},
    };
    for (const Case& c : cases) {
        // The round before may have left a rebuilt package here. It is freed before the slot
        // borrows source_ again, and the tree is refilled to match.
        ReleaseOwnedData(mc);
        SetBorrowedData(mc, source_);
        FillRoleTree(tree);
        CheckOnly(c.checked);
        Session().changeConfiguration = c.changeConfiguration;
        PlainCheckList modules;
        modules.AppendRow({"UX", "2.3.0", "", "To be updated"}, true, &ux);
        modules.AppendRow({"MC", "0.0.1", "", "To be updated"}, c.rowBefore, &mc);
        ApplyRoleSelection(&modules, &tree);
        EXPECT_EQ(modules.IsChecked(1), c.rowAfter);
        EXPECT_TRUE(modules.IsChecked(0));
        EXPECT_EQ(mc.ownsData, c.rebuilt);
        // Items 0 and 2 are 0x100 and 0x200 bytes after the 0x10000 in front of them; with nothing
        // built the source stays.
        EXPECT_EQ(mc.size, c.rebuilt ? 0x10000u + 0x100 + 0x200 : source_.size());
    }
    ReleaseOwnedData(mc);
}

TEST_F(PackageBuilderTest, RepeatedRebuildsReleaseThePackageTheyReplace) {
    ImageSlot& mc = *Session().mcSlot;
    CheckOnly({0, 1, 2, 3});
    ApplyRoleSelection(nullptr, &tree);
    ASSERT_TRUE(mc.ownsData);
    // With all four items the package comes out as long as the source.
    EXPECT_EQ(mc.size, source_.size());
    // Refill from the rebuilt package (it has the same components) and
    // rebuild again from the slot's own buffer.
    FillRoleTree(tree);
    CheckOnly({3});
    // The build reads from the very buffer it is about to replace, so that buffer may go only once
    // the new package is complete.
    ApplyRoleSelection(nullptr, &tree);
    ASSERT_TRUE(mc.ownsData);
    EXPECT_EQ(mc.size, 0x10000u + 0x80);
    EXPECT_TRUE(SameBytes(mc.Bytes().subspan(0x10000), SourceComponent(0x10480, 0x80)));
    // A stale tree leaves the slot's package alone.
    const uint8_t* data = mc.data;
    // The tree still describes four components while the slot holds only role 5, so item 0 no
    // longer fits.
    CheckOnly({0});
    ApplyRoleSelection(nullptr, &tree);
    EXPECT_EQ(mc.data, data);
    ApplyRoleSelection(nullptr, nullptr);
    EXPECT_EQ(mc.data, data);
    ReleaseOwnedData(mc);
    EXPECT_EQ(mc.data, nullptr);
    EXPECT_EQ(mc.size, 0u);
}
