#pragma once
// Child processes: this program again (update --all, doctor --bundle) or the
// bench's command, started with an argument vector that reaches the new
// process as it is, never through a shell of ours, with pipes to its
// standard streams (child_process_PLATFORM.cpp).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class ChildInput {
    Nothing,  // the null device: it reads nothing
    Pipe,     // Subprocess::WriteInput
};

enum class ChildOutput {
    Pipe,      // read through ChildOutputs
    Inherit,   // the same stream of this process
    ToErrors,  // this process's stderr
};

// How the child stands to the terminal and to the operator's signals.
enum class ChildTies {
    // Like any command this process runs: its terminal, its signal mask.
    Shared,
    // Away from the terminal: the operator's Ctrl-C or a lost terminal
    // reaches it only through Subprocess::Signal, and it outlives a parent
    // that dies. The stop signals wait until the child handles them
    // (StopSignals), so one passed on early stops its job instead of ending
    // it unheard.
    StoppedByParent,
    // A group of its own, with the default handling of every signal:
    // Terminate ends it and everything it started.
    OwnGroup,
};

struct ChildStart {
    std::string program;            // the file to run
    std::vector<std::string> args;  // args[0]: the name the program is given
    // Windows: the command line CreateProcessW gets, as it is, instead of
    // one made from args (which then only name the program for messages).
    // POSIX has no command line: args reach the program.
    std::string commandLine;
    // "NAME=VALUE" set for the child, "NAME" alone removed from what it
    // inherits.
    std::vector<std::string> environment;
    ChildInput input = ChildInput::Nothing;
    ChildOutput output = ChildOutput::Pipe;
    ChildOutput errors = ChildOutput::Pipe;
    ChildTies ties = ChildTies::Shared;
    // StoppedByParent, Windows: a parent that ends without passing on a stop
    // (its console closed, it was killed) stops the child as a lost terminal
    // would, instead of leaving it to go on. For a child that stands in for
    // this process (console_relay.h); POSIX relays nothing.
    bool parentEndStops = false;
};

// An operator's command text, run as the platform runs one: POSIX through
// /bin/sh -c; Windows handed to CreateProcessW unchanged, so each program
// splits it by its own rules, as it would from a shortcut or the Run box
// (cmd /c reads its quotes unlike the C runtime; a text split and quoted
// again would reach it changed). No shell of ours runs it: cmd's syntax
// (&&, %VARIABLE%) takes "cmd /c ..." written into the text. The caller
// sets the rest.
ChildStart OperatorCommand(const std::string& text);

struct ChildEnd {
    int exitStatus = -1;  // -1 when it did not exit by itself
    int signal = 0;       // the signal that ended it (Windows: SIGINT for a Ctrl-C exit)
};

class Subprocess {
public:
    Subprocess();
    // Closes this side of its pipes; a child that still runs goes on.
    ~Subprocess();
    Subprocess(Subprocess&& other) noexcept;
    Subprocess& operator=(Subprocess&& other) noexcept;

    // False, with the reason in failure, when it could not be started.
    bool Start(const ChildStart& start, std::string* failure = nullptr);
    bool Started() const;

    // A line for its stdin (ChildInput::Pipe); false when nobody reads it
    // any more: the text is dropped.
    bool WriteInput(std::string_view text);
    void CloseInput();

    // Passes on one of the operator's stop signals (SIGINT, SIGTERM,
    // SIGHUP), for a child that handles them as this program does. Windows
    // knows none: a StoppedByParent child gets a stop request that reads
    // as SIGINT. May be called from another thread (a signal watcher), but
    // not while Ended or Wait runs: once reaped, its id may be another's.
    void Signal(int signal);
    // Ends it at once, with everything it started for an OwnGroup child.
    void Terminate();

    // Its end once it has ended; nothing while it runs.
    std::optional<ChildEnd> Ended();
    // Waits for its end.
    ChildEnd Wait();

private:
    friend class ChildOutputs;
    struct Handles;  // the platform's (child_process_PLATFORM.cpp)
    std::unique_ptr<Handles> handles_;
};

struct ChildEvent {
    enum class Kind {
        Output,    // from a child's stdout; bytes empty: the stream ended
        Errors,    // from a child's stderr; bytes empty: the stream ended
        Terminal,  // this process's stdin; bytes empty: it ended
        Woken,     // Wake was called
        TimedOut,  // nothing came within the time given
        Nothing,   // nothing left to wait for
    };
    Kind kind = Kind::Nothing;
    size_t key = 0;  // the child's, as given to Add
    std::string bytes;
};

// Waits for the output of several children at once, and for this process's
// terminal while a question waits for it, so that a child that fills one
// pipe never waits on a parent reading another.
class ChildOutputs {
public:
    ChildOutputs();
    ~ChildOutputs();
    ChildOutputs(const ChildOutputs&) = delete;
    ChildOutputs& operator=(const ChildOutputs&) = delete;

    // Takes over the child's piped stdout and stderr; their events carry key.
    void Add(Subprocess& child, size_t key);
    // Whether a child's stream is still open.
    bool Open() const;
    // Next returns Woken soon. Any thread may call it (a signal watcher).
    void Wake();
    // The next event. terminal: stdin is read too (once it has ended, the
    // caller stops asking for it). Input may come from stdin after a call
    // with terminal false on some platforms: it is input all the same.
    // timeoutMs: TimedOut when nothing came within it; negative: no limit.
    // It is a wait for input, on the real clock, as the operator's is.
    ChildEvent Next(bool terminal, int timeoutMs = -1);

private:
    struct State;  // the platform's
    std::unique_ptr<State> state_;
};

// What a child run to its end wrote, and how it ended.
struct ChildTranscript {
    bool started = false;
    int exitStatus = -1;  // -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// Starts the child and reads both its pipes at once, so a child that fills
// one never waits on the other, until it ends.
ChildTranscript RunToEnd(const ChildStart& start);
