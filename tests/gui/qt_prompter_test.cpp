// Message boxes through the Qt prompter, answered by a timer as an operator
// would, from the GUI thread and from a job thread.

#include "app/qt_prompter.h"

#include <gtest/gtest.h>

#include "qt_test_app.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

// Ask() does not return until its box is answered, so each test arms AnswerNextBox first. Its
// timer fires in the event loop that the open box runs, copies what is shown into a SeenBox and
// presses the button. The last test asks from a second thread while the main thread keeps handling
// events.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Presses `button` on the next modal box and notes what it showed.
void AnswerNextBox(QMessageBox::StandardButton button, SeenBox& seen) {
    // `seen` is held by reference and must live until the box has been answered. If no message box
    // is up yet, the timer arms itself again.
    QTimer::singleShot(0, [button, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return AnswerNextBox(button, seen);
        // Copied before the click, which ends the box.
        seen = {box->windowTitle(), box->text(), box->icon()};
        box->button(button)->click();
    });
}

class QtPrompterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureQApplication(); }
    QtPrompter prompter_;
};

TEST_F(QtPrompterTest, ShowsCaptionTextAndIconAndReturnsTheAnswer) {
    SeenBox seen;
    AnswerNextBox(QMessageBox::No, seen);
    const PromptAnswer answer =
        prompter_.Ask({"Attention", "You have selected to update Bootloader firmware BF.\r\nAre you sure?",
                       PromptIcon::Error, PromptButtons::YesNo});
    EXPECT_EQ(answer, PromptAnswer::No);
    EXPECT_EQ(seen.caption, QStringLiteral("Attention"));
    // The prompt's \r\n reaches the box as a single \n.
    EXPECT_EQ(seen.text, QStringLiteral("You have selected to update Bootloader firmware BF.\nAre you sure?"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
}

TEST_F(QtPrompterTest, NoCaptionShowsTheProgramName) {
    SeenBox seen;
    AnswerNextBox(QMessageBox::Ok, seen);
    EXPECT_EQ(prompter_.Ask({"", "Failed 1 ", PromptIcon::Error, PromptButtons::Ok}), PromptAnswer::Ok);
    // The name EnsureQApplication passes as argv[0].
    EXPECT_EQ(seen.caption, QStringLiteral("gui_test"));
}

TEST_F(QtPrompterTest, AskedFromAnotherThreadIsShownOnTheGuiThread) {
    SeenBox seen;
    AnswerNextBox(QMessageBox::Yes, seen);
    // Starts as a value the test does not expect, so Yes must come from the box.
    PromptAnswer answer = PromptAnswer::Cancel;
    // Set after `answer` is written. The main thread waits on it while processing events, since
    // joining at once would block the thread that has to show the box.
    std::atomic<bool> done{false};
    std::thread job([&] {
        answer = prompter_.Ask({"Error", "The device is not ready. Retry?", PromptIcon::Error, PromptButtons::YesNo});
        done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    job.join();
    EXPECT_EQ(answer, PromptAnswer::Yes);
    EXPECT_EQ(seen.text, QStringLiteral("The device is not ready. Retry?"));
}

}  // namespace
