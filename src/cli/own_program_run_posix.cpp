/*
 * Starts a second copy of this program with its output on two pipes, reads both until they close,
 * and then collects the exit status. The environment is the current one with the caller's changes,
 * and the child's input is /dev/null. The result counts as started only once the spawn has
 * succeeded; the failures before that close the pipe ends they leave behind.
 */
#include "cli/own_program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/program_directory.h"

extern char** environ;

namespace {

// Without a "=", find gives npos and the whole entry is the name.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The process's environment with the changes applied.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        bool changed = false;
        // Inherited entries are dropped by name first, so no variable appears twice because of a
        // change.
        for (const std::string& change : changes) changed = changed || NameOf(change) == NameOf(text);
        if (!changed) result.push_back(text);
    }
    for (const std::string& change : changes) {
        // A change without "=" only removes: "A" drops an inherited A, while "A=2" replaces it.
        if (change.find('=') != std::string::npos) result.push_back(change);
    }
    return result;
}

// The pointers lead into `texts`, which must outlive them and stay unchanged until the spawn is
// done. The null at the end is how the spawned program finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

OwnProgramRun RunOwnProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    OwnProgramRun run;
    const std::string program = ProgramPath();
    if (program.empty()) return run;
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 below
    // do not inherit the flag and stay open as its stdout and stderr.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return run;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    std::vector<std::string> argvTexts{"kpxupdate"};
    argvTexts.insert(argvTexts.end(), args.begin(), args.end());
    std::vector<std::string> envTexts = ChildEnvironment(environment);
    const std::vector<char*> argv = Pointers(argvTexts);
    const std::vector<char*> envp = Pointers(envTexts);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write ends: while it held one, read would never report the end
    // of the output and the loop below would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    run.started = true;

    // Both pipes at once, so a child that fills one never waits on the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe is marked with -1, which poll ignores. Any event leads to a read,
            // since a hang-up can arrive without POLLIN and only the read tells whether bytes are
            // left.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char chunk[65536];
            const ssize_t size = read(fds[i].fd, chunk, sizeof chunk);
            if (size > 0) {
                sinks[i]->append(chunk, static_cast<size_t>(size));
            } else if (size == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Pipes are still open here only if poll failed. They are closed before the wait, so a child
    // that is still writing gets an error and does not block forever on a full pipe.
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal has no exit status, so the field keeps its initial value.
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    return run;
}
