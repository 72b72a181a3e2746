/*
 * Starts kpxupdate in three ways and gathers its output and exit status in a ProgramRun.
 * RunKpxupdate runs it to its end, RunKpxupdateOnTerminal gives it a pseudo-terminal and types
 * answers as texts appear, and RunningProgram leaves the test in control while it runs. In
 * RunningProgram all reading goes through ReadSome, which adds to run_ and marks an ended stream
 * with -1; ReadToEnd then collects the exit status. The functions at the end turn a result record
 * into the values tests compare.
 */
#include "cli/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <sstream>

#include "base/child_process.h"

extern char** environ;

namespace {

// An extra "NAME=VALUE" replaces the test's own NAME (getenv would find the
// first of two).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    // The comparison takes in the "=", so an added "PATH=x" replaces PATH but not PATHEXT.
    const auto replaced = [&extra](const char* entry) {
        for (const std::string& added : extra) {
            const size_t name = added.find('=');
            if (name != std::string::npos && std::strncmp(entry, added.c_str(), name + 1) == 0) return true;
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "KPX_", 4) != 0 && !replaced(*entry)) environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

// The pointers lead into the strings themselves, so texts must stay alive and unchanged until the
// program has started. The null at the end is how execve and posix_spawn find the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::vector<nlohmann::json> ProgramRun::JsonLines() const {
    std::vector<nlohmann::json> lines;
    std::istringstream stream(out);
    std::string line;
    while (std::getline(stream, line)) {
        nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
        // An empty line counts as not JSON too. A bad line fails the test but does not stop the
        // loop, so every bad line is named.
        EXPECT_FALSE(parsed.is_discarded()) << "not JSON: " << line;
        EXPECT_TRUE(parsed.is_object() && parsed.contains("type")) << "no type: " << line;
        lines.push_back(std::move(parsed));
    }
    return lines;
}

std::vector<nlohmann::json> ProgramRun::JsonLinesOfType(const std::string& type) const {
    std::vector<nlohmann::json> lines;
    for (nlohmann::json& line : JsonLines()) {
        if (line.value("type", "") == type) lines.push_back(std::move(line));
    }
    return lines;
}

std::string LastLine(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    // Without a line end rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
    // "a\nb\n" gives "b".
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

ProgramRun RunKpxupdate(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    ProgramRun run;
    ChildStart start;
    start.program = KPXUPDATE_PROGRAM;
    // The first argument is the program's own name by convention; callers leave it out.
    start.args = {KPXUPDATE_PROGRAM};
    start.args.insert(start.args.end(), args.begin(), args.end());
    // The test's own KPX_ variables removed, then the run's own set.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "KPX_", 4) == 0) start.environment.emplace_back(*entry, std::strcspn(*entry, "="));
    start.environment.insert(start.environment.end(), environment.begin(), environment.end());
    const ChildTranscript transcript = RunToEnd(start);
    run.exitStatus = transcript.exitStatus;
    run.out = transcript.out;
    run.err = transcript.err;
    return run;
}

ProgramRun RunKpxupdateOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                  const std::string& typed) {
    return RunKpxupdateOnTerminal(args, environment, typed, {});
}

