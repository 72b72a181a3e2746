#include "app/kpx_config_app.h"

#include <QApplication>
#include <QMessageBox>

#include <string>

#include "app/command_line.h"
#include "app/qt_prompter.h"
#include "app/wizard_sheet.h"
#include "app/wizard_signals.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "engine/update_journal.h"
#include "log/log.h"
#include "log/log_start.h"
#include "pages/wizard_page_table.h"
#include "session/release_at_exit.h"
#include "session/wizard_session.h"

void CKPXConfigApp::SetArguments(int& argc, char** argv) {
    argc_ = &argc;
    argv_ = argv;
    commandLineTail_ = ArgumentTail(argc, argv);
}

int RunWizard(CKPXConfigWizard& wizard) {
    wizard.Begin();
    int result = 0;
    {
        // A signal must neither cut the job short nor skip the release.
        WizardSignals signalGuard(wizard);
        result = wizard.exec();  // Finish, Cancel, the close box and a signal end the same way
    }
    ReleaseAtExit();
    return result;
}

bool CKPXConfigApp::InitInstance() {
    // Controls and the framework come with the application object.
    QApplication application(*argc_, argv_);
    // The settings key; the program stores nothing under it.
    QCoreApplication::setOrganizationName(QStringLiteral("Korvani"));
    QCoreApplication::setApplicationName(QStringLiteral("KPX Configuration Utility"));
    QtPrompter prompter;
    ScopedPrompter usePrompter(prompter);

    StartLogFromRegistry();
    // The wizard's updates go into the same history as kpxupdate's.
    Session().journalProgram = JournalProgramName("kpxconfig");

    // A simulator configuration that cannot be read must not leave the
    // program running on a half-configured bus.
    std::string busError;
    if (!InitProcessUsbBus(busError)) {
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kWizardCaption), QString::fromStdString(busError));
        box.setTextFormat(Qt::PlainText);  // the simulator's profile may name any model
        box.exec();
        ReleaseAtExit();
        return false;
    }

    {
        CKPXConfigWizard wizard(commandLineTail_);
        RunWizard(wizard);
    }
    return false;
}
