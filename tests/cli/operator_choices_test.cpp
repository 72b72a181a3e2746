/*
 * Checks how the modules and roles an operator names become check marks on the plan's list and
 * tree. ParseRoleCodes turns text into numbers, and the two Apply functions set the marks from
 * such choices. A choice that names something not offered is refused as a whole, with an error
 * that lists what is offered.
 */
#include <gtest/gtest.h>

#include "cli/options/operator_choices.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"

TEST(OperatorChoices, ModulesNamedAreCheckedAndNoOthers) {
    PlainCheckList list;
    // The rows start checked, so the choice must clear UX and BF as well as keep the others. "uf"
    // also shows that case does not matter.
    for (const char* name : {"UX", "UF", "BF", "MC"}) list.AppendRow({name, "", "", ""}, true, nullptr);
    std::string error;
    ASSERT_TRUE(ApplyModuleChoice({"uf", "MC"}, list, error)) << error;
    EXPECT_FALSE(list.IsChecked(0));
    EXPECT_TRUE(list.IsChecked(1));
    EXPECT_FALSE(list.IsChecked(2));
    EXPECT_TRUE(list.IsChecked(3));

    // A module the plan does not list leaves the marks as they were.
    EXPECT_FALSE(ApplyModuleChoice({"UX", "PD"}, list, error));
    EXPECT_NE(error.find("PD"), std::string::npos);
    EXPECT_NE(error.find("UX, UF, BF, MC"), std::string::npos);
    // UX is on the list and unchecked; marking names one by one before reaching PD would have
    // checked it.
    EXPECT_FALSE(list.IsChecked(0));

    PlainCheckList series7;
    series7.AppendRow({"Main", "", "", ""}, false, nullptr);
    // Here MC has to find the row called Main.
    ASSERT_TRUE(ApplyModuleChoice({"MC"}, series7, error));
    EXPECT_TRUE(series7.IsChecked(0));
}

TEST(OperatorChoices, RoleCodesParseAndCheckExactlyTheOfferedOnes) {
    std::vector<RoleCode> codes;
    std::string error;
    ASSERT_TRUE(ParseRoleCodes("4, 11,5", codes, error));
    // The codes keep the order they were typed in, and a space after a comma is allowed.
    EXPECT_EQ(codes, (std::vector<RoleCode>{4, 11, 5}));
    // A role has four bits, so 15 is the highest and 16 is refused.
    for (const char* bad : {"", "4,x", "16", "-1", "4,,5", "4.5"})
        EXPECT_FALSE(ParseRoleCodes(bad, codes, error)) << bad;

    PlainRoleTree tree;
    // Id words carrying roles 4, 3 and 11 (bits 22..23 and 10..11).
    tree.AppendItem("four", true, {1, MakeImageIdWord(4, 0, 0), 0});
    tree.AppendItem("three", false, {1, MakeImageIdWord(3, 0, 0), 0});
    tree.AppendItem("eleven", true, {1, MakeImageIdWord(11, 0, 0), 0});
    ASSERT_TRUE(ApplyRoleChoice({3, 11}, tree, error)) << error;
    EXPECT_FALSE(tree.IsChecked(0));
    EXPECT_TRUE(tree.IsChecked(1));
    EXPECT_TRUE(tree.IsChecked(2));

    // Role 4 is offered and role 6 is not, so nothing may be applied.
    EXPECT_FALSE(ApplyRoleChoice({4, 6}, tree, error));
    EXPECT_NE(error.find("role 6"), std::string::npos);
    EXPECT_NE(error.find("4, 3, 11"), std::string::npos);
    EXPECT_TRUE(tree.IsChecked(1)) << "a refused choice changes nothing";
}
