// The wizard on a small display at 150 %: a 1366x768 screen leaves it about
// 910x512 device-independent pixels. It must open within the screen, never
// demand a larger minimum, and its lists scroll where a page is short. A
// program of its own: the scale and the screen are read when the one
// application object is made.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QScreen>
#include <QStackedWidget>

#include "app/wizard_sheet.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "session/wizard_session.h"

namespace {

// The offscreen platform with one screen of the size given.
void UseScreen(int width, int height) {
    const QString config = QDir::temp().filePath(QStringLiteral("kpx-screen-%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2,
                                  "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toUtf8());
    qputenv("QT_SCALE_FACTOR", "1.5");
}

}  // namespace

TEST(ScaledDisplay, TheWizardFitsA1366x768ScreenAt150PercentAndItsListsScroll) {
    UseScreen(1366, 768 - 40);  // the task bar's 40 pixels are not the wizard's
    char program[] = "kpxconfig";
    char* argv[] = {program, nullptr};
    int argc = 1;
    QApplication app(argc, argv);
    SimulatedUsbBus bus;
    ScopedProcessUsbBus useBus(bus);
    ResetSession();
    {
        CKPXConfigWizard wizard("config");
        wizard.show();
        QApplication::processEvents();
        const QSize room = wizard.screen()->availableGeometry().size();
        ASSERT_LT(room.height(), 600) << "the scale did not apply";
        EXPECT_LE(wizard.minimumSize().width(), room.width());
        EXPECT_LE(wizard.minimumSize().height(), room.height() - 40) << "room for a title bar";
        EXPECT_LE(wizard.frameGeometry().height(), room.height());
        EXPECT_LE(wizard.frameGeometry().width(), room.width());
        // Every page at that size: a list that does not fit scrolls.
        auto* stack = wizard.findChild<QStackedWidget*>();
        ASSERT_NE(stack, nullptr);
        for (int page = 0; page < stack->count(); ++page) {
            for (QAbstractScrollArea* list : stack->widget(page)->findChildren<QAbstractScrollArea*>()) {
                if (qobject_cast<QHeaderView*>(list)) continue;
                SCOPED_TRACE(list->objectName().toStdString());
                EXPECT_NE(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            }
        }
    }
    ResetSession();
}
