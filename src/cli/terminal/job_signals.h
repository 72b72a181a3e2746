#pragma once
// The operator's signals while kpxupdate updates an instrument: the first
// SIGINT, SIGTERM or SIGHUP asks the job to stop after the ISP operation in
// progress and says so, naming the instrument; a second ends the process at
// once.

#include <atomic>
#include <string>

#include "base/stop_signals.h"

class WizardSession;

class JobSignalGuard {
public:
    JobSignalGuard(WizardSession& session, const std::string& label);

private:
    WizardSession& session_;
    const std::string label_;
    std::atomic<int> received_{0};
    StopSignals signals_;  // last: its watcher uses the fields above
};
