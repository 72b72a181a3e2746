/*
 * Drives a WizardNavigator through seven fake pages and checks where it lands and which buttons it
 * shows. Each page answers as its test has set it and logs its activations in a vector shared with
 * the fixture. Buttons that a page posts take effect only when DeliverPostedButtons runs, so the
 * Press helpers deliver right after each move. Tests that look at the time between posting and
 * delivery call the navigator directly.
 */
#include "pages/wizard_navigator.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// A page whose answers a test sets; it records every activation.
class FakePage : public WizardPage {
public:
    FakePage(WizardNavigator& sheet, int index, std::vector<int>& activations)
        : sheet_(sheet), index_(index), activations_(activations) {}

    // The activation is logged before anything else, so refused attempts show up in the record
    // too. A request for another page is made while this call is still running, before the refusal
    // is returned.
    bool OnSetActive() override {
        activations_.push_back(index_);
        if (postOnActivation >= 0) sheet_.PostButtons(postOnActivation);
        if (!accept && askFor >= 0) sheet_.SetActivePage(askFor);
        return accept;
    }
    bool OnWizardNext() override {
        if (postOnNext >= 0) sheet_.PostButtons(postOnNext);
        return leaveOnNext;
    }
    bool OnQueryCancel() override { return allowCancel; }

    bool accept = true;
    // For this and the two post fields, -1 means that no call is made. For the posts 0 is a real
    // value: it posts an empty button set.
    int askFor = -1;
    int postOnActivation = kWizardBack | kWizardNext;
    int postOnNext = -1;
    bool leaveOnNext = true;
    bool allowCancel = true;

private:
    WizardNavigator& sheet_;
    int index_;
    std::vector<int>& activations_;
};

class WizardNavigatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 7; ++i) {
            // The navigator is given raw pointers. Holding the pages through unique_ptr keeps
            // their addresses fixed while the vector grows.
            pages_.push_back(std::make_unique<FakePage>(sheet_, i, activations_));
            sheet_.AddPage(pages_.back().get());
        }
        // The end pages differ from the default Back and Next: page 0 offers Next alone and page 6
        // Finish alone.
        page(0).postOnActivation = kWizardNext;
        page(6).postOnActivation = kWizardFinish;
    }

    FakePage& page(int i) { return *pages_[i]; }

    // Starts and lets the posted buttons arrive, as the event loop would.
    void StartAt0() {
        sheet_.Start();
        sheet_.DeliverPostedButtons();
    }
    bool PressNext() {
        const bool moved = sheet_.Next();
        sheet_.DeliverPostedButtons();
        return moved;
    }
    bool PressBack() {
        const bool moved = sheet_.Back();
        sheet_.DeliverPostedButtons();
        return moved;
    }

    // The pages hold references to the navigator and the log, so both are declared first and are
    // destroyed after the pages.
    WizardNavigator sheet_;
    std::vector<int> activations_;
    std::vector<std::unique_ptr<FakePage>> pages_;
};

TEST_F(WizardNavigatorTest, WalksForwardAndBackWithThePostedButtons) {
    StartAt0();
    EXPECT_EQ(sheet_.CurrentIndex(), 0);
    EXPECT_EQ(sheet_.Buttons(), kWizardNext);
    EXPECT_FALSE(PressBack()) << "no Back button on the first page";
    EXPECT_TRUE(PressNext());
    EXPECT_EQ(sheet_.CurrentIndex(), 1);
    EXPECT_EQ(sheet_.Buttons(), kWizardBack | kWizardNext);
    EXPECT_TRUE(PressBack());
    EXPECT_EQ(sheet_.CurrentIndex(), 0);
}

// From page 1, Next tries 2 and 3, which refuse, and lands on 4. Back from 4 tries 3 and 2 and
// lands on 1. One press therefore gives one move, however many pages are passed over.
TEST_F(WizardNavigatorTest, RefusedActivationMovesOnInTheDirectionOfTravel) {
    StartAt0();
    PressNext();  // on page 1
    page(2).accept = false;
    page(3).accept = false;
    EXPECT_TRUE(PressNext());
    EXPECT_EQ(sheet_.CurrentIndex(), 4) << "two pages skipped in a row";
    EXPECT_TRUE(PressBack());
    EXPECT_EQ(sheet_.CurrentIndex(), 1) << "the same two skipped going back";
}

