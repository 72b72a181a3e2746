/*
 * Counts stop signals atomically: fetch_add returns the earlier count, so only the first signal
 * sets stopRequested, and any later one takes the branch that ends the process.
 */
#include "cli/terminal/job_signals.h"

#include "session/wizard_session.h"

JobSignalGuard::JobSignalGuard(WizardSession& session, const std::string& label)
    : session_(session), label_(label), signals_([this](int signal) {
          if (received_.fetch_add(1) > 0) {
              TellOperator(StoppedAtOnceNotice(label_));
              EndBySignal(signal);
          }
          session_.stopRequested = true;
          TellOperator(StopNotice(label_, session_.jobPhase.load(), session_.powerCycleCommandSeconds));
      }) {}
