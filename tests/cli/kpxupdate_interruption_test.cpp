// kpxupdate interrupted as a bench interrupts it: a signal in the middle of
// a module's write, a reader that goes away, an update --all stopped or left
// by its parent. The instruments keep their flash in a state folder, which
// also tells whether an operation was cut in the middle.

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cli/program_run.h"
#include "sim/sim_state_file.h"
#include "support/file_contents.h"

namespace {

constexpr char kTwo630[] = "KPX_SIMULATOR=KPX-630@A1B2C3D4,KPX-630@C3D4E5F6";
constexpr char kStopLine[] = "*** Stopped by the operator.";

class StateFolder {
public:
    StateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kpx-interrupted-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~StateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string Variable() const { return "KPX_SIM_STATE=" + path_; }
    const std::string& Path() const { return path_; }

    // Ranges of flash that an operation began and never finished: a module
    // cut in the middle. From the state file's layout: "KPXSIMST", format
    // version, model and serial (each a length and its bytes), then the
    // count of these ranges. An instrument never written to has no file.
    // Until the simulated instrument has saved an unfinished range (true),
    // or ten seconds of real time have passed: a guard against a hang, not
    // a measurement.
    bool WaitForUnfinishedRange(const std::string& serial) const {
        for (int waited = 0; waited < 10'000; waited += 5) {
            if (UnfinishedRanges(serial) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    uint32_t UnfinishedRanges(const std::string& serial) const {
        const std::vector<uint8_t> bytes = FileBytes(SimStateFilePath(path_, serial));
        if (bytes.empty()) return 0;
        size_t at = 12;
        auto word = [&bytes, &at] {
            if (at + 4 > bytes.size()) {
                at = bytes.size();
                return uint32_t{0xFFFFFFFF};
            }
            const uint32_t value = bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t{bytes[at + 3]} << 24;
            at += 4;
            return value;
        };
        at += word();
        at += word();
        return word();
    }

    // The plan's comment per module, as the next run finds the instrument.
    std::vector<std::string> Comments(const std::string& simulator, const std::string& serial) const {
        const ProgramRun plan =
            RunKpxupdate({"plan", "--json", "--device", serial}, {simulator, kVirtualTime, Variable()});
        std::vector<std::string> comments;
        for (const auto& module : plan.JsonLinesOfType("module"))
            comments.push_back(module.value("module", "") + " " + module.value("comment", ""));
        return comments;
    }

private:
    std::string path_;
};

const std::vector<std::string> kAllNew = {"UX No update needed", "UF No update needed", "BF No update needed",
                                          "MC No update needed"};

TEST(KpxupdateInterruption, TheFirstSignalFinishesTheModuleBeingWrittenAndStopsBeforeTheNext) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        StateFolder state;
        RunningProgram update({"update", "--yes", "--json"}, {kOne630, kVirtualTime, state.Variable()});
        // The test reads no further: the program waits on its output in the
        // middle of BF's body, the first FPGA image.
        ASSERT_TRUE(update.ReadUntil("Writing image body")) << update.Err();
        update.HoldStdout();
        update.Signal(signal);
        ASSERT_TRUE(update.ReadUntil("half-programmed", true)) << update.Err();
        EXPECT_NE(update.Err().find("KPX-630 [A1B2C3D4]"), std::string::npos) << update.Err();

        const ProgramRun run = update.ReadToEnd();
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        const auto results = run.JsonLinesOfType("result");
        ASSERT_EQ(results.size(), 1u) << run.out;
        EXPECT_EQ(CompletionLine(results[0]), std::string("FAILURE: ") + kStopLine);
        EXPECT_EQ(DoneModules(results[0]), nlohmann::json({"UX", "UF", "BF"})) << "BF finished, header and all";
        EXPECT_EQ(state.UnfinishedRanges("A1B2C3D4"), 0u) << "no module cut in the middle";
        EXPECT_EQ(state.Comments(kOne630, "A1B2C3D4"),
                  (std::vector<std::string>{"UX No update needed", "UF No update needed", "BF No update needed",
                                            "MC To be updated"}));
    }
}

TEST(KpxupdateInterruption, ASecondSignalStopsAtOnce) {
    StateFolder state;
    RunningProgram update({"update", "--yes", "--json"}, {kOne630, kVirtualTime, state.Variable()});
    // The main package: its body gives far more lines than the one-page
    // pipe holds, so the held job waits inside the module however slowly
    // the signals come. (The smaller BF body could end between them on a
    // busy machine, and the job would then stop cleanly before MC.)
    ASSERT_TRUE(update.ReadUntil("Part MC")) << update.Err();
    ASSERT_TRUE(update.ReadUntil("Writing image body")) << update.Err();
    update.HoldStdout();
    // The line comes just before the instrument is told to erase: on a busy
    // machine both signals could otherwise land before the module has begun.
    ASSERT_TRUE(state.WaitForUnfinishedRange("A1B2C3D4")) << update.Err();
    update.Signal(SIGINT);
    ASSERT_TRUE(update.ReadUntil("Interrupt again", true)) << update.Err();
    update.Signal(SIGINT);
    int endedBy = 0;
    update.ReadToEnd(&endedBy);
    EXPECT_EQ(endedBy, SIGINT);
    EXPECT_GT(state.UnfinishedRanges("A1B2C3D4"), 0u) << "cut in the middle, as the operator insisted";
}

// A main package cut short leaves the instrument with no package and so no
// roles to report: the next plan offers the roles it had, from the update
// history, says where they came from, and the update installs them.
TEST(KpxupdateInterruption, AMainPackageCutShortGetsTheInstrumentsOwnRolesBack) {
    StateFolder state;
    const std::string profile = state.Path() + "/bench.toml";
    std::ofstream(profile) << "[[instrument]]\nmodel = \"KPX-630\"\nserial = \"A1B2C3D4\"\nroles = [3, 2]\n";
    const std::vector<std::string> environment = {"KPX_SIMULATOR=" + profile, kVirtualTime, state.Variable(),
                                                  "XDG_STATE_HOME=" + state.Path() + "/history"};
    {
        RunningProgram update({"update", "--modules", "MC", "--yes", "--json"}, environment);
        ASSERT_TRUE(update.ReadUntil("Writing image body")) << update.Err();
        update.HoldStdout();
        ASSERT_TRUE(state.WaitForUnfinishedRange("A1B2C3D4")) << update.Err();
        update.Signal(SIGKILL);
        update.ReadToEnd();
    }

    const ProgramRun plan = RunKpxupdate({"plan", "--json"}, environment);
    ASSERT_EQ(plan.exitStatus, 0) << plan.err;
    std::vector<int> checked;
    for (const auto& role : plan.JsonLinesOfType("role"))
        if (role.value("checked", false)) checked.push_back(role.value("code", 0));
    EXPECT_EQ(checked, (std::vector<int>{3, 2})) << plan.out;
    bool said = false;
    for (const auto& warning : plan.JsonLinesOfType("warning"))
        said = said || warning.value("text", "").find("the roles 3,2 are those") != std::string::npos;
    EXPECT_TRUE(said) << plan.out << plan.err;

    const ProgramRun update = RunKpxupdate({"update", "--yes", "--json"}, environment);
    EXPECT_EQ(update.exitStatus, 0) << update.out << update.err;
    const auto results = update.JsonLinesOfType("result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["rolesBefore"], nlohmann::json({3, 2}));
    EXPECT_EQ(results[0]["rolesAfter"], nlohmann::json({3, 2}));
}

TEST(KpxupdateInterruption, AReaderThatGoesAwayNeverStopsTheUpdate) {
    struct Case {
        const char* name;
        bool closeStderr;
    };
    for (const Case& c : {Case{"| head -n 3", false}, Case{"stdout and stderr closed", true}}) {
        SCOPED_TRACE(c.name);
        StateFolder state;
        RunningProgram update({"update", "--yes"}, {kOne630, kVirtualTime, state.Variable()});
        ASSERT_TRUE(update.ReadLines(3)) << update.Err();
        update.CloseStdout();
        if (c.closeStderr) update.CloseStderr();
        const ProgramRun run = update.ReadToEnd();
        EXPECT_EQ(run.exitStatus, 0) << "the status still tells the outcome\n" << run.err;
        EXPECT_EQ(state.UnfinishedRanges("A1B2C3D4"), 0u);
        EXPECT_EQ(state.Comments(kOne630, "A1B2C3D4"), kAllNew);
    }
}

TEST(KpxupdateInterruption, AnInterruptedUpdateAllStopsEveryChildAndStillSummarises) {
    StateFolder state;
    RunningProgram fleet({"update", "--all", "--yes", "--json"}, {kTwo630, kVirtualTime, state.Variable()});
    ASSERT_TRUE(fleet.ReadUntil("Part UX")) << fleet.Err();
    fleet.HoldStdout();
    fleet.Signal(SIGINT);
    ASSERT_TRUE(fleet.ReadUntil("half-programmed", true)) << fleet.Err();
    const ProgramRun run = fleet.ReadToEnd();
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    const auto summary = run.JsonLinesOfType("summary");
    ASSERT_EQ(summary.size(), 2u) << run.out;
    int stopped = 0;
    for (const auto& row : summary) {
        const std::string outcome = row.value("outcome", "");
        // A child already in its last module finishes it: nothing is left to stop.
        EXPECT_TRUE(outcome == std::string("FAILURE: ") + kStopLine || outcome == "SUCCESS") << outcome;
        stopped += outcome != "SUCCESS";
    }
    EXPECT_GE(stopped, 1);
    for (const char* serial : {"A1B2C3D4", "C3D4E5F6"}) EXPECT_EQ(state.UnfinishedRanges(serial), 0u) << serial;
}

TEST(KpxupdateInterruption, ChildrenOfAKilledUpdateAllFinishTheirJobs) {
    // Children whose parent dies come to this process, which can then wait
    // for them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    StateFolder state;
    {
        RunningProgram fleet({"update", "--all", "--yes", "--json"}, {kTwo630, kVirtualTime, state.Variable()});
        ASSERT_TRUE(fleet.ReadUntil("Part UX")) << fleet.Err();
        fleet.Signal(SIGKILL);
        fleet.ReadToEnd();
    }
    int children = 0;
    int status = 0;
    while (waitpid(-1, &status, 0) > 0) {
        ++children;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a job that completed";
    }
    EXPECT_EQ(children, 2);
    for (const char* serial : {"A1B2C3D4", "C3D4E5F6"}) {
        EXPECT_EQ(state.UnfinishedRanges(serial), 0u) << serial;
        EXPECT_EQ(state.Comments(kTwo630, serial), kAllNew) << serial;
    }
}

// Counts the occurrences of a text.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST(KpxupdateInterruption, UpdateAllOnATerminalAsksOnceAndPassesOnEachPowerCycle) {
    const std::vector<std::string> environment = {kTwo630, kVirtualTime};
    // Yes to BF once, then Enter for each of the six power cycles as it is
    // asked (what is typed ahead of a power-cycle question is thrown away).
    const std::vector<TypedWhenShown> enter(6, TypedWhenShown{"Press Enter when done.", "\n"});
    const ProgramRun confirmed = RunKpxupdateOnTerminal({"update", "--all"}, environment, "y\n", enter);
    EXPECT_EQ(confirmed.exitStatus, 0) << confirmed.out;
    const std::string& out = confirmed.out;
    EXPECT_NE(out.find("[KPX-630 [A1B2C3D4]] [x]  BF"), std::string::npos) << "the plans first\n" << out;
    EXPECT_NE(out.find("[KPX-630 [C3D4E5F6]] [x]  BF"), std::string::npos) << out;
    EXPECT_EQ(Count(out, "[y/n]"), 1u) << out;
    EXPECT_NE(out.find("(one answer for KPX-630 [A1B2C3D4], KPX-630 [C3D4E5F6])"), std::string::npos) << out;
    // Each question names the port the operator sees on the bench.
    for (const auto& [label, port] : {std::pair{"KPX-630 [A1B2C3D4]", "1-1"}, std::pair{"KPX-630 [C3D4E5F6]", "1-2"}}) {
        const std::string ask = std::string("[") + label + ", port " + port + "] Press Enter when done.";
        EXPECT_EQ(Count(out, ask), 3u) << label << "\n" << out;
        EXPECT_NE(out.find(std::string("[") + label + "] - Power OFF the device."), std::string::npos) << label;
    }
    EXPECT_EQ(Count(out, "  SUCCESS"), 2u) << out;

    // No: neither instrument is touched, and the summary says why.
    const ProgramRun declined = RunKpxupdateOnTerminal({"update", "--all"}, environment, "n\n");
    EXPECT_EQ(declined.exitStatus, 1) << declined.out;
    EXPECT_EQ(declined.out.find("Part "), std::string::npos) << declined.out;
    EXPECT_EQ(Count(declined.out, "not updated: the update of BF was not confirmed"), 2u) << declined.out;
}

}  // namespace
