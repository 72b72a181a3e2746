// The modules page: the plan it shows, the BF confirmation at Next and the
// three texts for a device with nothing to update.

#include "pages/modules_page_logic.h"
#include "devicelink/instrument.h"

#include <gtest/gtest.h>

#include "base/scripted_prompter.h"
#include "firmware/plain_check_list.h"
#include "pages/wizard_navigator.h"
#include "pages/wizard_page_table.h"
#include "pages_fixture.h"
#include "session/session_device.h"
#include "session/wizard_session.h"

namespace {

// Works on the page logic without opening a device. The session is shared by the tests in this
// program, so the constructor clears what an earlier test left in it and the destructor clears
// what this one set, such as changeConfiguration.
class ModulesPageNextTest : public ::testing::Test {
protected:
    ModulesPageNextTest() { ResetSession(); }
    ~ModulesPageNextTest() override { ResetSession(); }

    // Clears the list first, so rows of the previous case cannot count in the next one. The
    // versions and the status text are the same for all rows because these tests vary nothing but
    // the module name and the check mark.
    void Rows(std::initializer_list<std::pair<const char*, bool>> rows) {
        list.Clear();
        for (const auto& [module, checked] : rows)
            list.AppendRow({module, "1.0.0", "0.9.0", "To be updated"}, checked, nullptr);
    }

    PlainCheckList list;
    ScriptedPrompter prompter;
    // Declared after prompter, so it is destroyed first and the prompter outlives the guard that
    // refers to it.
    ScopedPrompter usePrompter{prompter};
};

TEST_F(ModulesPageNextTest, ABfUpdateIsConfirmedFirst) {
    struct Case {
        std::initializer_list<std::pair<const char*, bool>> rows;
        PromptAnswer answer;
        bool asks;
        bool advances;
    };
    // "xBFx" must ask too: the module name is searched for BF, not compared whole. In the last row
    // BF is present but unchecked, and the scripted No would turn the result into false if the box
    // were shown after all.
    const Case cases[] = {
        {{{"UX", true}, {"BF", true}}, PromptAnswer::Yes, true, true},
        {{{"UX", true}, {"BF", true}}, PromptAnswer::No, true, false},
        {{{"xBFx", true}}, PromptAnswer::No, true, false},
        {{{"UX", true}, {"BF", false}}, PromptAnswer::No, false, true},
    };
    for (const Case& c : cases) {
        Rows(c.rows);
        // The prompter keeps what it was asked, so the record is emptied before each case.
        // Assigning answers also replaces an answer that the previous case did not use up.
        prompter.asked.clear();
        prompter.answers = {c.answer};
        EXPECT_EQ(ConfirmModuleChoice(list), c.advances);
        // Fatal on purpose: asked[0] is read below and must exist by then.
        ASSERT_EQ(prompter.asked.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(prompter.asked[0].caption, "Attention");
            EXPECT_EQ(prompter.asked[0].text, kBfConfirmation);
            EXPECT_EQ(prompter.asked[0].icon, PromptIcon::Error) << "the stop icon";
            EXPECT_EQ(prompter.asked[0].buttons, PromptButtons::YesNo);
        }
    }
    // The operator stays on the page after a No, so the choice must still be there to be changed
    // by hand.
    Rows({{"BF", true}});
    prompter.answers = {PromptAnswer::No};
    ConfirmModuleChoice(list);
    EXPECT_TRUE(list.IsChecked(0)) << "a refusal leaves the check marks";
}

TEST_F(ModulesPageNextTest, NothingToDoSaysWhyForEachModelGroup) {
    struct Case {
        Instrument instrument;
        const char* text;
        PromptIcon icon;
        bool more;  // the download address follows
    };
    // The last text stops where the address would begin. For KPX-736 the expected string ends in
    // "from\r" and the real one must go on; for the others it is the whole text.
    const Case cases[] = {
        {{.serial = "A1B2C3D4", .model = "KPX-630"}, "No update needed.", PromptIcon::Information, false},
        {{.serial = "D0000004", .model = "KPX-710"},
         "The installed firmware doesn't support\r\nupdate with this utility.\r\n\r\nFirmware should be updated as "
         "described\rin Appendix E of KPX-710 User Manual.",
         PromptIcon::Warning, false},
        {{.serial = "B0000001", .model = "KPX-736"},
         "The installed firmware doesn't support\r\nupdate with this utility.\r\n\r\nFirmware should be updated as "
         "described\rin Appendix E of KPX-736 User Manual.\rPlease download firmware F0.2.5_N1.9.34 from\r",
         PromptIcon::Warning, true},
        // A model in both groups gets the DP text.
        {{.serial = "B0000001", .model = "KPX-736 KPX-8"},
         "The installed firmware doesn't support\r\nupdate with this utility.\r\n\r\nFirmware should be updated as "
         "described\rin Appendix E of KPX-710 User Manual.",
         PromptIcon::Warning, false},
    };
    // Rows exist but none is checked, which is what leads to the "nothing to do" texts. The list
    // stays the same for all cases, so the instrument in the session alone decides which text
    // appears.
    Rows({{"UX", false}, {"MC", false}});
    for (const Case& c : cases) {
        Session().SetInstrument(c.instrument);
        prompter.asked.clear();
        EXPECT_FALSE(ConfirmModuleChoice(list)) << c.instrument.Label();
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_EQ(prompter.asked[0].caption, "Info");
        EXPECT_TRUE(prompter.asked[0].text.starts_with(c.text)) << prompter.asked[0].text;
        // Together with the prefix check above, more == false means the text is exactly c.text,
        // and more == true means something follows it.
        EXPECT_EQ(prompter.asked[0].text.size() > std::string(c.text).size(), c.more) << prompter.asked[0].text;
        EXPECT_EQ(prompter.asked[0].icon, c.icon);
    }

    // The list still has no checked row and the session still holds the last instrument, which has
    // just been refused. The flag alone makes the difference, and it stays set until the fixture
    // resets the session.
    Session().changeConfiguration = true;
    prompter.asked.clear();
    EXPECT_TRUE(ConfirmModuleChoice(list)) << "a configuration change needs no module";
    EXPECT_TRUE(prompter.asked.empty());
}

}  // namespace

