/*
 * Runs the operator's command through /bin/sh in place of a manual power cycle and waits for it up
 * to a time limit. The instrument is passed in environment variables, so the command text goes to
 * the shell unchanged. Only exit status 0 within the limit is a success; every other end puts a
 * reason in `failure`. The wait is a polling loop, because waitpid has no time-out of its own.
 */
#include "cli/power_cycle_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "base/format.h"

extern char** environ;

namespace {

constexpr uint32_t kPollMs = 20;
// The "=" belongs to the prefix, so a variable such as KPX_PORTS is not taken for KPX_PORT and
// stays.
constexpr const char* kTargetVariables[] = {"KPX_LABEL=", "KPX_SERIAL=", "KPX_PORT="};

// This process's environment with the instrument's variables in place of
// any inherited ones.
std::vector<std::string> CommandEnvironment(const PowerCycleTarget& target) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        bool ours = false;
        for (const char* prefix : kTargetVariables)
            ours = ours || std::strncmp(*entry, prefix, std::strlen(prefix)) == 0;
        if (!ours) entries.emplace_back(*entry);
    }
    entries.push_back("KPX_LABEL=" + target.label);
    entries.push_back("KPX_SERIAL=" + target.serial);
    entries.push_back("KPX_PORT=" + target.port);
    return entries;
}

// A program the shell cannot find shows up here as status 127, since the shell itself did start.
std::string EndOf(int status) {
    if (WIFEXITED(status)) return Format("exited with status %d", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return Format("was ended by signal %d", WTERMSIG(status));
    return "ended abnormally";
}

}  // namespace

PowerCycleRun RunPowerCycleCommand(const std::string& command, const PowerCycleTarget& target, int timeoutSeconds) {
    PowerCycleRun run;
    const std::vector<std::string> environment = CommandEnvironment(target);
    std::vector<char*> envp;
    // These pointers borrow from `environment`, which must stay alive and unchanged until the
    // spawn. The cast only satisfies the signature; posix_spawn does not write to the strings.
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    std::string text = command;
    char* argv[] = {shell, dashC, text.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // What the command prints goes to this process's stderr, which keeps it out of the program's
    // own output on stdout.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so a time-out ends what the command started too;
    // the default signal handling and mask, whatever this process changed
    // for its job (a closed pipe ignored, stop signals held).
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    // 0 makes the child's own pid the group id, which the kill at the time-out relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The values set above take effect only with their flags; without the group flag the child
    // would stay in this process's group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, shell, &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (spawned != 0) {
        run.failure = Format("could not be started: %s", std::strerror(spawned));
        return run;
    }

    SystemClock realTime;
    // Widened before the multiplication: 120 s are 120000000 µs, but a 32-bit int would overflow
    // above 2147 s.
    const uint64_t deadlineUs = realTime.NowUs() + uint64_t(timeoutSeconds) * 1000000;
    while (true) {
        int status = 0;
        // Returns 0 while the command is still running, which falls through to the deadline test
        // and the sleep.
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (!run.ok) run.failure = EndOf(status);
            return run;
        }
        // An interrupted call is not a failure; the next round asks again.
        if (ended < 0 && errno != EINTR) {
            run.failure = Format("could not be waited for: %s", std::strerror(errno));
            return run;
        }
        // Tested after waitpid, so a command that has ended by the last look counts by its own
        // status even if the time is up.
        if (realTime.NowUs() >= deadlineUs) {
            // The negative pid addresses the whole group, so programs started by the shell end
            // with it. The wait that follows cannot last long after SIGKILL and keeps the shell
            // from staying behind as a zombie.
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            run.failure = Format("did not end within %d s", timeoutSeconds);
            return run;
        }
        realTime.SleepMs(kPollMs);
    }
}
