/*
 * Runs a program as a child process and captures its stdout and stderr through pipes. The
 * constructor spawns it and keeps the read ends, Pump appends what arrives to outcome_, and Ended
 * or Kill reaps the child and has Record store its status. A negative pid_ means there is no child
 * to wait for, and a negative descriptor means that pipe is finished. RunChild covers the whole
 * course for one run with a time limit.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// The pointers lead into texts, which must outlive the spawn call unchanged; the closing null ends
// the list, as argv and envp require.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

long long ChildClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& environment) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the pipe ends themselves out of spawned programs; the dup2 copies on
    // stdout and stderr do not carry the flag.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return;
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp;
    // Inherited KPX_ variables are left out, so the child sees only those the caller passes.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "KPX_", 4) != 0) envp.emplace_back(*entry);
    envp.insert(envp.end(), environment.begin(), environment.end());
    std::vector<char*> argPointers = Pointers(argv);
    std::vector<char*> envPointers = Pointers(envp);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read could never report end of file.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return;
    }
    started_ = true;
    pid_ = child;
    fds_[0] = outPipe[0];
    fds_[1] = errPipe[0];
}

ChildProcess::~ChildProcess() {
    Kill();
    for (int& fd : fds_)
        if (fd >= 0) close(fd);
}

void ChildProcess::Pump(int waitMs) {
    // With both pipes finished there is nothing to poll, and sleeping keeps a caller's loop from
    // spinning.
    if (fds_[0] < 0 && fds_[1] < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        return;
    }
    pollfd polled[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    if (poll(polled, 2, waitMs) <= 0) return;
    std::string* sinks[2] = {&outcome_.out, &outcome_.err};
    for (int i = 0; i < 2; ++i) {
        // A hang-up also sets revents, so the read below gets to see end of file.
        if (polled[i].fd < 0 || polled[i].revents == 0) continue;
        char buffer[65536];
        const ssize_t size = read(fds_[i], buffer, sizeof buffer);
        if (size > 0) {
            sinks[i]->append(buffer, static_cast<size_t>(size));
        } else {
            close(fds_[i]);
            fds_[i] = -1;
        }
    }
}

// What is left in the pipes once the child has gone (a grandchild may still
// hold them open: stop when nothing more is there).
void ChildProcess::Drain() {
    while (fds_[0] >= 0 || fds_[1] >= 0) {
        pollfd polled[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
        if (poll(polled, 2, 0) <= 0) return;
        Pump(0);
    }
}

void ChildProcess::Record(int status) {
    // Once reaped, the process number may be reused, so it must not be waited for or killed again.
    pid_ = -1;
    outcome_.exited = WIFEXITED(status);
    outcome_.exitStatus = outcome_.exited ? WEXITSTATUS(status) : -1;
    outcome_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

bool ChildProcess::Ended() {
    if (pid_ < 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    Record(status);
    return true;
}

ChildOutcome ChildProcess::Finish(int seconds) {
    RunUntil([] { return false; }, seconds);
    // A child that has already ended is not signalled; Kill then just drains the pipes and returns
    // the outcome.
    return Kill();
}

ChildOutcome ChildProcess::Kill() {
    if (!Ended()) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        Record(status);
        outcome_.killed = true;
    }
    Drain();
    return outcome_;
}

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, int seconds) {
    ChildProcess child(program, args, environment);
    if (!child.Started()) return {};
    return child.Finish(seconds);
}