ProgramRun RunKpxupdateOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                  const std::string& typed, const std::vector<TypedWhenShown>& answers) {
    ProgramRun run;
    std::vector<std::string> argv{KPXUPDATE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    // All strings and pointers are prepared before the fork, so the child has nothing to allocate
    // before execve.
    std::vector<std::string> envp = ChildEnvironment(environment);
    std::vector<char*> argPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(envp);

    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    // The exit status is still -1 here, which no normal exit can give.
    if (child < 0) return run;
    if (child == 0) {
        // execve returns only when it fails. _exit then ends the copy without running the test
        // program's exit handlers or flushing its buffers a second time; 127 is the shell's status
        // for a command not found.
        execve(KPXUPDATE_PROGRAM, argPointers.data(), envPointers.data());
        _exit(127);
    }
    // The terminal keeps what is typed until the program reads it.
    if (write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) ADD_FAILURE();
    size_t answered = 0;
    size_t lookFrom = 0;
    while (true) {
        char buffer[65536];
        const ssize_t size = read(terminal, buffer, sizeof buffer);
        if (size <= 0) break;  // EIO once the program has ended
        run.out.append(buffer, static_cast<size_t>(size));
        // One read can bring several awaited texts, so this goes on until one is missing.
        while (answered < answers.size()) {
            // The search covers all output gathered so far, so a text split between two reads is
            // still found. Starting after the previous match means that two equal texts need two
            // appearances.
            const size_t at = run.out.find(answers[answered].shown, lookFrom);
            if (at == std::string::npos) break;
            lookFrom = at + answers[answered].shown.size();
            if (answers[answered].before) answers[answered].before();
            const std::string& answer = answers[answered++].typed;
            if (write(terminal, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) ADD_FAILURE();
        }
    }
    close(terminal);
    int status = 0;
    // The wait comes after the output has ended; waiting first could leave the program stuck on a
    // full terminal buffer.
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    return run;
}

// If a pipe cannot be made, pid_ and both ends stay -1: the reading calls then return false and
// the destructor has nothing to do.
RunningProgram::RunningProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these ends out of the program, which gets only the copies made by dup2.
    // If it held the read end itself, closing the test's end would not make its writes fail.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    (void)fcntl(outPipe[0], F_SETPIPE_SZ, 4096);
    std::vector<std::string> argv{KPXUPDATE_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = ChildEnvironment(environment);
    std::vector<char*> argPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(envp);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // No controlling terminal, as on a build server: what the program tells
    // the operator goes to stderr, where the test reads it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // posix_spawn returns the error instead of setting errno and may leave pid_ undefined on
    // failure, so it is set back to -1.
    if (posix_spawn(&pid_, KPXUPDATE_PROGRAM, &actions, &attributes, argPointers.data(), envPointers.data()) != 0)
        pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While the test still held a write end, its reads would never see the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
}

RunningProgram::~RunningProgram() {
    // pid_ is -1 once ReadToEnd has waited, so a process that has since been given the same number
    // is not killed. The waitpid keeps the killed program from staying behind as a zombie.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
}

// Waits without a time limit until a stream has data or ends, then reads once from each one that
// is ready. False means that there is nothing left to wait for or that poll failed.
bool RunningProgram::ReadSome(bool readStdout) {
    // poll ignores a negative descriptor, which serves both for an ended stream and for a held
    // stdout.
    pollfd fds[2] = {{readStdout ? out_ : -1, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&run_.out, &run_.err};
    int* ends[2] = {&out_, &err_};
    if (fds[0].fd < 0 && fds[1].fd < 0) return false;
    // A signal that interrupts the wait is no failure; the caller simply tries again.
    if (poll(fds, 2, -1) < 0) return errno == EINTR;
    for (int i = 0; i < 2; ++i) {
        // Any event counts, because a closed pipe may report only a hang-up; the read then returns
        // 0 and the end is closed below.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[65536];
        const ssize_t size = read(fds[i].fd, buffer, sizeof buffer);
        if (size > 0) {
            sinks[i]->append(buffer, static_cast<size_t>(size));
        } else {
            close(*ends[i]);
            *ends[i] = -1;
        }
    }
    return true;
}

template <typename Done>
bool RunningProgram::ReadWhileNot(Done done, int watched) {
    // done is asked before any read, so output that has already arrived is enough and nothing more
    // is consumed.
    while (!done()) {
        if (!ReadSome(!holdStdout_)) return false;
        // The stream that should show it has ended without it.
        if ((watched == STDERR_FILENO ? err_ : out_) < 0) return done();
    }
    return true;
}

bool RunningProgram::ReadUntil(const std::string& text, bool inStderr) {
    // This is a reference, so each check sees what ReadSome has added. The search starts at the
    // beginning, so a text from before the call counts too.
    const std::string& sink = inStderr ? run_.err : run_.out;
    return ReadWhileNot([&] { return sink.find(text) != std::string::npos; }, inStderr ? STDERR_FILENO : STDOUT_FILENO);
}

// Line ends are counted over all of stdout so far, not from this call on; an unfinished last line
// does not count.
bool RunningProgram::ReadLines(size_t count) {
    return ReadWhileNot(
        [&] { return static_cast<size_t>(std::count(run_.out.begin(), run_.out.end(), '\n')) >= count; },
        STDOUT_FILENO);
}

void RunningProgram::Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
}

void RunningProgram::CloseStdout() {
    if (out_ >= 0) close(out_);
    // The -1 tells the reading loops that this stream is over, so ReadToEnd does not wait for it.
    out_ = -1;
}

void RunningProgram::CloseStderr() {
    if (err_ >= 0) close(err_);
    err_ = -1;
}

ProgramRun RunningProgram::ReadToEnd(int* termSignal) {
    // A program held on a full pipe could not finish, so reading starts again before the wait.
    holdStdout_ = false;
    while (out_ >= 0 || err_ >= 0) ReadSome(true);
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) {
        // The process is gone; forgetting its number keeps Signal and the destructor from reaching
        // another one.
        pid_ = -1;
        if (WIFEXITED(status)) run_.exitStatus = WEXITSTATUS(status);
        if (termSignal) *termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return run_;
}

// Missing fields do no harm: no "modules" gives an empty array, and a module without "checked"
// counts as not chosen.
nlohmann::json PlannedModules(const nlohmann::json& result) {
    nlohmann::json names = nlohmann::json::array();
    for (const auto& module : result.value("modules", nlohmann::json::array()))
        if (module.value("checked", false)) names.push_back(module.value("module", ""));
    return names;
}

nlohmann::json DoneModules(const nlohmann::json& result) {
    // Any other state leaves the module out, and so does an error: a module that is "written" but
    // carries an "error" is not done.
    static const std::set<std::string> kWrittenWhole = {"awaiting-power-cycle", "written", "running"};
    nlohmann::json names = nlohmann::json::array();
    for (const auto& module : result.value("modules", nlohmann::json::array()))
        if (module.value("checked", false) && kWrittenWhole.count(module.value("state", "")) != 0 &&
            !module.contains("error"))
            names.push_back(module.value("module", ""));
    return names;
}

// On success an error in the record is ignored. Any other outcome, even a missing one, is a
// failure: with the error "no answer" the line is "FAILURE: no answer".
std::string CompletionLine(const nlohmann::json& result) {
    const std::string outcome = result.value("outcome", "");
    if (outcome == "success" || outcome == "up-to-date") return "SUCCESS";
    const std::string error = result.value("error", "");
    return error.empty() ? std::string("FAILURE") : "FAILURE: " + error;
}
