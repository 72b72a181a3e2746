#pragma once
// SIGINT, SIGTERM and SIGHUP to the wizard. While the job runs, the first
// asks it to stop after the ISP operation in progress (the notice on the
// terminal names the instrument); the completion page then reports the
// failure. Outside the job such a signal closes the wizard as the close box
// does, by its exit road, which releases the instrument. A signal that comes
// while the job is being stopped or the wizard is closing ends the program
// at once.

#include <QObject>

#include <atomic>

#include "base/stop_signals.h"

class CKPXConfigWizard;
class CProgressPage;

class WizardSignals {
public:
    // GUI thread; for as long as the wizard runs.
    explicit WizardSignals(CKPXConfigWizard& wizard);

private:
    enum State { kIdle, kPosted, kStopping, kClosing };

    void OnSignal(int signal);  // the watcher thread
    void Act();                 // the GUI thread

    CKPXConfigWizard& wizard_;
    const CProgressPage* progressPage_;
    std::atomic<int> state_{kIdle};
    // Calls posted to the GUI thread go with it.
    QObject context_;
    StopSignals signals_;  // last: its watcher uses the fields above
};
