// The update history as a site collects it while operators work: an update
// collected while it runs shows as running and comes again, finished, with
// the next collection; one killed in the middle of a module shows what its
// modules' flash holds, as the next plan finds it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/program_run.h"
#include "support/scratch_folder.h"

namespace {

std::vector<std::string> OwnBench(const ScratchFolder& folder) {
    return {kOne630, kVirtualTime, "KPX_SIM_STATE=" + folder / "state", "KPX_STATE_DIR=" + folder / "history",
            "KPX_LOCK_DIR=" + folder / "locks"};
}

// Reads until MC's own write has begun, not UX's earlier one: the output is
// searched from its start.
bool ReadUntilTheMainPackageIsWritten(RunningProgram& update) {
    if (!update.ReadUntil("Part MC")) return false;
    const size_t part = update.Out().find("Part MC");
    while (update.Out().find("Writing image body", part) == std::string::npos)
        if (!update.ReadLines(static_cast<size_t>(std::count(update.Out().begin(), update.Out().end(), '\n')) + 1))
            return false;
    return true;
}

// A collection: the records, and the cursor the output ended with.
struct Collection {
    std::vector<nlohmann::json> records;
    std::string cursor;
};

Collection Collect(const std::vector<std::string>& bench, const std::string& since = "") {
    std::vector<std::string> args = {"history", "--json"};
    if (!since.empty()) args.insert(args.end(), {"--since", since});
    const ProgramRun run = RunKpxupdate(args, bench);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::vector<nlohmann::json> lines = run.JsonLines();
    Collection collection;
    if (lines.empty() || lines.back().value("type", "") != "cursor") {
        ADD_FAILURE() << "no cursor on the last line:\n" << run.out;
        return collection;
    }
    collection.cursor = lines.back().value("cursor", "");
    collection.records = run.JsonLinesOfType("result");
    return collection;
}

// A module's state in a record.
std::string StateOf(const nlohmann::json& record, const std::string& module) {
    for (const auto& item : record["modules"])
        if (item.value("module", "") == module) return item.value("state", "");
    return "";
}

TEST(HistoryCollection, AnUpdateCollectedWhileItRunsArrivesAgainFinishedExactlyOnce) {
    ScratchFolder folder;
    const std::vector<std::string> bench = OwnBench(folder);
    const Collection before = Collect(bench);
    EXPECT_TRUE(before.records.empty());

    RunningProgram update({"update", "--yes", "--json"}, bench);
    // Held in the middle of the main package's body: the program waits on
    // its output, its lock held.
    ASSERT_TRUE(ReadUntilTheMainPackageIsWritten(update)) << update.Err();
    update.HoldStdout();
    const Collection during = Collect(bench, before.cursor);
    ASSERT_EQ(during.records.size(), 1u);
    const nlohmann::json running = during.records[0];
    EXPECT_EQ(running["outcome"], "running");
    EXPECT_EQ(running["finished"], false);
    EXPECT_EQ(StateOf(running, "UX"), "running") << running.dump();
    EXPECT_NE(StateOf(running, "MC"), "not-started") << running.dump();
    const ProgramRun text = RunKpxupdate({"history"}, bench);
    EXPECT_NE(text.out.find("running"), std::string::npos) << text.out;

    const ProgramRun ended = update.ReadToEnd();
    ASSERT_EQ(ended.exitStatus, 0) << ended.err;
    const Collection after = Collect(bench, during.cursor);
    ASSERT_EQ(after.records.size(), 1u) << "the success, once";
    EXPECT_EQ(after.records[0]["historyId"], running["historyId"]);
    EXPECT_EQ(after.records[0]["outcome"], "success");
    EXPECT_EQ(after.records[0]["finished"], true);
    EXPECT_TRUE(Collect(bench, after.cursor).records.empty()) << "nothing more";

    // A collector that kept an update's id, as before the cursor.
    const Collection byId = Collect(bench, running["historyId"]);
    EXPECT_TRUE(byId.records.empty());
}

TEST(HistoryCollection, AnUpdateKilledInTheMiddleOfAModuleSaysWhatTheFlashHolds) {
    ScratchFolder folder;
    const std::vector<std::string> bench = OwnBench(folder);
    {
        RunningProgram update({"update", "--yes", "--json"}, bench);
        ASSERT_TRUE(ReadUntilTheMainPackageIsWritten(update)) << update.Err();
        update.HoldStdout();
        update.Signal(SIGKILL);
        update.ReadToEnd();
    }
    const Collection history = Collect(bench);
    ASSERT_EQ(history.records.size(), 1u);
    const nlohmann::json killed = history.records[0];
    EXPECT_EQ(killed["outcome"], "unfinished");
    EXPECT_EQ(killed["finished"], false);
    const ProgramRun text = RunKpxupdate({"history"}, bench);
    EXPECT_NE(text.out.find("did not finish"), std::string::npos) << text.out;

    // The plan of the instrument as the next run finds it, module by module,
    // against the history's account.
    const ProgramRun plan = RunKpxupdate({"plan", "--json"}, bench);
    ASSERT_EQ(plan.exitStatus, 0) << plan.err;
    const auto rows = plan.JsonLinesOfType("module");
    ASSERT_FALSE(rows.empty()) << plan.out;
    for (const auto& row : rows) {
        const std::string module = row.value("module", "");
        const std::string comment = row.value("comment", "");
        const std::string state = StateOf(killed, module == "Main" ? "MC" : module);
        SCOPED_TRACE(module + ": plan \"" + comment + "\", history " + state);
        if (comment == "No update needed") {
            EXPECT_TRUE(state == "running" || state == "written" || state == "awaiting-power-cycle");
        } else {
            EXPECT_TRUE(state == "erased" || state == "partly-written") << "something was sent to it";
        }
    }
    EXPECT_NE(plan.err.find("did not finish"), std::string::npos) << "the plan warns: " << plan.err;
}

}  // namespace