TEST_F(WizardNavigatorTest, RefusalOnTheWayBackCanReachTheFirstPage) {
    StartAt0();
    PressNext();
    PressNext();  // on page 2
    page(1).accept = false;
    EXPECT_TRUE(PressBack());
    EXPECT_EQ(sheet_.CurrentIndex(), 0);
}

// Page 0 refuses and nothing lies before it, so Back reports false and page 1 stays current.
TEST_F(WizardNavigatorTest, StaysWhenNoPageInTheDirectionAccepts) {
    StartAt0();
    PressNext();  // page 1
    page(0).accept = false;
    EXPECT_FALSE(PressBack());
    EXPECT_EQ(sheet_.CurrentIndex(), 1);
}

TEST_F(WizardNavigatorTest, PageAskingForAnIndexFromItsActivation) {
    // The modules and roles pages pass themselves over by asking for the next
    // wanted page and refusing. Going forward they land on that page; going
    // back the refusal carries on backwards.
    StartAt0();
    PressNext();  // page 1
    page(2).accept = false;
    page(2).askFor = 3;
    EXPECT_TRUE(PressNext());
    EXPECT_EQ(sheet_.CurrentIndex(), 3);

    // Page 2 again asks for page 3, the one just left. The direction of travel wins and the search
    // goes on to page 1.
    EXPECT_TRUE(PressBack());
    EXPECT_EQ(sheet_.CurrentIndex(), 1);
}

// Forward, the requests chain: page 2 asks for 3, page 3 asks for 4, and 4 accepts. Back from 4,
// the same two refuse and their forward requests do not turn the search round; page 1 refuses as
// well, which leaves page 0.
TEST_F(WizardNavigatorTest, NeitherModulesNorRolesWanted) {
    StartAt0();
    PressNext();  // page 1
    page(2).accept = false;
    page(2).askFor = 3;
    page(3).accept = false;
    page(3).askFor = 4;
    EXPECT_TRUE(PressNext());
    EXPECT_EQ(sheet_.CurrentIndex(), 4);
    page(1).accept = false;  // exactly one usable device: the list passes itself over
    EXPECT_TRUE(PressBack());
    EXPECT_EQ(sheet_.CurrentIndex(), 0);
}

TEST_F(WizardNavigatorTest, RequestFromARefusingPageCanSkipSeveralPages) {
    StartAt0();
    page(1).accept = false;
    page(1).askFor = 4;
    EXPECT_TRUE(PressNext());
    EXPECT_EQ(sheet_.CurrentIndex(), 4);
    // Start logs 0, then Next logs the refusing page 1 and the page it asked for.
    EXPECT_EQ(activations_, (std::vector<int>{0, 1, 4})) << "pages 2 and 3 never asked";
}

TEST_F(WizardNavigatorTest, RequestFromAnAcceptingPageIsIgnored) {
    StartAt0();
    page(1).askFor = 5;
    EXPECT_TRUE(PressNext());
    EXPECT_EQ(sheet_.CurrentIndex(), 1);
}

// Going back from page 3, page 2 asks for 1 and page 1 asks for 2. Following both requests would
// never end; the search has to carry on to page 0.
TEST_F(WizardNavigatorTest, PagesPointingAtEachOtherDoNotLoop) {
    StartAt0();
    PressNext();
    PressNext();
    PressNext();  // page 3
    page(2).accept = false;
    page(2).askFor = 1;
    page(1).accept = false;
    page(1).askFor = 2;
    EXPECT_TRUE(PressBack());
    EXPECT_EQ(sheet_.CurrentIndex(), 0);
}

TEST_F(WizardNavigatorTest, SetActivePageOutsideAnActivationActivatesAtOnce) {
    StartAt0();
    EXPECT_TRUE(sheet_.SetActivePage(3));
    EXPECT_EQ(sheet_.CurrentIndex(), 3);
    page(2).accept = false;
    // The page asked for refuses, yet the call still returns true because page 1 accepts in its
    // place.
    EXPECT_TRUE(sheet_.SetActivePage(2));
    EXPECT_EQ(sheet_.CurrentIndex(), 1) << "a refusal moves on towards the start";
}