namespace {

class ModulesPageActivationTest : public PagesTest {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on an image
    // table that did not load.
    void SetUp() override { ASSERT_TRUE(LoadStandInImages()); }

    // Opens the instrument as the device list does.
    void Open(const Instrument& instrument) { ASSERT_TRUE(OpenSelectedDevice(instrument)) << instrument.Label(); }

    PlainCheckList list;
};

TEST_F(ModulesPageActivationTest, ShowsThePlanAndLocksItInRestrictedMode) {
    Attach("KPX-630", "A1B2C3D4");
    Open({.serial = "A1B2C3D4", .model = "KPX-630"});
    // The same list is activated twice. A row count of 4 in both passes shows that activation
    // rebuilds the rows; appending would give 8 in the second.
    for (const bool restricted : {true, false}) {
        Session().restrictedMode = restricted;
        const ModulesPageView view = ActivateModulesPage(list);
        EXPECT_TRUE(view.accepted);
        EXPECT_EQ(view.buttons, kWizardBack | kWizardNext);
        EXPECT_EQ(view.deviceLine, "Selected device: KPX-630 [A1B2C3D4]");
        EXPECT_EQ(view.listEnabled, !restricted);
        // The session keeps a pointer to this very list, so the list has to live as long as the
        // session may use it.
        EXPECT_EQ(Session().moduleList, &list) << "the job's input";
        EXPECT_EQ(list.RowCount(), 4);
        EXPECT_GT(CheckedRowCount(list), 0);
    }
}

TEST_F(ModulesPageActivationTest, WithoutTheFirmwareUpdateEveryMarkGoesAndTheRolesPageFollows) {
    Attach("KPX-630", "A1B2C3D4");
    Open({.serial = "A1B2C3D4", .model = "KPX-630"});
    // With the firmware update deselected the page refuses to show and names the page to go to
    // instead. Clearing the marks matters because the list is the job's input: a mark left behind
    // would still name a module to update.
    Session().updateFirmware = false;
    const ModulesPageView view = ActivateModulesPage(list);
    EXPECT_FALSE(view.accepted);
    EXPECT_EQ(view.requestPage, static_cast<int>(kRolesPage));
    EXPECT_EQ(CheckedRowCount(list), 0);
}

TEST_F(ModulesPageActivationTest, AnHdmiInstrumentTooOldForThisProgramCannotBeUpdated) {
    PlaceHeaderFile(WizardSession::hdmiHeaderFileName);
    SimInstrumentConfig config = DefaultInstrumentConfig("KPX-736", "B0000001");
    config.timing = SimTiming::ZeroLatency();
    // The version is lowered before the instrument joins the bus, so it is already too old when
    // the session opens it.
    config.installed.fpga = 0x000204;  // below 0.2.5
    bus.AddInstrument(config);
    Open({.serial = "B0000001", .model = "KPX-736"});
    const ModulesPageView view = ActivateModulesPage(list);
    // An empty plan has no checked row, so ConfirmModuleChoice takes the same way as for a list
    // with all rows unchecked.
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(view.deviceLine, "Selected device: KPX-736 [B0000001] - cannot be updated!");
    EXPECT_FALSE(ConfirmModuleChoice(list));
    ASSERT_EQ(prompter.asked.size(), 1u);
    // The manual's model tells the two refusals apart: the DP text names KPX-710, this one
    // KPX-736.
    EXPECT_NE(prompter.asked[0].text.find("KPX-736 User Manual"), std::string::npos);
}

}  // namespace
