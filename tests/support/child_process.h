#pragma once
// A program run as a child process against a real-time deadline, so that a
// child that hangs (on a FIFO, say) fails its test instead of stalling the
// suite.

#include <sys/types.h>

#include <string>
#include <vector>

struct ChildOutcome {
    bool exited = false;  // ended by itself with an exit status
    int exitStatus = -1;
    int signal = 0;       // the signal that ended it, when it did not exit
    bool killed = false;  // still running at the deadline (or when the test ended it), then killed
    std::string out;
    std::string err;
};

// Steady-clock milliseconds, for the deadlines.
long long ChildClockMs();

// A running child: the test's environment without its KPX_ variables, plus
// `environment` ("NAME=VALUE"); stdin from /dev/null, stdout and stderr
// collected. The destructor kills a child that still runs.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return started_; }
    // Collects output until `until` holds (true), the child ends or the
    // seconds pass (false, unless `until` then holds).
    template <typename Until>
    bool RunUntil(Until until, int seconds) {
        const long long deadline = ChildClockMs() + seconds * 1000LL;
        while (ChildClockMs() < deadline) {
            if (until()) return true;
            if (Ended()) {
                Drain();
                return until();
            }
            Pump(20);
        }
        return until();
    }
    // Waits for the end; kills the child at the deadline (killed).
    ChildOutcome Finish(int seconds);
    // Kills the child if it still runs (killed), and tells how it ended.
    ChildOutcome Kill();

private:
    void Pump(int waitMs);
    void Drain();
    bool Ended();
    void Record(int status);

    bool started_ = false;
    pid_t pid_ = -1;  // -1 once reaped
    int fds_[2] = {-1, -1};
    ChildOutcome outcome_;
};

// Runs the program to its end, or kills it at the deadline.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, int seconds);