TEST_F(WizardNavigatorTest, PostedButtonsApplyInOrderAfterTheActivation) {
    StartAt0();
    PressNext();
    PressNext();
    PressNext();  // page 3
    // The review page accepts Next by posting Finish alone; the progress page
    // then posts an empty set: nothing is enabled while the job runs.
    page(4).postOnNext = kWizardFinish;
    // An empty set, unlike -1, is posted and so replaces the buttons shown before.
    page(5).postOnActivation = 0;
    PressNext();  // page 4
    // Called on the navigator itself, not through PressNext, so that the two posts stay pending.
    // They are Finish from page 4's Next and the empty set from page 5's activation. Delivered in
    // that order, the later one stands, which leaves no button enabled.
    EXPECT_TRUE(sheet_.Next());
    EXPECT_EQ(sheet_.CurrentIndex(), 5);
    EXPECT_EQ(sheet_.Buttons(), kWizardBack | kWizardNext) << "not applied before delivery";
    sheet_.DeliverPostedButtons();
    EXPECT_EQ(sheet_.Buttons(), 0);
    EXPECT_FALSE(sheet_.Next());
    EXPECT_FALSE(sheet_.Back());
    EXPECT_FALSE(sheet_.Finish());
}

TEST_F(WizardNavigatorTest, JobEndFromAnotherThreadEnablesNextWithItsCaption) {
    StartAt0();
    // Four presses from page 0 reach page 4. Page 5 is set up before the fifth press, since its
    // activation posts the buttons.
    for (int i = 0; i < 4; ++i) PressNext();
    page(5).postOnActivation = 0;
    page(5).allowCancel = false;
    PressNext();
    ASSERT_EQ(sheet_.CurrentIndex(), 5);
    EXPECT_FALSE(sheet_.Cancel()) << "the progress page refuses while the job runs";

    std::thread job([&] { sheet_.PostButtons(kWizardNext); });
    // The join makes sure that the post has been made before the delivery below, so the result
    // does not depend on thread timing.
    job.join();
    sheet_.SetNextCaption("Completed");
    sheet_.DeliverPostedButtons();
    EXPECT_EQ(sheet_.Buttons(), kWizardNext);
    EXPECT_EQ(sheet_.NextCaption(), "Completed");
    page(5).allowCancel = true;
    EXPECT_TRUE(PressNext());
    EXPECT_EQ(sheet_.CurrentIndex(), 6);
    EXPECT_EQ(sheet_.Buttons(), kWizardFinish);
    EXPECT_TRUE(sheet_.Finish());
    EXPECT_EQ(sheet_.State(), WizardNavigator::Outcome::Finished);
}

// Next is enabled here, but the page has the last word when it is pressed.
TEST_F(WizardNavigatorTest, NextRefusedByThePageStays) {
    StartAt0();
    page(0).leaveOnNext = false;
    EXPECT_FALSE(PressNext());
    EXPECT_EQ(sheet_.CurrentIndex(), 0);
}

TEST_F(WizardNavigatorTest, CancelAsksTheCurrentPage) {
    StartAt0();
    page(0).allowCancel = false;
    // A refused Cancel leaves the wizard running, so it can be tried again.
    EXPECT_FALSE(sheet_.Cancel());
    EXPECT_EQ(sheet_.State(), WizardNavigator::Outcome::Running);
    page(0).allowCancel = true;
    EXPECT_TRUE(sheet_.Cancel());
    EXPECT_EQ(sheet_.State(), WizardNavigator::Outcome::Cancelled);
}

TEST_F(WizardNavigatorTest, FinishNeedsTheFinishButton) {
    // Page 0 posts Next alone, so Finish has no button to act on and must change nothing.
    StartAt0();
    EXPECT_FALSE(sheet_.Finish());
    EXPECT_EQ(sheet_.State(), WizardNavigator::Outcome::Running);
}

}  // namespace
