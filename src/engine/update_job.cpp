#include "engine/update_job.h"

#include "app/wizard_session.h"
#include "engine/job_notifier.h"

bool StartJob() { return false; }

unsigned UpdateJobThread(WizardSession& session) {
    if (session.progressPage) RunUpdateJob(session, *session.progressPage);
    return 0;
}

void RunUpdateJob(WizardSession& session, JobNotifier& frontEnd) {
    session.jobError = "not built yet";
    frontEnd.JobEnded();
}
