// The completion page against the simulated instrument: the report of what
// is installed and the outcome line.

#include "pages/completion_page_logic.h"
#include "devicelink/instrument.h"

#include <gtest/gtest.h>

#include "base/plain_text_pane.h"
#include "pages/wizard_navigator.h"
#include "pages_fixture.h"
#include "session/wizard_session.h"

namespace {

class CompletionPageTest : public PagesTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadStandInImages());
        Attach("KPX-630", "A1B2C3D4");
    }
    PlainTextPane report;
};

// With the attached instrument the outcome is SUCCESS, or FAILURE followed by the job's error. The
// serial FFFFFFFF is not on the bus, and then the outcome is plain FAILURE even though the job
// left an error text.
TEST_F(CompletionPageTest, OutcomeFollowsTheReportAndTheJob) {
    struct Case {
        Instrument instrument;
        const char* jobError;
        const char* outcome;
    };
    const Case cases[] = {
        {{.serial = "A1B2C3D4", .model = "KPX-630"}, "", "SUCCESS"},
        {{.serial = "A1B2C3D4", .model = "KPX-630"}, "*** Fatal error: cannot enter ISP mode.",
         "FAILURE: *** Fatal error: cannot enter ISP mode."},
        {{.serial = "FFFFFFFF", .model = "KPX-630"}, "*** Image upload failed.", "FAILURE"},  // gone for good
    };
    for (const Case& c : cases) {
        // The reset clears what the previous case left, so images, instrument and job error are
        // set again after it.
        ResetSession();
        ASSERT_TRUE(LoadStandInImages());
        report.Clear();
        Session().SetInstrument(c.instrument);
        Session().jobError = c.jobError;
        // Taken just before the call: the page lets at least 200 ms pass on the test's clock
        // before it reads the instrument.
        const uint64_t before = clock.ElapsedUs();
        const CompletionView view = ActivateCompletionPage(report);
        EXPECT_EQ(view.buttons, kWizardFinish);
        EXPECT_EQ(view.outcome, c.outcome) << report.Text();
        EXPECT_GE(clock.ElapsedUs() - before, 200'000u) << "the instrument settles before it is read";
        EXPECT_TRUE(report.Text().starts_with("UX ")) << report.Text();
    }
}

}  // namespace
