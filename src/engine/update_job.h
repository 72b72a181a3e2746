#pragma once
// The update job: every checked row of the module list programmed in order,
// with the power cycles and reconnects that some modules need, on a thread
// of its own. Reports go to the session's progressPage (a JobNotifier).

#include <cstdint>

class CheckList;
struct JobOutcome;
class JobNotifier;
struct ImageSlot;

// What the operator is asked during a power cycle: the steps, which the job
// asks to be confirmed when done (PromptInstruction::ConfirmWhenDone); each
// front end words that last line itself.
inline constexpr const char* kPowerCycleCaption = "Attention";
inline constexpr const char* kPowerCycleInstructions =
    "Please do the following:\r\n\r\n- Power OFF the device.\r\n- Wait for 10 seconds.\r\n- Power ON the device.";
inline constexpr const char* kNotReadyCaption = "Error";
inline constexpr const char* kNotReadyQuestion = "The device is not ready. Retry?";
inline constexpr const char* kNotRespondingError = "*** Fatal error. Device not responding after power cycle.";
// The stop line of a job the operator stopped (the session's stopRequested).
inline constexpr const char* kStoppedByOperator = "*** Stopped by the operator.";
// The stop line of a job whose power cycle the front end could not have done.
inline constexpr const char* kNotPowerCycledError = "*** Fatal error: the device was not power-cycled.";
inline constexpr const char* kDeviceInUseError = "*** Fatal error: the device is in use by another program.";
class WizardSession;

// Whether the job closes the device after programming the slot and has the
// operator power-cycle it (series 7 and 8 treat their main package so).
bool NeedsPowerCycle(const ImageSlot& slot, bool series78);
// Whether a checked row of the list does.
bool NeedsPowerCycle(const CheckList& list, bool series78);

// The account of every row of the plan before anything is written: each
// module not started, with its planned and installed versions; the roles
// before the job, which the front end noted, are kept.
void StartJobAccount(JobOutcome& outcome, const CheckList& list);

// GUI thread. Starts the session's job once per process: true when it runs
// (or ran already), false when nothing is checked or no progressPage is
// published; the wizard then stays on the review page.
bool StartJob(WizardSession& session);

// Thread entry: RunUpdateJob on the session's progressPage; returns 0.
unsigned UpdateJobThread(WizardSession& session);

// The job itself, on the calling thread: the outcome is the session's
// jobError (empty on success) and the log. Ends with frontEnd.JobEnded().
// A stop requested through the session ends it before its next module, or
// before the power cycle of the module just written; a module whose writing
// has begun is always finished, an FPGA image with its header.
void RunUpdateJob(WizardSession& session, JobNotifier& frontEnd);
