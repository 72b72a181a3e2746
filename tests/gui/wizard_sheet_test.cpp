// The Qt sheet over the navigation rules, on the offscreen platform, with
// stand-in images and an empty simulated bus. With KPX_SCREENSHOT_DIR set,
// the first page is also saved as a PNG.

#include "app/wizard_sheet.h"

#include <gtest/gtest.h>

#include "qt_test_app.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>

#include <cstdlib>

#include "pages/qt/progress_page.h"
#include "pages/wizard_page_table.h"
#include "pages_fixture.h"
#include "session/wizard_session.h"

namespace {

// Checks the sheet itself rather than a whole update: command line, header, button states, and how
// Cancel and Finish end it. Each test builds its own wizard, calls Begin and then DeliverPosted,
// because page changes and button sets arrive as posted events. Later steps follow the same order:
// click or post, deliver, then check. The job test runs no real job; it puts an idle thread into
// the session and reports the end itself from another thread.
class WizardSheetTest : public PagesTest {
protected:
    static void SetUpTestSuite() { EnsureQApplication(); }

    static void DeliverPosted() { QApplication::processEvents(); }

    // Ignores differences that ShownCaption removes, such as the & of an access key. Null means
    // that the button is not offered to the operator.
    static QPushButton* Button(CKPXConfigWizard& wizard, const QString& text) {
        for (QPushButton* button : wizard.findChildren<QPushButton*>())
            if (ShownCaption(button->text()) == ShownCaption(text) && button->isVisibleTo(&wizard)) return button;
        return nullptr;
    }
    static QString HeaderTitle(CKPXConfigWizard& wizard) {
        // Takes the first label below the header widget, so the title has to stay the first one
        // there.
        return wizard.findChild<QWidget*>(QStringLiteral("header"))->findChildren<QLabel*>()[0]->text();
    }
};

TEST_F(WizardSheetTest, ParsesTheCommandLineAndShowsTheFirstPage) {
    // The doubled space and the one at the end are deliberate: the path must come out without
    // blanks around it.
    CKPXConfigWizard wizard("config  /tmp/package.rbf ");
    wizard.Begin();
    DeliverPosted();
    EXPECT_FALSE(Session().restrictedMode);
    EXPECT_EQ(Session().packagePath, "/tmp/package.rbf");
    EXPECT_TRUE(wizard.windowTitle().startsWith(QString::fromUtf8(kWizardCaption)));
    EXPECT_EQ(wizard.Navigator().CurrentIndex(), kOperationPage);
    EXPECT_EQ(HeaderTitle(wizard), QString()) << "the first page shows the header without text";
    ASSERT_NE(Button(wizard, QStringLiteral("Next >")), nullptr);
    EXPECT_TRUE(Button(wizard, QStringLiteral("Next >"))->isEnabled());
    EXPECT_FALSE(Button(wizard, QStringLiteral("< &Back"))->isEnabled());

    const QPixmap bitmap = wizard.findChild<QLabel*>(QStringLiteral("headerBitmap"))->pixmap();
    EXPECT_EQ(bitmap.width(), 48);
    EXPECT_EQ(bitmap.height(), 48);

    if (const char* dir = std::getenv("KPX_SCREENSHOT_DIR")) {
        wizard.resize(640, 480);
        wizard.show();
        QApplication::processEvents();
        EXPECT_TRUE(wizard.grab().save(QString::fromUtf8(dir) + QStringLiteral("/operation_page.png")));
    }
}

TEST_F(WizardSheetTest, HeaderTextsFollowThePages) {
    CKPXConfigWizard wizard("");
    wizard.Begin();
    DeliverPosted();
    // The simulated bus is empty, so the device list has no instrument to open and stays on
    // screen, which makes its title readable.
    Button(wizard, QStringLiteral("Next >"))->click();
    DeliverPosted();
    EXPECT_EQ(HeaderTitle(wizard), QStringLiteral("Connected KPX Devices"));
    EXPECT_TRUE(Button(wizard, QStringLiteral("< &Back"))->isEnabled());
}

TEST_F(WizardSheetTest, CancelAcceptedByThePageClosesTheWizard) {
    CKPXConfigWizard wizard("");
    wizard.Begin();
    // Shown because isVisible is false for a wizard that was never shown, and the last check would
    // then prove nothing.
    wizard.show();
    DeliverPosted();
    ASSERT_TRUE(wizard.isVisible());
    Button(wizard, QStringLiteral("Cancel"))->click();
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Cancelled);
    EXPECT_FALSE(wizard.isVisible());
}

TEST_F(WizardSheetTest, NoButtonDuringTheJobAndCompletedAfterIt) {
    CKPXConfigWizard wizard("");
    wizard.Begin();
    DeliverPosted();
    // As the review page leaves it when the job has started (the whole road
    // through a real job is in the end-to-end tests).
    wizard.Navigator().PostButtons(kWizardFinish);
    // The Finish set is still queued when the page changes. After delivery the progress page's
    // own, empty set must be the one that remains.
    wizard.Navigator().SetActivePage(kProgressPage);
    DeliverPosted();
    ASSERT_EQ(wizard.Navigator().CurrentIndex(), kProgressPage);
    EXPECT_EQ(wizard.Navigator().Buttons(), 0);
    EXPECT_EQ(Button(wizard, QStringLiteral("Finish")), nullptr) << "Finish was posted, then replaced";
    EXPECT_FALSE(Button(wizard, QStringLiteral("Next >"))->isEnabled());

    // The refusal goes by the thread being in the session, not by work being done: this one has an
    // empty body and may already have returned.
    Session().jobThread = std::make_unique<std::thread>([] {});
    Button(wizard, QStringLiteral("Cancel"))->click();
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Running) << "Cancel refused while the job runs";
    EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Please wait until device update and configuration is completed"});

    // The job's end, from the job's own thread.
    std::thread job([&] { wizard.ProgressPage()->JobEnded(); });
    job.join();
    DeliverPosted();
    QPushButton* completed = Button(wizard, QStringLiteral("Completed"));
    ASSERT_NE(completed, nullptr);
    EXPECT_TRUE(completed->isEnabled());
    completed->click();
    DeliverPosted();
    EXPECT_EQ(wizard.Navigator().CurrentIndex(), kCompletionPage);
    EXPECT_EQ(HeaderTitle(wizard), QStringLiteral("Job completed."));
    Button(wizard, QStringLiteral("Finish"))->click();
    EXPECT_EQ(wizard.Navigator().State(), WizardNavigator::Outcome::Finished);
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
}

}  // namespace
