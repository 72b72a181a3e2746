#include "cli/fleet_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <csignal>

#include "base/program_directory.h"

extern char** environ;

namespace {

std::string OwnProgramPath() {
    const std::string path = ProgramPath();
    return path.empty() ? "kpxupdate" : path;
}

}  // namespace

std::vector<std::string> ChildArguments(const CliOptions& options, const std::string& label, bool askParent) {
    std::vector<std::string> args{"kpxupdate", "update", "--child", "--json", "--device", label};
    if (options.yes) args.push_back("--yes");
    if (askParent) args.push_back("--ask-parent");
    if (options.configure) args.push_back("--configure");
    if (!options.packagePath.empty()) args.insert(args.end(), {"--package", options.packagePath});
    if (options.modules) args.insert(args.end(), {"--modules", *options.modules});
    if (options.roles) args.insert(args.end(), {"--roles", *options.roles});
    if (!options.powerCycleCommand.empty()) {
        args.insert(args.end(), {"--power-cycle-command", options.powerCycleCommand, "--power-cycle-timeout",
                                 std::to_string(options.powerCycleTimeoutSeconds)});
    }
    return args;
}

// The child writes JSON lines on stdout and its complaints on stderr. It
// reads its parent's answers on stdin when it asks its parent, else nothing
// (no terminal to share between several). It runs in a session of its own:
// the terminal's Ctrl-C or hang-up never reaches it directly, only through
// the parent, and it outlives a parent that dies. It starts with the stop
// signals blocked, so one passed on before it is ready to stop its job
// waits for it instead of ending it.
bool StartChild(const std::vector<std::string>& args, bool askParent, FleetChild& child) {
    const std::string program = OwnProgramPath();
    int inPipe[2] = {-1, -1};
    int outPipe[2];
    int errPipe[2];
    if (askParent && pipe2(inPipe, O_CLOEXEC) != 0) return false;
    const auto closeBoth = [](int(&fds)[2]) {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        fds[0] = fds[1] = -1;
    };
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        closeBoth(inPipe);
        return false;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        closeBoth(inPipe);
        closeBoth(outPipe);
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (askParent)
        posix_spawn_file_actions_adddup2(&actions, inPipe[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, signal);
    posix_spawnattr_setsigmask(&attributes, &stopSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    const int spawned = posix_spawn(&child.pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (inPipe[0] >= 0) close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        if (inPipe[1] >= 0) close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        child.pid = -1;
        return false;
    }
    child.in = inPipe[1];
    child.out = outPipe[0];
    child.err = errPipe[0];
    return true;
}
