// Finish, Cancel, the close box and a signal outside the job all end in the
// release at exit: the instrument back in normal mode and its lock free for
// other programs.

#include <gtest/gtest.h>

#include <csignal>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "app/kpx_config_app.h"
#include "app/wizard_sheet.h"
#include "devicelink/auto_lock.h"
#include "pages/wizard_page_table.h"
#include "pages_fixture.h"
#include "qt_test_app.h"
#include "session/wizard_session.h"

namespace {

// Runs the wizard once for each way of leaving it and looks at the instrument and its lock
// afterwards. The steps are queued on a timer before RunWizard starts, so they run inside the
// wizard's event loop; what they find is kept in a flag and checked after the loop has ended. Each
// road gets its own session reset, bus, instrument and wizard.
class ExitRoadsTest : public PagesTest {
protected:
    static void SetUpTestSuite() { EnsureQApplication(); }

    // Gives nullptr when no visible button has the caption. The callers click the result
    // unchecked, so the wizard must already be on a page that shows the button.
    static QPushButton* Button(CKPXConfigWizard& wizard, const QString& text) {
        for (QPushButton* button : wizard.findChildren<QPushButton*>())
            if (ShownCaption(button->text()) == ShownCaption(text) && button->isVisibleTo(&wizard)) return button;
        return nullptr;
    }
};

TEST_F(ExitRoadsTest, EveryRoadOutReleasesTheInstrument) {
    enum class Road { Finish, Cancel, CloseBox, Terminate, HangUp };
    for (Road road : {Road::Finish, Road::Cancel, Road::CloseBox, Road::Terminate, Road::HangUp}) {
        ResetSession();
        SimulatedUsbBus roadBus;
        ScopedProcessUsbBus useBus(roadBus);
        SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
        config.timing = SimTiming::ZeroLatency();
        SimInstrument& kpx = roadBus.AddInstrument(config);

        CKPXConfigWizard wizard("");
        bool heldInside = false;
        QTimer::singleShot(0, &wizard, [&] {
            // The one instrument is opened on the way and the device list
            // passed over.
            QApplication::processEvents();
            Button(wizard, QStringLiteral("Next >"))->click();
            QApplication::processEvents();
            // A second CAutoLock on the same serial that is not Held() shows that the wizard has
            // the lock. The probe is a temporary, gone at the end of the statement, so it cannot
            // keep the lock itself.
            heldInside =
                wizard.Navigator().CurrentIndex() == kModulesPage && !CAutoLock("A1B2C3D4").Held() && kpx.InIspMode();

            switch (road) {
                case Road::Finish:
                    // Button() passes over hidden buttons, so the wizard goes to the completion
                    // page before Finish is looked up.
                    wizard.Navigator().SetActivePage(kCompletionPage);
                    QApplication::processEvents();
                    Button(wizard, QStringLiteral("Finish"))->click();
                    break;
                case Road::Cancel: Button(wizard, QStringLiteral("Cancel"))->click(); break;
                case Road::CloseBox: wizard.close(); break;
                case Road::Terminate: raise(SIGTERM); break;
                case Road::HangUp: raise(SIGHUP); break;
            }
        });
        RunWizard(wizard);
        EXPECT_TRUE(heldInside) << static_cast<int>(road);
        // The same probe as inside the wizard with the opposite result: now the lock can be taken.
        EXPECT_TRUE(CAutoLock("A1B2C3D4").Held()) << "lock free after road " << static_cast<int>(road);
        EXPECT_EQ(Session().channel.device, nullptr);
        // Virtual time, to let the instrument complete its return before its mode is read.
        clock.AdvanceMs(5000);
        EXPECT_FALSE(kpx.InIspMode()) << "back in normal mode after road " << static_cast<int>(road);
    }
}

}  // namespace
