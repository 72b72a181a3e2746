// The result record as scripts and orchestrators read it: every road of an
// update ends in one record the schema file holds, update --all's exit
// status tells whether every instrument was updated, and the history that
// many processes append to at once stays whole and can be collected piece
// by piece.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/json_schema_check.h"
#include "cli/program_run.h"
#include "devicelink/auto_lock.h"
#include "support/scratch_folder.h"

namespace {

const nlohmann::json& ResultSchema() {
    static const nlohmann::json schema = LoadSchema("result-record.schema.json");
    return schema;
}

// Every result line of the run holds the schema; their outcomes in order.
std::vector<std::string> CheckedOutcomes(const ProgramRun& run) {
    std::vector<std::string> outcomes;
    for (const auto& record : run.JsonLinesOfType("result")) {
        for (const std::string& fault : SchemaViolations(record, ResultSchema())) ADD_FAILURE() << fault;
        outcomes.push_back(record.value("outcome", ""));
    }
    return outcomes;
}

// A bench of its own: instruments, their flash between runs, its history
// and its locks.
std::vector<std::string> OwnBench(const ScratchFolder& folder, const std::string& instruments) {
    return {"KPX_SIMULATOR=" + instruments, kVirtualTime, "KPX_SIM_STATE=" + folder / "state",
            "KPX_STATE_DIR=" + folder / "history", "KPX_LOCK_DIR=" + folder / "locks"};
}

// This account's journal in the bench's history folder.
std::vector<std::string> JournalLines(const ScratchFolder& folder) {
    std::ifstream in(folder / ("history/history-" + std::to_string(geteuid()) + ".jsonl"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(ResultRecord, TheSchemaFileSaysOnlyWhatTheCheckChecksAndTheCheckCatchesABrokenRecord) {
    ASSERT_FALSE(ResultSchema().is_discarded());
    EXPECT_EQ(UnknownSchemaKeywords(ResultSchema()), std::vector<std::string>());
    const nlohmann::json good = nlohmann::json::parse(R"({"type":"result","schema":1,"serial":"A1B2C3D4",
        "model":"KPX-630","port":"1-4.2","label":"KPX-630 [A1B2C3D4]","outcome":"success","error":"",
        "changed":true,"modules":[{"module":"UX","checked":true,"planned":"2.3.0","before":"2.2.0",
        "after":"2.3.0","state":"running"}],"rolesBefore":[4],"rolesAfter":[4],"historyId":"h-1","seconds":3.5})");
    EXPECT_EQ(SchemaViolations(good, ResultSchema()), std::vector<std::string>());
    struct Break {
        const char* pointer;
        nlohmann::json value;  // null: the field removed
    };
    const Break kBreaks[] = {
        {"/outcome", "SUCCESS"},
        {"/schema", 2},
        {"/serial", nullptr},
        {"/changed", "yes"},
        {"/modules/0/state", "done"},
        {"/modules/0/after", nullptr},
        {"/rolesAfter/0", -1},
        {"/seconds", "3.5"},
        {"/surprise", 1},
    };
    for (const Break& broken : kBreaks) {
        nlohmann::json record = good;
        const nlohmann::json::json_pointer at(broken.pointer);
        if (broken.value.is_null())
            record[at.parent_pointer()].erase(at.back());
        else
            record[at] = broken.value;
        EXPECT_FALSE(SchemaViolations(record, ResultSchema()).empty()) << broken.pointer;
    }
}

// An update, the same again, a failure, a refusal, and the history: each is
// one record of the same shape, and the journal's end lines are the same
// records.
TEST(ResultRecordProgram, EveryRoadEndsInOneRecordOfTheSchema) {
    ScratchFolder folder;
    const std::vector<std::string> bench = OwnBench(folder, "KPX-630@A1B2C3D4");
    const ProgramRun first = RunKpxupdate({"update", "--yes", "--json"}, bench);
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(CheckedOutcomes(first), std::vector<std::string>{"success"});
    const nlohmann::json record = first.JsonLinesOfType("result").at(0);
    EXPECT_EQ(record["serial"], "A1B2C3D4");
    EXPECT_EQ(record["model"], "KPX-630");
    EXPECT_TRUE(record["changed"]);
    EXPECT_NE(record["historyId"], "");
    EXPECT_EQ(PlannedModules(record), nlohmann::json({"UX", "UF", "BF", "MC"}));

    const ProgramRun again = RunKpxupdate({"update", "--yes", "--json"}, bench);
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(CheckedOutcomes(again), std::vector<std::string>{"up-to-date"});
    EXPECT_FALSE(again.JsonLinesOfType("result").at(0)["changed"]);
    EXPECT_EQ(again.JsonLinesOfType("result").at(0)["rolesBefore"], again.JsonLinesOfType("result").at(0)["rolesAfter"])
        << "nothing was written, the roles included";

    const ProgramRun refused = RunKpxupdate({"update", "--yes", "--json", "--modules", "UX,PD"}, bench);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(CheckedOutcomes(refused), std::vector<std::string>{"failure"});
    EXPECT_NE(refused.JsonLinesOfType("result").at(0)["error"], "");

    ScratchFolder faultyFolder;
    const std::string profile = faultyFolder / "faulty.toml";
    std::ofstream(profile) << kFaulty630Profile;
    const ProgramRun failed = RunKpxupdate({"update", "--yes", "--json"}, OwnBench(faultyFolder, profile));
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_EQ(CheckedOutcomes(failed), std::vector<std::string>{"failure"});
    EXPECT_EQ(failed.JsonLinesOfType("result").at(0)["error"], "*** Image upload failed.");
    EXPECT_TRUE(failed.JsonLinesOfType("result").at(0)["changed"]) << "UX was erased before the fault";

    // The history prints the same records, with where and when they ran.
    const ProgramRun history = RunKpxupdate({"history", "--json"}, bench);
    EXPECT_EQ(history.exitStatus, 0) << history.err;
    EXPECT_EQ(CheckedOutcomes(history), std::vector<std::string>{"success"}) << "an update that wrote nothing is "
                                                                                "not one";
    EXPECT_EQ(history.JsonLinesOfType("result").at(0)["historyId"], record["historyId"]);
    // An end as the job ends, and again once the instrument was read.
    size_t ends = 0;
    for (const std::string& line : JournalLines(folder)) {
        const nlohmann::json journal = nlohmann::json::parse(line);
        if (journal.value("record", "") != "end") continue;
        ++ends;
        for (const std::string& fault : SchemaViolations(journal, ResultSchema())) ADD_FAILURE() << fault;
    }
    EXPECT_EQ(ends, 2u);
}

// An orchestrator takes a zero exit for "every instrument is updated": an
// instrument held, absent or missing from the count never reads as done.
TEST(ResultRecordProgram, UpdateOfSeveralFailsUnlessEveryInstrumentWasUpdated) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool holdSecond;
        int exitStatus;
        std::vector<std::string> outcomes;
        const char* said;  // on stderr; empty: nothing in particular
    };
    const Case kCases[] = {
        {"all there", {"--all", "--expect", "2"}, false, 0, {"success", "success"}, ""},
        {"fewer than expected",
         {"--all", "--expect", "3"},
         false,
         3,
         {"success", "success"},
         "expected 3 instruments, found 2"},
        {"one held", {"--all"}, true, 3, {"success", "passed-over"}, ""},
        {"one named and absent", {"--device", "A1B2C3D4", "--device", "D4E5F6A7"}, false, 3, {"success", "absent"}, ""},
        {"named, all there", {"--device", "A1B2C3D4", "--device", "B2C3D4E5"}, false, 0, {"success", "success"}, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        std::vector<std::string> environment = OwnBench(folder, "KPX-630@A1B2C3D4,KPX-655@B2C3D4E5");
        std::filesystem::create_directories(folder / "locks");
        std::filesystem::permissions(folder / "locks", std::filesystem::perms::owner_all);
        std::vector<std::string> args = {"update", "--yes", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::optional<CAutoLock> held;
        if (c.holdSecond) {
            setenv("KPX_LOCK_DIR", (folder / "locks").c_str(), 1);
            held.emplace("B2C3D4E5");
            unsetenv("KPX_LOCK_DIR");
            ASSERT_TRUE(held->Held());
        }
        const ProgramRun run = RunKpxupdate(args, environment);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
        EXPECT_EQ(CheckedOutcomes(run), c.outcomes) << run.out;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        const auto total = run.JsonLinesOfType("total");
        ASSERT_EQ(total.size(), 1u);
        EXPECT_EQ(total[0]["instruments"], 2);
    }
    // --expect counts what a fleet finds; one instrument alone has no count.
    const ProgramRun lone = RunKpxupdate({"update", "--expect", "1", "--yes"}, {kOne630, kVirtualTime});
    EXPECT_EQ(lone.exitStatus, 2);
}

// Sixteen processes end their updates into one journal at the same time:
// every line is whole, and every update has its start and its end.
TEST(ResultRecordProgram, SixteenUpdatesAtOnceAppendWholeRecordsToOneHistory) {
    ScratchFolder folder;
    std::string instruments;
    std::set<std::string> serials;
    for (int i = 0; i < 16; ++i) {
        const std::string serial = "C00000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        instruments += (instruments.empty() ? "" : ",") + std::string("KPX-630@") + serial;
        serials.insert(serial);
    }
    const std::vector<std::string> bench = OwnBench(folder, instruments);
    const ProgramRun run =
        RunKpxupdate({"update", "--all", "--yes", "--json", "--modules", "MC", "--expect", "16"}, bench);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(CheckedOutcomes(run), std::vector<std::string>(16, "success"));

    // Each update: its start, its module's states as the job went, an end
    // as the job ended and one after the instrument was read.
    std::map<std::string, std::pair<int, int>> records;  // id -> starts, ends
    std::map<std::string, std::vector<std::string>> states;  // id -> MC's states in order
    std::set<std::string> ended;
    const std::vector<std::string> lines = JournalLines(folder);
    for (const std::string& line : lines) {
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(record.is_discarded()) << line;
        const std::string kind = record.value("record", "");
        if (kind == "state") {
            if (record.value("module", "") == "MC") states[record.value("id", "")].push_back(record.value("state", ""));
            continue;
        }
        auto& [starts, ends] = records[record.value("id", "")];
        ++(kind == "start" ? starts : ends);
        if (kind == "end") ended.insert(record.value("serial", ""));
    }
    EXPECT_EQ(records.size(), 16u);
    for (const auto& [id, count] : records) {
        EXPECT_EQ(count, std::make_pair(1, 2)) << id;
        // Never back to "not-started" once something was sent.
        const std::vector<std::string>& mc = states[id];
        ASSERT_GE(mc.size(), 3u) << id;
        EXPECT_EQ(mc.front(), "erased") << id;
        EXPECT_EQ(mc[1], "partly-written") << id;
        EXPECT_EQ(mc.back(), "written") << id;
        EXPECT_EQ(std::count(mc.begin(), mc.end(), "not-started"), 0) << id;
    }
    EXPECT_EQ(ended, serials);
}

// A collector reads the history piece by piece: after the last update it
// has seen, only what came since.
TEST(ResultRecordProgram, HistorySinceGivesOnlyTheUpdatesAfterTheOneSeen) {
    ScratchFolder folder;
    const std::vector<std::string> bench = OwnBench(folder, "KPX-630@A1B2C3D4,KPX-630@C3D4E5F6");
    ASSERT_EQ(RunKpxupdate({"update", "--device", "A1B2C3D4", "--modules", "MC", "--yes"}, bench).exitStatus, 0);
    const ProgramRun all = RunKpxupdate({"history", "--json"}, bench);
    ASSERT_EQ(all.JsonLinesOfType("result").size(), 1u) << all.out;
    const std::string seen = all.JsonLinesOfType("result")[0]["historyId"];

    const ProgramRun nothing = RunKpxupdate({"history", "--json", "--since", seen}, bench);
    EXPECT_EQ(nothing.exitStatus, 0);
    EXPECT_TRUE(nothing.JsonLinesOfType("result").empty()) << nothing.out;

    ASSERT_EQ(RunKpxupdate({"update", "--device", "C3D4E5F6", "--modules", "MC", "--yes"}, bench).exitStatus, 0);
    const ProgramRun newer = RunKpxupdate({"history", "--json", "--since", seen}, bench);
    const auto records = newer.JsonLinesOfType("result");
    ASSERT_EQ(records.size(), 1u) << newer.out;
    EXPECT_EQ(records[0]["serial"], "C3D4E5F6");

    // An id the history does not hold: everything, and a warning.
    const ProgramRun unknown = RunKpxupdate({"history", "--json", "--since", "nowhere-1-1"}, bench);
    EXPECT_EQ(unknown.JsonLinesOfType("result").size(), 2u);
    EXPECT_NE(unknown.err.find("no update with the id nowhere-1-1"), std::string::npos) << unknown.err;
}

TEST(ResultRecordProgram, PlanAllShowsEveryInstrumentsPlanAndPassesOverAHeldOne) {
    ScratchFolder folder;
    const std::vector<std::string> bench = OwnBench(folder, "KPX-630@A1B2C3D4,KPX-655@B2C3D4E5");
    const ProgramRun plan = RunKpxupdate({"plan", "--all", "--json"}, bench);
    EXPECT_EQ(plan.exitStatus, 0) << plan.err;
    const auto devices = plan.JsonLinesOfType("device");
    ASSERT_EQ(devices.size(), 2u) << plan.out;
    EXPECT_EQ(devices[0]["serial"], "A1B2C3D4");
    EXPECT_EQ(devices[1]["serial"], "B2C3D4E5");
    EXPECT_EQ(plan.JsonLinesOfType("module").size(), 4u + 5u) << "the 630's four modules, the 655's five";

    std::filesystem::create_directories(folder / "locks");
    std::filesystem::permissions(folder / "locks", std::filesystem::perms::owner_all);
    setenv("KPX_LOCK_DIR", (folder / "locks").c_str(), 1);
    CAutoLock held("B2C3D4E5");
    unsetenv("KPX_LOCK_DIR");
    const ProgramRun text = RunKpxupdate({"plan", "--all"}, bench);
    EXPECT_EQ(text.exitStatus, 3) << text.err;
    EXPECT_NE(text.out.find("== KPX-630 [A1B2C3D4]\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("not read: another program holds it"), std::string::npos) << text.out;
}
