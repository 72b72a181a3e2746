// The roles page's logic: installed roles read from the instrument, the
// check marks and the skip rule, and the limits of the choice at Next.

#include "pages/roles_page_logic.h"
#include "devicelink/instrument.h"

#include <gtest/gtest.h>

#include "firmware/fill_role_tree.h"
#include "firmware/plain_role_tree.h"
#include "pages/wizard_navigator.h"
#include "pages/wizard_page_table.h"
#include "pages_fixture.h"
#include "session/session_device.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

namespace {

// Lists the role codes in tree order, so a comparison against it checks the order of the entries
// as well as their marks.
std::vector<RoleCode> CheckedRoles(const PlainRoleTree& tree) {
    std::vector<RoleCode> roles;
    for (const PlainRoleTree::Entry& entry : tree.Entries())
        if (entry.checked) roles.push_back(RoleCodeOf(entry.item->idWord));
    return roles;
}

class RolesPageTest : public PagesTest {
protected:
    void SetUp() override {
        // The images and the model name have to be there before a test fills the tree. A test that
        // calls ResetSession loses the model name set here and must supply its own.
        ASSERT_TRUE(LoadStandInImages());
        Session().modelName = "KPX-630";
    }

    PlainRoleTree tree;
};

TEST_F(RolesPageTest, InstalledRolesDecideMarksAndWhetherToAsk) {
    struct Case {
        const char* name;
        std::vector<RoleCode> installed;
        bool changeConfiguration;
        // Given in the package's order, not the instrument's: installed 4, 5, 8, 11 is expected
        // back as 4, 11, 5, 8.
        std::vector<RoleCode> checked;
        bool show;
    };
    // Role 6 is not in the package, so {4, 6} leaves just 4 checked and the page is shown. Five
    // installed roles exceed the four that may be chosen, so the default marks stay and the user
    // is asked. An empty list also keeps the defaults, but shows the page only for a configuration
    // change.
    const Case cases[] = {
        {"the four of the package", {4, 5, 8, 11}, false, {4, 11, 5, 8}, false},
        {"the same, configuration change", {4, 5, 8, 11}, true, {4, 11, 5, 8}, true},
        {"one the package lacks", {4, 6}, false, {4}, true},
        {"five roles keep the defaults", {4, 5, 8, 11, 7}, false, {4, 11, 5, 8}, true},
        {"none readable", {}, false, {4, 11, 5, 8}, false},
        {"none readable, configuration change", {}, true, {4, 11, 5, 8}, true},
        {"one not checked by default", {7}, false, {7}, false},
    };
    for (const Case& c : cases) {
        // Filled afresh for each case, because the cases that keep the defaults would otherwise
        // see the marks of the case before.
        FillRoleTree(tree);
        EXPECT_EQ(MarkInstalledRoles(tree, c.installed, c.changeConfiguration), c.show) << c.name;
        EXPECT_EQ(CheckedRoles(tree), c.checked) << c.name;
    }
}

TEST_F(RolesPageTest, ReadsTheRolesTheInstrumentReports) {
    struct Case {
        std::vector<uint32_t> installed;
        bool unreadable;
        std::vector<RoleCode> read;
    };
    const Case cases[] = {
        {{4, 5, 8, 11}, false, {4, 5, 8, 11}},
        {{4, 6}, false, {4, 6}},
        {{4, 5, 8, 11}, true, {}},
    };
    int serial = 0;
    for (const Case& c : cases) {
        ResetSession();
        // Instruments of earlier cases stay on the bus, so each case needs a serial of its own:
        // A0000001, then A0000002 and so on.
        const std::string id = "A000000" + std::to_string(++serial);
        SimInstrument& kpx = Attach("KPX-630", id, c.installed);
        ASSERT_TRUE(OpenSelectedDevice({.serial = id, .model = "KPX-630"}));
        // The fault is armed only after the open has succeeded, so that it hits the reading of the
        // roles alone. It lasts 60 s of virtual time, and the expected result is an empty list,
        // not a partial one.
        if (c.unreadable) {
            SimFaults faults;
            faults.failForUs = 60'000'000;
            kpx.SetFaults(faults);
        }
        EXPECT_EQ(ReadInstalledRoles(), c.read);
        kpx.SetFaults({});
    }
}

TEST_F(RolesPageTest, ActivationSkipsToTheReviewPageWhenNothingIsToDecide) {
    struct Case {
        const char* model;
        std::vector<uint32_t> installed;
        bool changeConfiguration;
        bool shown;
    };
    const Case cases[] = {
        {"KPX-630", {4, 5, 8, 11}, false, false},
        {"KPX-630", {4, 5, 8, 11}, true, true},
        {"KPX-630", {4, 6}, false, true},
        {"KPX-710", {}, true, false},
    };
    int serial = 0;
    for (const Case& c : cases) {
        // The reset drops what the previous case left in the session, so images, device and
        // instrument are set up again in every round.
        ResetSession();
        ASSERT_TRUE(LoadStandInImages());
        const std::string id = "B000000" + std::to_string(++serial);
        Attach(c.model, id, c.installed);
        const Instrument instrument{.serial = id, .model = c.model};
        const std::string label = instrument.Label();
        // The open is tried for each model, but its failure is accepted for the KPX-710, whose
        // page is passed over without roles from an open device.
        ASSERT_TRUE(OpenSelectedDevice(instrument) || std::string(c.model) == "KPX-710");
        Session().SetInstrument(instrument);
        Session().changeConfiguration = c.changeConfiguration;
        const RolesPageView view = ActivateRolesPage(tree);
        EXPECT_EQ(view.deviceLine, "Selected device: " + label);
        EXPECT_EQ(view.buttons, kWizardBack | kWizardNext);
        EXPECT_EQ(view.accepted, c.shown) << label;
        // A page that is shown asks for no other page, which reads as -1. A page passed over names
        // the review page instead.
        EXPECT_EQ(view.requestPage, c.shown ? -1 : static_cast<int>(kReviewPage)) << label;
        // The tree is registered in the session even when the page is passed over.
        EXPECT_EQ(Session().rolesTree, &tree);
    }
}

TEST_F(RolesPageTest, NextTakesOneToFourRoles) {
    FillRoleTree(tree);  // five items for the KPX-630
    struct Case {
        int checked;
        bool advances;
        const char* box;
    };
    const Case cases[] = {
        {0, false, kNothingToDoMessage},
        {1, true, nullptr},
        {4, true, nullptr},
        {5, false, "Maximum 4 device roles can be selected"},
    };
    for (const Case& c : cases) {
        // Checks the first c.checked items and clears the rest, so nothing carries over between
        // cases: for 4, items 0 to 3 are checked and item 4 is not.
        for (int i = 0; i < tree.ItemCount(); ++i) tree.SetChecked(i, i < c.checked);
        prompter.asked.clear();
        EXPECT_EQ(RolesPageNext(tree), c.advances) << c.checked;
        // A null box means that no message is expected. The list was cleared just before, so the
        // count belongs to this case alone.
        ASSERT_EQ(prompter.asked.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(prompter.asked[0].text, c.box);
            EXPECT_EQ(prompter.asked[0].caption, "");
        }
    }
    // The same tree with nothing checked was refused for the KPX-630 above; with this model Next
    // goes through.
    Session().modelName = "KPX-738";
    for (int i = 0; i < tree.ItemCount(); ++i) tree.SetChecked(i, false);
    EXPECT_TRUE(RolesPageNext(tree)) << "series 7 and 8 choose no roles";
}

}  // namespace
