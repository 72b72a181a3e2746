/*
 * Carries a signal from the watcher thread to the GUI thread. OnSignal claims state_ and queues
 * Act, which asks a running job to stop or, with none running, closes the wizard. A signal that
 * finds state_ already claimed goes to EndBySignal, unless the stopped job has ended.
 */
#include "app/wizard_signals.h"

#include <QMetaObject>

#include "app/wizard_sheet.h"
#include "pages/qt/progress_page.h"
#include "session/wizard_session.h"

WizardSignals::WizardSignals(CKPXConfigWizard& wizard)
    : wizard_(wizard), progressPage_(wizard.ProgressPage()), signals_([this](int signal) { OnSignal(signal); }) {}

void WizardSignals::OnSignal(int signal) {
    int expected = kIdle;
    if (!state_.compare_exchange_strong(expected, kPosted)) {
        // A job that was asked to stop and has ended leaves the wizard open:
        // from then on a signal closes it.
        const bool stoppedJobEnded = expected == kStopping && progressPage_ && progressPage_->jobFinished.load();
        // The failed exchange left the state it found in expected, so this one succeeds only while
        // that is still kStopping.
        if (!stoppedJobEnded || !state_.compare_exchange_strong(expected, kPosted)) EndBySignal(signal);
    }
    QMetaObject::invokeMethod(
        &context_, [this] { Act(); }, Qt::QueuedConnection);
}

void WizardSignals::Act() {
    WizardSession& session = Session();
    const bool jobRunning = session.jobThread && !(progressPage_ && progressPage_->jobFinished.load());
    if (jobRunning) {
        state_ = kStopping;
        session.stopRequested = true;
        TellOperator(StopNotice(session.DeviceLabel(), session.jobPhase.load()));
        return;
    }
    state_ = kClosing;
    wizard_.close();
}
