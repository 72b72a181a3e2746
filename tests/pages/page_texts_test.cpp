// The texts of the review, progress and completion pages.

#include <gtest/gtest.h>

#include "base/scripted_prompter.h"
#include "devicelink/instrument.h"
#include "engine/update_job.h"
#include "pages/completion_page_logic.h"
#include "pages/progress_page_logic.h"
#include "pages/review_page_logic.h"
#include "pages/wizard_navigator.h"
#include "pages/wizard_prompt_text.h"
#include "session/wizard_session.h"

namespace {

// Closes the summary whether or not an operation is selected. It begins with two line breaks of
// its own, which come on top of the one that ends the line before it.
constexpr char kImportant[] =
    "\r\n\r\nIMPORTANT\r\n\r\n- Don't power off the KPX device unless you are instructed to do so.\r\n"
    "- Don't disconnect the KPX device.";

// The job hands over the power cycle's steps and, apart, that the operator
// confirms them; both wizards' boxes read as they always have.
TEST(WizardPromptTexts, TheInstructionIsWordedByTheWizardsOnly) {
    struct Case {
        const char* text;
        PromptInstruction instruction;
        const char* shown;
    };
    // ConfirmWhenDone appends the "Press OK when done" step to the message. With None the message
    // comes back unchanged, even when it is empty.
    const Case cases[] = {
        {kPowerCycleInstructions, PromptInstruction::ConfirmWhenDone,
         "Please do the following:\r\n\r\n- Power OFF the device.\r\n- Wait for 10 seconds.\r\n"
         "- Power ON the device.\r\n\r\n- Press OK when done"},
        {kNotReadyQuestion, PromptInstruction::None, kNotReadyQuestion},
        {"", PromptInstruction::None, ""},
    };
    for (const Case& c : cases) {
        // Caption, icon, buttons and id are the same in all rows, so the text and the instruction
        // alone decide what is shown.
        const Prompt prompt{"Attention",          c.text,       PromptIcon::Warning, PromptButtons::Ok,
                            PromptId::PowerCycle, c.instruction};
        EXPECT_EQ(WizardPromptText(prompt), c.shown);
    }
    // If the message held the instruction itself, the operator would read it twice, once from the
    // message and once from the wizard.
    EXPECT_EQ(std::string(kPowerCycleInstructions).find("Press"), std::string::npos)
        << "the message leaves the instruction to the front ends";
}

TEST(ReviewTexts, SummaryPromptAndButtonsFollowTheOperations) {
    struct Case {
        bool update;
        bool change;
        std::string summary;
        const char* prompt;
        // A bit mask of the wizard's buttons. Next is missing when no operation is selected, so
        // the job cannot be started with nothing to do.
        int buttons;
    };
    const std::string device = "Selected device: KPX-630 [A1B2C3D4]\r\n";
    // The firmware update is listed before the configuration change. With neither selected the
    // "Operations selected" heading goes as well, and the device line is followed directly by the
    // notice.
    const Case cases[] = {
        {true, false, device + "\r\nOperations selected:\r\n\tUpdate device firmware\r\n" + kImportant,
         "Click Next to start", kWizardBack | kWizardNext},
        {false, true, device + "\r\nOperations selected:\r\n\tChange device configuration\r\n" + kImportant,
         "Click Next to start", kWizardBack | kWizardNext},
        {true, true,
         device + "\r\nOperations selected:\r\n\tUpdate device firmware\r\n\tChange device configuration\r\n" +
             kImportant,
         "Click Next to start", kWizardBack | kWizardNext},
        {false, false, device + kImportant, "No actions selected. Click Back to select", kWizardBack},
    };
    for (const Case& c : cases) {
        // This test has no fixture, so it clears the session itself. The reset must come before
        // SetInstrument, or it would wipe the instrument the summary names.
        ResetSession();
        Session().SetInstrument({.serial = "A1B2C3D4", .model = "KPX-630"});
        Session().updateFirmware = c.update;
        Session().changeConfiguration = c.change;
        const ReviewTexts texts = ComposeReview(Session());
        EXPECT_EQ(texts.summary, c.summary);
        EXPECT_EQ(texts.prompt, c.prompt);
        EXPECT_EQ(texts.buttons, c.buttons);
    }
    // Leaves a clean session to later tests. The loop uses EXPECT and not ASSERT, so a failed
    // comparison still reaches this line.
    ResetSession();
}

TEST(CompletionTexts, OutcomeOfTheReportAndTheJob) {
    // SUCCESS needs both a true result and an empty error text. With a true result an error text
    // still makes it a failure and is quoted; with a false result the text is dropped and the bare
    // word remains.
    EXPECT_EQ(JobOutcomeText(true, ""), "SUCCESS");
    EXPECT_EQ(JobOutcomeText(true, "*** Fatal error: cannot enter ISP mode."),
              "FAILURE: *** Fatal error: cannot enter ISP mode.");
    EXPECT_EQ(JobOutcomeText(false, ""), "FAILURE");
    EXPECT_EQ(JobOutcomeText(false, "*** Image upload failed."), "FAILURE") << "a device gone says more than the job";
}

// The line under the bar speaks of the bar's own share (a time-based share
// beside a bar that counts bytes read 26 % against 12 %), says so when the
// job stopped or failed instead of keeping its last time left, and does not
// turn a stalled device into hours left.
TEST(ProgressTexts, TheEstimateLineShowsTheBarsShareAndHowTheJobStands) {
    struct Case {
        int lower, upper, position;
        double secondsLeft;
        EstimateState state;
        const char* line;
    };
    // 1212 of 10100 is 12 %, and 109 seconds read 1:49. A negative time means unknown and is left
    // out, while zero is a real value and reads 0:00. Waiting, Stopped and Failed ignore the
    // seconds, so the 10553 never shows. An empty range (0 to 0) gives 0 % and no division by
    // zero.
    const Case kCases[] = {
        {0, 10100, 1212, 109, EstimateState::Running, "12 % done, 1:49 left"},
        {0, 10100, 1212, -1, EstimateState::Running, "12 % done"},
        {0, 80, 40, 10553, EstimateState::WaitingForDevice, "50 % done, waiting for the device"},
        {0, 10100, 808, 109, EstimateState::Stopped, "Stopped at 8 %"},
        {0, 10100, 808, 109, EstimateState::Failed, "Failed at 8 %"},
        {0, 10100, 10100, 0, EstimateState::Completed, "100 % done, 0:00 left"},
        {0, 0, 5, 3, EstimateState::Running, "0 % done, 0:03 left"},
    };
    // Runs both steps as one chain: the bar's range and position give the percentage, and that
    // goes into the line.
    for (const Case& c : kCases)
        EXPECT_EQ(EstimateLineText(BarPercent(c.lower, c.upper, c.position), c.secondsLeft, c.state), c.line);
}

TEST(ProgressTexts, FirstLineAndTheWaitWhileTheJobRuns) {
    EXPECT_EQ(ProgressFirstLine("KPX-630 [A1B2C3D4]"), "KPX-630 [A1B2C3D4]\r\n");
    ScriptedPrompter prompter;
    ScopedPrompter usePrompter(prompter);
    // While the job runs the call does two things: it refuses to close the page and tells the
    // operator why.
    EXPECT_FALSE(ProgressPageMayClose(false));
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].caption, "Information");
    EXPECT_EQ(prompter.asked[0].text, "Please wait until device update and configuration is completed");
    EXPECT_EQ(prompter.asked[0].icon, PromptIcon::Information);
    // The record is not cleared before this call, so a count that is still 1 proves that it asked
    // nothing.
    EXPECT_TRUE(ProgressPageMayClose(true));
    EXPECT_EQ(prompter.asked.size(), 1u) << "no box once the job has finished";
}

}  // namespace
