#pragma once
// The update job: every checked row of the module list programmed in order,
// with the power cycles and reconnects that some modules need, on a thread
// of its own. Reports go to the session's progressPage (a JobNotifier).

class JobNotifier;
class WizardSession;

// GUI thread. Starts the job once per process: true when it runs (or ran
// already), false when nothing is checked or no progressPage is published;
// the wizard then stays on the review page.
bool StartJob();

// Thread entry: RunUpdateJob on the session's progressPage; returns 0.
unsigned UpdateJobThread(WizardSession& session);

// The job itself, on the calling thread: the outcome is the session's
// jobError (empty on success) and the log. Ends with frontEnd.JobEnded().
void RunUpdateJob(WizardSession& session, JobNotifier& frontEnd);
