#pragma once
// The signals that would otherwise end the program in the middle of a flash
// write: SIGINT (Ctrl-C), SIGTERM and SIGHUP (a lost terminal), and SIGPIPE
// (a reader that went away).
//
// While a StopSignals lives, SIGINT, SIGTERM and SIGHUP no longer end the
// process. The handler only writes the signal's number into a pipe, the one
// thing it may do as async-signal-safe code; a watcher thread reads the pipe
// and hands each signal, in order, to the owner's callback, which decides
// what it means: ask the job to stop, close the wizard, or EndBySignal. A
// signal the process inherited as ignored (nohup) stays ignored.
//
// On Windows the console's Ctrl-C and Ctrl-Break arrive as SIGINT, closing
// the console as SIGHUP and a log-off or shut-down as SIGTERM, through the
// same pipe (stop_signals_windows.cpp).

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

class StopSignals {
public:
    // onSignal runs on the watcher thread, once per signal.
    explicit StopSignals(std::function<void(int signal)> onSignal);
    // The actions from before back, then the watcher joined.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the handlers could not be installed (another StopSignals
    // lives, or no pipe could be made): signals then act as before.
    bool Active() const { return active_; }

private:
    // The platform's handlers from before (stop_signals_PLATFORM.cpp).
    struct Previous;

    void Watch();

    std::function<void(int)> onSignal_;
    int pipe_[2] = {-1, -1};
    std::unique_ptr<Previous> previous_;
    bool active_ = false;
    std::thread watcher_;
};

// Windows: the environment variable by which a parent hands its child the
// handle of a semaphore it releases for each stop request (Windows has no
// signal to pass on, and a console event would reach the child twice,
// from the console and from the parent).
inline constexpr char kParentStopVariable[] = "KPX_PARENT_STOP";
// And the handle of the parent process itself: a parent that ends before its
// child (killed, or ended by the system with its console) takes its stop
// requests with it, so its end counts as one when it had passed on none.
inline constexpr char kParentProcessVariable[] = "KPX_PARENT_PROCESS";

// Ends the process at once by the signal, as if nobody had caught it (a
// shell then reports 128 + signal).
[[noreturn]] void EndBySignal(int signal);

// SIGPIPE ignored for the rest of the process: writes to a reader that has
// gone (`| head`, a closed terminal) fail and their output is dropped,
// instead of ending the process. Children started afterwards inherit it.
void IgnoreBrokenPipes();

// Text for the operator who sent a signal: on stderr, and on the controlling
// terminal as well when stderr is not a terminal (output sent to a file or a
// pipe while someone at the terminal pressed Ctrl-C).
void TellOperator(std::string_view text);

// What a job is doing when a stop comes, for what the operator is told.
enum class StopPhase : int {
    Writing,            // an ISP operation: it finishes, then the job stops
    PowerCycleCommand,  // the bench's power-cycle command runs: the job waits for it
    PowerCycleWait,     // waiting for the instrument to come back: the job stops at once
};

// What the first signal during a job tells the operator about the
// instrument (its label) being programmed. commandSeconds: the power-cycle
// command's time-out.
std::string StopNotice(const std::string& label, StopPhase phase = StopPhase::Writing, int commandSeconds = 0);
// What a second signal tells before the process ends at once.
std::string StoppedAtOnceNotice(const std::string& label);
