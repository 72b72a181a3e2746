// The result record as a site collects it, on the roads where it used to
// part from the instrument: a start the device took but echoed wrongly, a
// refused start, an instrument found but not opened (alone and in update
// --all), and a run refused once the plan was read.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/json_schema_check.h"
#include "cli/program_run.h"
#include "support/scratch_folder.h"

namespace account_program {

const nlohmann::json& ResultSchema() {
    static const nlohmann::json schema = LoadSchema("result-record.schema.json");
    return schema;
}

// The one result line of a run, checked against the schema.
nlohmann::json OnlyResult(const ProgramRun& run) {
    const std::vector<nlohmann::json> results = run.JsonLinesOfType("result");
    EXPECT_EQ(results.size(), 1u) << run.out;
    if (results.empty()) return nlohmann::json::object();
    for (const std::string& fault : SchemaViolations(results[0], ResultSchema())) ADD_FAILURE() << fault;
    return results[0];
}

std::string Profile(const ScratchFolder& folder, const std::string& faults) {
    const std::string path = folder / "bench.toml";
    std::ofstream(path) << "[[instrument]]\nmodel = \"KPX-630\"\nserial = \"A1B2C3D4\"\nport = \"1-4.2\"\n"
                           "[instrument.faults]\n"
                        << faults << "\n";
    return path;
}

std::vector<std::string> Bench(const ScratchFolder& folder, const std::string& simulator) {
    return {"KPX_SIMULATOR=" + simulator, kVirtualTime, "KPX_STATE_DIR=" + folder / "history",
            "KPX_LOCK_DIR=" + folder / "locks"};
}

// UX is the job's first module: whatever its start did is all the job did.
TEST(AccountProgram, TheFirstModulesStartIsCountedAsTheDeviceTookIt) {
    struct Case {
        const char* name;
        const char* faults;
        const char* uxState;
        bool changed;
    };
    const Case kCases[] = {
        {"taken, echoed wrongly", "echo_mismatch = true", "erased", true},
        {"left unanswered by old firmware", "isp_sts_write_refused = true", "not-started", false},
        {"refused with an error code", "error = { at = \"start\", code = 1 }", "not-started", false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const ProgramRun run = RunKpxupdate({"update", "--yes", "--json"}, Bench(folder, Profile(folder, c.faults)));
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        const nlohmann::json record = OnlyResult(run);
        EXPECT_EQ(record["outcome"], "failure");
        EXPECT_EQ(record["error"], "*** Image upload failed.");
        EXPECT_EQ(record["changed"], c.changed);
        ASSERT_EQ(record["modules"].size(), 4u);
        EXPECT_EQ(record["modules"][0]["module"], "UX");
        EXPECT_EQ(record["modules"][0]["state"], c.uxState);
        for (size_t later = 1; later < 4; ++later) EXPECT_EQ(record["modules"][later]["state"], "not-started");
    }
}

// Every transfer fails from the start: the instrument is listed, but cannot
// be opened. Its record still says which instrument it was.
TEST(AccountProgram, AnInstrumentThatCannotBeOpenedIsNamedInItsRecord) {
    ScratchFolder folder;
    const std::vector<std::string> bench =
        Bench(folder, Profile(folder, "fail_transfers = { after_requests = 0, for_ms = 600000 }"));
    const std::vector<std::vector<std::string>> kRuns = {{"update", "--yes", "--json"},
                                                         {"update", "--all", "--yes", "--json"}};
    for (const std::vector<std::string>& args : kRuns) {
        SCOPED_TRACE(args[1]);
        const ProgramRun run = RunKpxupdate(args, bench);
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        const nlohmann::json record = OnlyResult(run);
        EXPECT_EQ(record["outcome"], "failure");
        EXPECT_EQ(record["error"], "Failed to open KPX-630 [A1B2C3D4]");
        EXPECT_EQ(record["serial"], "A1B2C3D4");
        EXPECT_EQ(record["model"], "KPX-630");
        EXPECT_EQ(record["port"], "1-4.2");
        EXPECT_EQ(record["label"], "KPX-630 [A1B2C3D4]");
        EXPECT_FALSE(record["changed"]);
    }
}

// Without a terminal or --yes a series-7 job, which needs a power cycle, is
// refused after the plan was read: the record holds the plan's row.
TEST(AccountProgram, ARunRefusedAfterThePlanKeepsEveryRowOfIt) {
    ScratchFolder folder;
    const ProgramRun run = RunKpxupdate({"update", "--json"}, Bench(folder, "KPX-710@B1B2C3D4"));
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    const nlohmann::json record = OnlyResult(run);
    EXPECT_EQ(record["outcome"], "failure");
    EXPECT_FALSE(record["changed"]);
    ASSERT_EQ(record["modules"].size(), 1u) << record.dump();
    const nlohmann::json& main = record["modules"][0];
    EXPECT_EQ(main["module"], "Main");
    EXPECT_EQ(main["state"], "not-started");
    EXPECT_EQ(main["before"], "0.2.5/1.9.34");
    EXPECT_EQ(main["planned"], "0.2.6/1.9.36");
    EXPECT_TRUE(main["checked"]);
}

}  // namespace account_program
