/*
 * Follows a package from the session into the role tree and back out. FillRoleTree reads the
 * package layout, keeps the roles the session's model may carry, and hangs a RoleItem with place,
 * size and id word on each row; FreeRoleItems later releases those items through the tree the
 * session remembers. The package and the model name must therefore be set before the tree is
 * filled. When no role can be offered, the recorded prompts show whether the operator was warned.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/little_endian.h"
#include "firmware/fill_role_tree.h"
#include "firmware/package_builder.h"
#include "firmware/plain_role_tree.h"
#include "firmware/role_catalogue.h"
#include "firmware_fixture.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

namespace {

// Gives -1 for a row whose item has been released, so such rows stay visible in the comparison.
std::vector<RoleCode> Codes(const PlainRoleTree& tree) {
    std::vector<RoleCode> codes;
    for (const PlainRoleTree::Entry& entry : tree.Entries())
        codes.push_back(entry.item ? RoleCodeOf(entry.item->idWord) : -1);
    return codes;
}

// Reads the item of each checked row without a null test, so call it only while the items are
// still held.
std::vector<RoleCode> CheckedCodes(const PlainRoleTree& tree) {
    std::vector<RoleCode> codes;
    for (const PlainRoleTree::Entry& entry : tree.Entries()) {
        if (entry.checked) codes.push_back(RoleCodeOf(entry.item->idWord));
    }
    return codes;
}

class RoleTreeTest : public FirmwareTest {};

}  // namespace

TEST_F(RoleTreeTest, ItemsCarryTheComponentsPlaceInThePackage) {
    const Bytes package = MakePackage({{4, 0x100}, {9, 0x200}, {5, 0x300}});
    UsePackage(package);
    Session().modelName = "KPX-612";
    PlainRoleTree tree;
    FillRoleTree(tree);
    EXPECT_EQ(Session().rolesTree, &tree);
    // Role 9 is in the package but not offered on a KPX-612, so row 1 of the tree is component 2
    // of the package. Its offset still counts the skipped body: 0x10000 + 0x100 + 0x200 = 0x10300.
    ASSERT_EQ(Codes(tree), (std::vector<RoleCode>{4, 5}));
    const RoleItem& last = *tree.Item(1);
    EXPECT_EQ(last.offset, 0x10300u);
    EXPECT_EQ(last.size, 0x300u);  // the last component runs to the image end
    EXPECT_EQ(last.idWord, ReadLe32(package, 0x10 + 2 * 4));
    EXPECT_EQ(tree.Item(0)->size, 0x100u);
    EXPECT_EQ(tree.ItemText(1), "HDMI Reference Sink (HDCP 2.3)");
    EXPECT_TRUE(prompter.asked.empty());
}

// The second fill must replace the rows, not add to them, and the box cleared in between comes
// back checked because role 4 is in the default set of the KPX-630.
TEST_F(RoleTreeTest, RefillingReleasesTheOldItemsAndStartsAfresh) {
    const Bytes package = MakePackage({{4, 0x100}, {5, 0x100}});
    UsePackage(package);
    Session().modelName = "KPX-630";
    PlainRoleTree tree;
    FillRoleTree(tree);
    tree.SetChecked(0, false);
    FillRoleTree(tree);
    EXPECT_EQ(Codes(tree), (std::vector<RoleCode>{4, 5}));
    EXPECT_EQ(CheckedCodes(tree), (std::vector<RoleCode>{4, 5}));
}

// A KPX-655 takes only roles 9 and 10, so a package without them is worth a warning. Series 7 and
// 8 models are never offered a role, so an empty tree is normal there. The warning names the
// device if there is one, else the model.
TEST_F(RoleTreeTest, NoOfferedRoleWarnsForSeries6ModelsOnly) {
    struct Case {
        const char* model;
        const char* deviceName;  // null: no device object
        bool warns;
        const char* named;
    };
    const Case cases[] = {
        {"KPX-655", nullptr, true, "KPX-655"},
        {"KPX-655", "KPX-655 [A1B2C3D4]", true, "KPX-655 [A1B2C3D4]"},
        {"KPX-738", nullptr, false, ""},
        {"KPX-810", "whatever", false, ""},
    };
    const Bytes package = MakePackage({{4, 0x100}, {5, 0x100}});  // no roles 9 or 10
    for (const Case& c : cases) {
        // The rows share one fixture. Without the reset, the device of the second row would still
        // be there for the third, which expects none.
        ResetSession();
        prompter.asked.clear();
        UsePackage(package);
        Session().modelName = c.model;
        if (c.deviceName) Session().channel.device = std::make_unique<NamedDevice>(c.deviceName);
        PlainRoleTree tree;
        FillRoleTree(tree);
        EXPECT_EQ(tree.ItemCount(), 0) << c.model;
        // This has to stop the test on a mismatch, since the lines below index the first prompt.
        ASSERT_EQ(prompter.asked.size(), c.warns ? 1u : 0u) << c.model;
        if (!c.warns) continue;
        EXPECT_EQ(prompter.asked[0].text, std::string("No functional components found for ") + c.named);
        EXPECT_EQ(prompter.asked[0].caption, "Warning");
        EXPECT_EQ(prompter.asked[0].icon, PromptIcon::Error);
        EXPECT_EQ(prompter.asked[0].buttons, PromptButtons::Ok);
    }
}

TEST_F(RoleTreeTest, WithoutAPackageTheTreeStaysEmptyWithTheWarning) {
    Session().modelName = "KPX-630";
    PlainRoleTree tree;
    FillRoleTree(tree);
    EXPECT_EQ(tree.ItemCount(), 0);
    EXPECT_EQ(ComponentCount(), 0);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].text, "No functional components found for KPX-630");
}

TEST_F(RoleTreeTest, APackageWhoseHeaderLiesOffersNoRoles) {
    // Series-7 header files are not checked when loaded; the tree still
    // never follows an offset outside the image.
    Bytes package = MakePackage({{4, 0x100}, {5, 0x100}});
    // Only the second offset is bad, yet role 4 with its good offset is not offered either: a
    // header is taken whole or not at all.
    WriteLe32(package, 0x064, 0x7FFFFFF0);
    UsePackage(package);
    Session().modelName = "KPX-612";
    PlainRoleTree tree;
    FillRoleTree(tree);
    EXPECT_EQ(tree.ItemCount(), 0);
    EXPECT_EQ(prompter.asked.size(), 1u);

    // The session sees this change without a new UsePackage, so it refers to this buffer and the
    // buffer must outlive its use. The count of all ones then reads as -1 in a signed number.
    WriteLe32(package, 0x008, 0xFFFFFFFF);
    FillRoleTree(tree);
    EXPECT_EQ(tree.ItemCount(), 0);
    EXPECT_EQ(ComponentCount(), -1);  // the field as it stands
}

TEST_F(RoleTreeTest, FreeRoleItemsReleasesEveryItemOfTheSessionsTree) {
    const Bytes package = MakePackage({{4, 0x100}, {5, 0x100}});
    UsePackage(package);
    Session().modelName = "KPX-612";
    FreeRoleItems();  // no tree yet: nothing to do
    PlainRoleTree tree;
    FillRoleTree(tree);
    // The rows stay in the tree with null items. Their boxes are still checked, since a KPX-612
    // starts with everything checked, so BuildPackage has to skip null items itself.
    FreeRoleItems();
    ASSERT_EQ(tree.ItemCount(), 2);
    EXPECT_EQ(tree.Item(0), nullptr);
    EXPECT_EQ(tree.Item(1), nullptr);
    // Released items build nothing, even when checked.
    EXPECT_EQ(BuildPackage(tree), 0u);
}
