#pragma once
// The progress page as the job sees it: where the job reports, and whom it
// tells that it has ended. A front end publishes its own as the session's
// progressPage before it calls StartJob, and keeps it alive until JobEnded
// has been called: the wizard's progress page (its reporter bound to the
// page's widgets; JobEnded enables Next, captions it "Completed" and sets
// jobFinished), the command-line tool's terminal or JSON front end, or a
// RecordingJobFrontEnd in tests.

class JobReporter;

class JobNotifier {
public:
    virtual ~JobNotifier() = default;

    // The reporter of the whole job; called on the job thread.
    virtual JobReporter& Reporter() = 0;
    // Called once on the job thread after the job's last report, when
    // jobError and the job counters are final. It hands the session back to
    // the front end's thread: post, never block on that thread here.
    virtual void JobEnded() = 0;
};
