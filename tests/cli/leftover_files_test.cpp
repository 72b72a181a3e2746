// What an interrupted export or support bundle leaves behind: on SIGINT,
// SIGTERM and SIGHUP its temporary file and folder are removed before the
// process ends by the signal, and what a process killed outright left is
// swept by the next run, which touches nothing but our own names of
// processes that no longer run.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/leftover_files.h"
#include "cli/program_run.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The names in folder that begin with prefix.
std::vector<std::string> NamesStartingWith(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored))
        if (entry.path().filename().string().starts_with(prefix)) names.push_back(entry.path().filename().string());
    return names;
}

// A process id that no process holds now: a child that has ended and been
// waited for.
pid_t EndedProcessId() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

}  // namespace

TEST(LeftoverFiles, ASignalRemovesEveryListedPathNewestFirstAndStillEndsTheProcess) {
    for (const int signal : kStopSignals) {
        SCOPED_TRACE(signal);
        ScratchFolder scratch;
        const std::string folder = scratch / "kpx-bundle-1-abcdef";
        const std::string inside = folder + "/plan-1.kpxusb";
        const std::string beside = scratch / ".kpx-export-1-0.tmp";
        const pid_t child = fork();
        if (child == 0) {
            fs::create_directory(folder);
            std::ofstream(inside) << "recording";
            std::ofstream(beside) << "package";
            // The folder listed first: its file must go before it can.
            const ScopedLeftover listedFolder(folder);
            const ScopedLeftover listedInside(inside);
            const ScopedLeftover listedBeside(beside);
            RemoveLeftoversOnSignals();
            ::raise(signal);
            _exit(0);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ended by the signal, as before";
        EXPECT_FALSE(fs::exists(beside));
        EXPECT_FALSE(fs::exists(folder));
    }
}

TEST(LeftoverFiles, APathNoLongerListedStays) {
    ScratchFolder scratch;
    const std::string kept = scratch / ".kpx-export-1-0.tmp";
    const pid_t child = fork();
    if (child == 0) {
        std::ofstream(kept) << "finished";
        { const ScopedLeftover listed(kept); }
        RemoveLeftoversOnSignals();
        ::raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(fs::exists(kept));
}

TEST(LeftoverFiles, TheSweepRemovesOnlyOurNamesOfEndedProcesses) {
    ScratchFolder scratch;
    const std::string ended = std::to_string(EndedProcessId());
    const std::string running = std::to_string(getppid());  // our parent runs while we do
    struct Entry {
        std::string name;
        bool folder;
        bool swept;
    };
    const std::string mark = HostBootMark() + "-";
    const Entry entries[] = {
        {".kpx-export-" + mark + ended + "-0.tmp", false, true},
        {".kpx-export-" + mark + ended + "-17.tmp", false, true},
        {"kpx-bundle-" + mark + ended + "-a1B2c3", true, true},
        {".kpx-export-" + mark + running + "-0.tmp", false, false},
        {"kpx-bundle-" + mark + running + "-a1B2c3", true, false},
        {".kpx-export-" + mark + ended + "-0.tmp.keep", false, false},
        {".kpx-export-x" + mark + ended + "-0.tmp", false, false},
        {".kpx-export-" + mark + ended + ".tmp", false, false},
        {"kpx-bundle-" + mark + ended + "-abc", true, false},
        {"kpx-bundle-test-" + mark + ended, true, false},
        {"kpx-bundle-" + mark + ended + "-abcdef", false, false},  // a file named as our folders are
        {".kpx-export-" + mark + ended + "-1.tmp", true, false},   // a folder named as our files are
    };
    for (const Entry& entry : entries) {
        if (entry.folder)
            fs::create_directory(scratch / entry.name);
        else
            std::ofstream(scratch / entry.name) << "x";
    }
    // A link of our naming is never followed, and goes nowhere of ours.
    fs::create_directory(scratch / "elsewhere");
    fs::create_directory_symlink(scratch / "elsewhere", scratch / ("kpx-bundle-" + mark + ended + "-zzzzzz"));

    SweepStaleLeftovers(scratch.Path().string());
    for (const Entry& entry : entries)
        EXPECT_EQ(fs::exists(scratch / entry.name), !entry.swept) << entry.name;
    EXPECT_TRUE(fs::exists(scratch / "elsewhere"));
}

// The programs themselves: an export or a bundle stopped while its
// temporary file or folder exists leaves neither.
TEST(LeftoverFiles, AStoppedExportOrBundleLeavesNoTemporaryFileOrFolder) {
    struct Command {
        const char* what;
        std::vector<std::string> args;  // the target is appended
        bool bundleFolder;              // what to wait for: the bundle's folder, or the export's file
    };
    const Command commands[] = {
        {"export", {"export", "KPX-630", "-o"}, false},
        {"bundle", {"doctor", "--bundle"}, true},
    };
    const std::vector<std::string> environment{kOne630, kVirtualTime};
    const fs::path temporary = fs::temp_directory_path();
    for (const Command& command : commands) {
        for (const int signal : kStopSignals) {
            SCOPED_TRACE(std::string(command.what) + " " + std::to_string(signal));
            ScratchFolder scratch;
            const std::string target = scratch / (command.bundleFolder ? "support.tar.gz" : "package.rbf");
            std::vector<std::string> args = command.args;
            args.push_back(target);
            RunningProgram program(args, environment);
            ASSERT_GT(program.Pid(), 0);
            const std::string mine = (command.bundleFolder ? std::string("kpx-bundle-") : std::string(".kpx-export-")) +
                                     HostBootMark() + "-" + std::to_string(program.Pid()) + "-";
            const fs::path watched = command.bundleFolder ? temporary : scratch.Path();
            // Until the temporary exists, or the program got past it.
            while (NamesStartingWith(watched, mine).empty() && !fs::exists(target) &&
                   kill(program.Pid(), 0) == 0) {
            }
            program.Signal(signal);
            int termSignal = 0;
            program.ReadToEnd(&termSignal);
            EXPECT_TRUE(NamesStartingWith(watched, mine).empty());
            EXPECT_TRUE(NamesStartingWith(scratch.Path(), ".kpx-export-").empty());
            if (termSignal != 0) {
                EXPECT_EQ(termSignal, signal);
            }
        }
    }
}
