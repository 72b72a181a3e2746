/*
 * Starts children with posix_spawn, talks to them over pipes and collects how they ended. Start
 * makes the pipes, describes the child's streams and signal state, and keeps this process's pipe
 * ends in Handles. ChildOutputs::Add then takes the two output ends away from the Subprocess, and
 * Next polls them together with stdin and a wake pipe, handing out one queued event per call.
 * Ended and Wait reap the child and store its end, which stops later signals to an id that may
 * have been given to another process.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <utility>

#include "base/child_process.h"

extern char** environ;

namespace {

// Without a '=' find returns npos and the whole entry is the name, so "LANG" and "LANG=C" name the
// same variable.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// This process's environment with the changes applied.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool changed = false;
        // Setting and removing both drop the inherited entry: with LANG=de inherited, "LANG=C" and
        // "LANG" each leave it out here, and the loop below adds only "LANG=C" back.
        for (const std::string& change : changes) changed = changed || NameOf(change) == NameOf(text);
        if (!changed) result.push_back(text);
    }
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos) result.push_back(change);
    return result;
}

// The pointers lead into the strings of texts, which must therefore stay alive and unchanged until
// the spawn; the null at the end marks where the array stops.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The -1 makes a second call harmless and lets pipes that were never opened pass through.
void CloseBoth(int (&fds)[2]) {
    for (int& fd : fds) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

// An exit with status 3 gives {3, 0}; a death by SIGKILL leaves exitStatus at -1 and sets signal
// to 9.
ChildEnd EndOf(int status) {
    ChildEnd end;
    if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

}  // namespace

struct Subprocess::Handles {
    pid_t pid = -1;
    bool ownGroup = false;  // its own process group: a signal to -pid reaches all it started
    int in = -1;
    int out = -1;
    int err = -1;
    // Set once the child has been reaped, after which pid must not be signalled any more.
    std::optional<ChildEnd> end;
};

ChildStart OperatorCommand(const std::string& text) {
    ChildStart start;
    start.program = "/bin/sh";
    start.args = {"/bin/sh", "-c", text};
    return start;
}

Subprocess::Subprocess() = default;
Subprocess::Subprocess(Subprocess&& other) noexcept = default;
Subprocess& Subprocess::operator=(Subprocess&& other) noexcept = default;

Subprocess::~Subprocess() {
    if (!handles_) return;
    for (int fd : {handles_->in, handles_->out, handles_->err})
        if (fd >= 0) close(fd);
}

bool Subprocess::Started() const { return handles_ && handles_->pid > 0; }

bool Subprocess::Start(const ChildStart& start, std::string* failure) {
    handles_ = std::make_unique<Handles>();
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // Takes the error as a value, since the closes may change errno before the text is made from
    // it.
    const auto fail = [&](int error) {
        CloseBoth(inPipe);
        CloseBoth(outPipe);
        CloseBoth(errPipe);
        if (failure) *failure = std::strerror(error);
        handles_.reset();
        return false;
    };
    // Close-on-exec keeps these ends out of every child: a sibling holding a copy of a write end
    // would keep that stream from ending. The copies dup2 makes in the child do not carry the
    // flag, so its own streams survive the exec.
    if (start.input == ChildInput::Pipe && pipe2(inPipe, O_CLOEXEC) != 0) return fail(errno);
    if (start.output == ChildOutput::Pipe && pipe2(outPipe, O_CLOEXEC) != 0) return fail(errno);
    if (start.errors == ChildOutput::Pipe && pipe2(errPipe, O_CLOEXEC) != 0) return fail(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (start.input == ChildInput::Pipe)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const auto redirect = [&actions](ChildOutput how, int pipeEnd, int stream) {
        if (how == ChildOutput::Pipe) posix_spawn_file_actions_adddup2(&actions, pipeEnd, stream);
        if (how == ChildOutput::ToErrors && stream != STDERR_FILENO)
            posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, stream);
    };
    // The actions run in the order they are added. Stdout goes first, so ToErrors copies this
    // process's stderr even when the child's own stderr is then turned into a pipe.
    redirect(start.output, outPipe[1], STDOUT_FILENO);
    redirect(start.errors, errPipe[1], STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, signal);
    if (start.ties == ChildTies::StoppedByParent) {
        // A session of its own: no terminal's signal reaches it, nor the
        // hang-up of a parent's terminal. It starts with the stop signals
        // blocked, so one passed on before it is ready waits for it.
        posix_spawnattr_setsigmask(&attributes, &stopSignals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    } else if (start.ties == ChildTies::OwnGroup) {
        // The default signal handling and mask, whatever this process
        // changed for its job (a closed pipe ignored, stop signals held).
        sigset_t none;
        sigemptyset(&none);
        // A signal ignored here would stay ignored across the exec, so these are put back to their
        // default action by name.
        sigset_t defaults = stopSignals;
        sigaddset(&defaults, SIGPIPE);
        // Group 0 means a new group numbered like the child's pid, which is what Terminate's
        // negative pid relies on.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    // Copies, because argv and envp take pointers to writable text and start is const.
    std::vector<std::string> argvTexts = start.args;
    std::vector<std::string> envTexts = ChildEnvironment(start.environment);
    const std::vector<char*> argv = Pointers(argvTexts);
    const std::vector<char*> envp = Pointers(envTexts);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, start.program.c_str(), &actions,
                                    start.ties == ChildTies::Shared ? nullptr : &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error instead of setting errno.
    if (spawned != 0) return fail(spawned);
    // The child has its own copies by now. Were a write end kept open here, reading the output
    // would never reach its end.
    for (int* childEnd : {&inPipe[0], &outPipe[1], &errPipe[1]}) {
        if (*childEnd >= 0) close(*childEnd);
        *childEnd = -1;
    }
    handles_->pid = pid;
    // A session leader leads a group with its own pid too, so this holds for StoppedByParent as
    // well as OwnGroup.
    handles_->ownGroup = start.ties != ChildTies::Shared;
    handles_->in = inPipe[1];
    handles_->out = outPipe[0];
    handles_->err = errPipe[0];
    return true;
}

// Loops because a write may take only part of the text, and blocks while the pipe is full. A
// vanished reader shows as a false result only where SIGPIPE does not end this process.
bool Subprocess::WriteInput(std::string_view text) {
    if (!handles_ || handles_->in < 0) return false;
    while (!text.empty()) {
        const ssize_t written = write(handles_->in, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;  // it has ended: nobody reads it
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

void Subprocess::CloseInput() {
    if (!handles_ || handles_->in < 0) return;
    close(handles_->in);
    handles_->in = -1;
}

// Reaches the child alone, even when it leads a group. Until it is reaped an ended child keeps its
// pid, so the signal cannot hit a stranger.
void Subprocess::Signal(int signal) {
    if (Started() && !handles_->end) kill(handles_->pid, signal);
}

// Only sends the kill; the child still has to be reaped through Ended or Wait.
void Subprocess::Terminate() {
    if (!Started() || handles_->end) return;
    kill(handles_->ownGroup ? -handles_->pid : handles_->pid, SIGKILL);
}

std::optional<ChildEnd> Subprocess::Ended() {
    // A child that was never started reports a default end, not nothing, so a caller polling for
    // the end does not wait forever.
    if (!Started() || handles_->end) return handles_ ? handles_->end : ChildEnd{};
    int status = 0;
    pid_t ended;
    // WNOHANG gives 0 while the child runs, which leaves end empty.
    while ((ended = waitpid(handles_->pid, &status, WNOHANG)) < 0 && errno == EINTR) {}
    if (ended == handles_->pid) handles_->end = EndOf(status);
    // Lost to somebody else's wait: nothing more can be known of it.
    if (ended < 0) handles_->end = ChildEnd{};
    return handles_->end;
}

// Piped output has to be drained by then: a child blocked on a full pipe does not end.
ChildEnd Subprocess::Wait() {
    if (!Started()) return {};
    if (handles_->end) return *handles_->end;
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(handles_->pid, &status, 0)) < 0 && errno == EINTR) {}
    handles_->end = ended == handles_->pid ? EndOf(status) : ChildEnd{};
    return *handles_->end;
}

struct ChildOutputs::State {
    struct Stream {
        int fd;
        size_t key;
        ChildEvent::Kind kind;
    };
    std::vector<Stream> streams;
    int wake[2] = {-1, -1};
    // One poll may find several streams ready; what Next does not return at once waits here.
    std::deque<ChildEvent> ready;
};

ChildOutputs::ChildOutputs() : state_(std::make_unique<State>()) {
    // Non-blocking, so Wake cannot hang on a full pipe. If the pipe cannot be made, Wake does
    // nothing.
    if (pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) state_->wake[0] = state_->wake[1] = -1;
}

ChildOutputs::~ChildOutputs() {
    for (const State::Stream& stream : state_->streams) close(stream.fd);
    CloseBoth(state_->wake);
}

void ChildOutputs::Add(Subprocess& child, size_t key) {
    if (!child.handles_) return;
    for (auto [fd, kind] : {std::pair{&child.handles_->out, ChildEvent::Kind::Output},
                            std::pair{&child.handles_->err, ChildEvent::Kind::Errors}}) {
        // Ownership of the descriptor moves: with the child's copy set to -1, only this object
        // closes it.
        if (*fd < 0) continue;
        state_->streams.push_back({*fd, key, kind});
        *fd = -1;
    }
}

// Queued events count too, so a loop on Open still receives the last end-of-stream event.
bool ChildOutputs::Open() const { return !state_->streams.empty() || !state_->ready.empty(); }

// The byte stays in the pipe until Next reads it, so a call made before Next starts waiting is not
// lost.
void ChildOutputs::Wake() {
    const char wake = 1;
    if (state_->wake[1] >= 0) {
        [[maybe_unused]] const ssize_t ignored = write(state_->wake[1], &wake, 1);
    }
}

ChildEvent ChildOutputs::Next(bool terminal, int timeoutMs) {
    while (state_->ready.empty()) {
        std::vector<pollfd> fds;
        if (state_->wake[0] >= 0) fds.push_back({state_->wake[0], POLLIN, 0});
        if (terminal) fds.push_back({STDIN_FILENO, POLLIN, 0});
        // Splits the array: fds[first + i] belongs to streams[i].
        const size_t first = fds.size();
        for (const State::Stream& stream : state_->streams) fds.push_back({stream.fd, POLLIN, 0});
        // The wake pipe alone is no reason to wait.
        if (first == fds.size() && !terminal) return {};
        const int ready = poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0) {
            // The next poll starts with the full timeoutMs again.
            if (errno == EINTR) continue;
            return {};
        }
        if (ready == 0) return {ChildEvent::Kind::TimedOut, 0, ""};
        // The signal watcher and the operator first, as they change what
        // the children's lines mean.
        for (size_t i = 0; i < first; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == STDIN_FILENO) {
                char chunk[1024];
                const ssize_t size = read(STDIN_FILENO, chunk, sizeof chunk);
                if (size < 0 && errno == EINTR) continue;
                state_->ready.push_back(
                    {ChildEvent::Kind::Terminal, 0, size > 0 ? std::string(chunk, static_cast<size_t>(size)) : ""});
            } else {
                char drained[64];
                // Takes up to 64 waiting bytes, so several quick wakes become one event.
                [[maybe_unused]] const ssize_t ignored = read(state_->wake[0], drained, sizeof drained);
                state_->ready.push_back({ChildEvent::Kind::Woken, 0, ""});
            }
        }
        std::vector<State::Stream> open;
        for (size_t i = first; i < fds.size(); ++i) {
            const State::Stream& stream = state_->streams[i - first];
            // Any bit counts, not just POLLIN: a closed writer may show as POLLHUP alone, and the
            // read then finds the end.
            if (fds[i].revents == 0) {
                open.push_back(stream);
                continue;
            }
            char chunk[65536];
            // One read per stream and round, so a busy child cannot starve the others; a chunk may
            // stop in the middle of a line.
            const ssize_t size = read(stream.fd, chunk, sizeof chunk);
            if (size < 0 && errno == EINTR) {
                open.push_back(stream);
                continue;
            }
            if (size > 0) {
                state_->ready.push_back({stream.kind, stream.key, std::string(chunk, static_cast<size_t>(size))});
                open.push_back(stream);
            } else {
                // A read error is treated like the end. The stream is not carried over into open,
                // so its empty event comes once.
                close(stream.fd);
                state_->ready.push_back({stream.kind, stream.key, ""});
            }
        }
        state_->streams = std::move(open);
    }
    ChildEvent event = std::move(state_->ready.front());
    state_->ready.pop_front();
    return event;
}
