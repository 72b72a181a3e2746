// kpxupdate on a production bench: power cycles done by the bench's own
// command, instruments chosen by the port they sit in, the history of every
// update, and the rough edges a new operator meets first.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/program_run.h"
#include "sim/sim_power_request.h"
#include "support/scratch_folder.h"

namespace {

const std::string kPowerSwitch = KPXSIM_POWER_PROGRAM;

// A bench of KPX-630s in the ports 1-4.1, 1-4.2..., serials B0000001...,
// that take up new firmware only when their power is cycled; the state
// folder lets the power switch reach them.
std::vector<std::string> Bench(const ScratchFolder& folder, int instruments) {
    std::ostringstream profile;
    for (int i = 1; i <= instruments; ++i) {
        profile << "[[instrument]]\nmodel = \"KPX-630\"\nserial = \"B000000" << i << "\"\nport = \"1-4." << i
                << "\"\nreboot_on_power_cycle_only = true\n";
    }
    const std::string path = folder / "bench.toml";
    std::ofstream(path) << profile.str();
    return {"KPX_SIMULATOR=" + path, kVirtualTime, "KPX_SIM_STATE=" + folder / "state",
            "XDG_STATE_HOME=" + folder / "history"};
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string BenchFileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

TEST(KpxupdateBench, ThePowerCycleCommandCyclesEveryInstrumentOfTheBench) {
    ScratchFolder folder;
    const ProgramRun run =
        RunKpxupdate({"update", "--all", "--yes", "--json", "--power-cycle-command", kPowerSwitch}, Bench(folder, 4));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const auto summary = run.JsonLinesOfType("summary");
    ASSERT_EQ(summary.size(), 4u);
    for (const auto& line : summary) EXPECT_EQ(line["outcome"], "SUCCESS") << line.dump();
    // What each instrument runs after the job: the new versions.
    const auto reports = run.JsonLinesOfType("report");
    ASSERT_EQ(reports.size(), 4u);
    for (const auto& report : reports) {
        const std::string text = report.value("text", "");
        for (const char* module : {"UX 2.3.0 [No update needed]", "UF 1.3.4 [No update needed]",
                                   "BF 1.1.3/1.4.3 [No update needed]", "MC 0.21.106 [No update needed]"})
            EXPECT_NE(text.find(module), std::string::npos) << text;
    }
    const auto total = run.JsonLinesOfType("total");
    ASSERT_EQ(total.size(), 1u);
    EXPECT_EQ(total[0]["updated"], 4);
    EXPECT_EQ(total[0]["failed"], 0);
    EXPECT_TRUE(run.JsonLinesOfType("warning").empty());
}

// A power-cycle command that says it cycled the instrument proves nothing:
// one that does nothing, and a switch that acts only after the job's pause,
// both leave the instrument running its old UX when the job looks, and the
// job writes nothing more.
TEST(KpxupdateBench, APowerCycleThatDidNotHappenStopsTheJobBeforeTheNextModule) {
    struct Case {
        const char* name;
        std::string command;
    };
    const Case kCases[] = {
        {"a command that exits 0 and cycles nothing", "true"},
        {"a switch that acts after the pause",
         "(sleep 1; '" + kPowerSwitch + "') </dev/null >/dev/null 2>&1 &"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const ProgramRun run = RunKpxupdate({"update", "--yes", "--json", "--power-cycle-command", c.command},
                                            Bench(folder, 1));
        EXPECT_EQ(run.exitStatus, 1) << run.out << run.err;
        EXPECT_EQ(Occurrences(run.out, "Part UF"), 0u) << run.out;
        const auto results = run.JsonLinesOfType("result");
        ASSERT_EQ(results.size(), 1u) << run.out;
        EXPECT_EQ(CompletionLine(results[0]),
                  "FAILURE: *** Fatal error: after the power cycle UX still runs 2.2.0, not the 2.3.0 just written. "
                  "Power the device off and on, then run the update again.");
        EXPECT_EQ(DoneModules(results[0]), nlohmann::json::array());
        EXPECT_EQ(results[0]["modules"][0]["state"], "awaiting-power-cycle");
        EXPECT_EQ(results[0]["modules"][1]["state"], "not-started");
        // The late switch acts on the scratch folder before it goes.
        if (c.command != "true") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    }
}

TEST(KpxupdateBench, WithoutACommandYesSaysNothingWasPowerCycledAndTheReportShowsIt) {
    ScratchFolder folder;
    const ProgramRun run = RunKpxupdate({"update", "--all", "--yes"}, Bench(folder, 4));
    EXPECT_EQ(run.exitStatus, 1) << run.out;
    // One power cycle per instrument, after UX, confirmed and said to have
    // cycled nothing: the job sees UX still running its old version and
    // writes nothing more.
    EXPECT_EQ(Occurrences(run.out, "but nothing was power-cycled"), 4u) << run.out;
    EXPECT_EQ(Occurrences(run.out, "Part UF"), 0u) << run.out;
    for (int i = 1; i <= 4; ++i) {
        const std::string label = "[KPX-630 [B000000" + std::to_string(i) + "]] ";
        EXPECT_NE(run.out.find(label + "UX 2.3.0 [2.2.0]"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(label + "BF 1.1.3/1.4.3 [1.1.2/1.4.2]"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(label + "FAILURE: *** Fatal error: after the power cycle UX still runs 2.2.0, not "
                                       "the 2.3.0 just written."),
                  std::string::npos)
            << run.out;
    }
    EXPECT_NE(run.out.find("0 of 4 updated, 4 failed"), std::string::npos) << run.out;
}

TEST(KpxupdateBench, TheCommandGetsTheInstrumentInItsEnvironmentAndItsFailureStopsTheJob) {
    ScratchFolder folder;
    const std::string seen = folder / "seen.txt";
    // The variables only, never the command text: a shell would run what a
    // label held.
    const std::string command =
        "printf '%s|%s|%s\\n' \"$KPX_LABEL\" \"$KPX_SERIAL\" \"$KPX_PORT\" >> '" + seen + "'; echo to-stdout; exit 3";
    const ProgramRun run = RunKpxupdate(
        {"update", "--port", "1-4.3", "--yes", "--json", "--power-cycle-command", command}, Bench(folder, 3));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(BenchFileText(seen), "KPX-630 [B0000003]|B0000003|1-4.3\n") << "once: the job stops at the first";
    // The command's output stays off the JSON lines.
    EXPECT_EQ(run.out.find("to-stdout"), std::string::npos);
    const auto result = run.JsonLinesOfType("result");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(CompletionLine(result[0]), "FAILURE: *** Fatal error: the device was not power-cycled.");
    // UX is written but not running: not done, as after a power cycle the
    // instrument did not come back from.
    EXPECT_EQ(DoneModules(result[0]), nlohmann::json::array());
    const auto errors = run.JsonLinesOfType("error");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].value("text", "").find("the power-cycle command exited with status 3"), std::string::npos)
        << errors[0].dump();

    // A command that hangs is stopped at its time-out, with what it started.
    const ProgramRun hung = RunKpxupdate({"update", "--port", "1-4.1", "--yes", "--power-cycle-command",
                                          "sleep 60 & wait", "--power-cycle-timeout", "1"},
                                         Bench(folder, 3));
    EXPECT_EQ(hung.exitStatus, 1);
    EXPECT_NE(hung.err.find("the power-cycle command did not end within 1 s"), std::string::npos) << hung.err;
    EXPECT_NE(hung.out.find("FAILURE: *** Fatal error: the device was not power-cycled."), std::string::npos)
        << hung.out;
}

TEST(KpxupdateBench, APortChoosesTheInstrumentThatSitsThere) {
    ScratchFolder folder;
    const std::vector<std::string> bench = Bench(folder, 3);
    const ProgramRun list = RunKpxupdate({"list", "--json"}, bench);
    ASSERT_EQ(list.exitStatus, 0) << list.err;
    const auto devices = list.JsonLinesOfType("device");
    ASSERT_EQ(devices.size(), 3u);
    for (size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(devices[i]["port"], "1-4." + std::to_string(i + 1)) << devices[i].dump();
    const ProgramRun table = RunKpxupdate({"list"}, bench);
    EXPECT_NE(table.out.find("B0000002  ready  1-4.2  KPX-630 [B0000002]"), std::string::npos) << table.out;

    const ProgramRun plan = RunKpxupdate({"plan", "--port", "1-4.2"}, bench);
    EXPECT_EQ(plan.exitStatus, 0) << plan.err;
    EXPECT_NE(plan.out.find("Selected device: KPX-630 [B0000002]"), std::string::npos) << plan.out;

    const ProgramRun nobody = RunKpxupdate({"plan", "--port", "1-4.9"}, bench);
    EXPECT_EQ(nobody.exitStatus, 1);
    EXPECT_NE(nobody.err.find("no instrument at port 1-4.9; attached:\n  1-4.1  KPX-630 [B0000001]"), std::string::npos)
        << nobody.err;
    EXPECT_EQ(RunKpxupdate({"plan", "--port", "1-4.2", "--device", "B0000002"}, bench).exitStatus, 2);

    const ProgramRun two = RunKpxupdate(
        {"update", "--port", "1-4.3", "--port", "1-4.1", "--yes", "--json", "--power-cycle-command", kPowerSwitch},
        bench);
    EXPECT_EQ(two.exitStatus, 0) << two.err;
    const auto summary = two.JsonLinesOfType("summary");
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0]["device"], "KPX-630 [B0000003]");
    EXPECT_EQ(summary[1]["device"], "KPX-630 [B0000001]");
}

TEST(KpxupdateBench, HistoryKeepsAnInterruptedAndACompletedUpdateAndTheNextPlanWarns) {
    ScratchFolder folder;
    const std::vector<std::string> bench = Bench(folder, 1);
    // The power goes, with the process, at the first power cycle: the
    // update never ends.
    const ProgramRun killed = RunKpxupdate({"update", "--yes", "--power-cycle-command", "kill -KILL $PPID"}, bench);
    EXPECT_EQ(killed.exitStatus, -1) << killed.out << killed.err;

    const ProgramRun plan = RunKpxupdate({"plan"}, bench);
    EXPECT_EQ(plan.exitStatus, 0) << plan.err;
    EXPECT_NE(plan.err.find("warning: the last update of KPX-630 [B0000001], started "), std::string::npos) << plan.err;
    EXPECT_NE(plan.err.find("did not finish"), std::string::npos) << plan.err;

    const ProgramRun completed = RunKpxupdate({"update", "--yes", "--power-cycle-command", kPowerSwitch}, bench);
    EXPECT_EQ(completed.exitStatus, 0) << completed.err;
    EXPECT_NE(completed.err.find("did not finish"), std::string::npos) << "the update warns too";

    const ProgramRun history = RunKpxupdate({"history", "--json"}, bench);
    EXPECT_EQ(history.exitStatus, 0) << history.err;
    const auto updates = history.JsonLinesOfType("result");
    ASSERT_EQ(updates.size(), 2u) << history.out;
    EXPECT_FALSE(updates[0]["finished"]);
    EXPECT_EQ(updates[0]["end"], "");
    EXPECT_EQ(updates[0]["outcome"], "unfinished") << "an update that never ended did not succeed";
    EXPECT_EQ(updates[0]["error"], "the update did not finish");
    EXPECT_TRUE(updates[0]["changed"]) << "whatever it reached may be written";
    EXPECT_EQ(updates[0]["modules"][0]["state"], "awaiting-power-cycle") << "UX was written when the power went";
    EXPECT_TRUE(updates[1]["finished"]);
    EXPECT_EQ(updates[1]["outcome"], "success");
    for (const auto& update : updates) {
        EXPECT_EQ(update["serial"], "B0000001");
        EXPECT_EQ(update["port"], "1-4.1");
        EXPECT_EQ(update["model"], "KPX-630");
        EXPECT_EQ(update["rolesBefore"], nlohmann::json({4, 11, 5, 8}));
        EXPECT_EQ(update["modules"][1]["module"], "UF");
        EXPECT_EQ(update["modules"][1]["before"], "1.3.3") << "as read before each job";
    }
    // The killed update had written UX whole: the instrument booted it.
    EXPECT_EQ(updates[1]["modules"][0]["before"], "2.3.0");
    EXPECT_FALSE(updates[1]["modules"][0]["checked"]);
    EXPECT_EQ(updates[1]["modules"][1]["after"], "1.3.4");
    EXPECT_EQ(updates[1]["modules"][1]["state"], "running");
    EXPECT_EQ(updates[1]["modules"][0]["state"], "not-started");
    EXPECT_EQ(updates[1]["rolesAfter"], nlohmann::json({4, 11, 5, 8}));

    const ProgramRun text = RunKpxupdate({"history", "--device", "b0000001"}, bench);
    EXPECT_NE(text.out.find("did not finish"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("success"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("UF 1.3.3 -> running 1.3.4"), std::string::npos) << text.out;
    const ProgramRun other = RunKpxupdate({"history", "--device", "C0000001"}, bench);
    EXPECT_NE(other.out.find("No updates recorded"), std::string::npos) << other.out;

    // Once an update of the instrument has ended, the warning is gone.
    EXPECT_EQ(RunKpxupdate({"plan"}, bench).err.find("did not finish"), std::string::npos);
}

TEST(KpxupdateBench, RoughEdgesSayWhatIsWrong) {
    ScratchFolder folder;
    const std::vector<std::string> bench = Bench(folder, 1);
    const ProgramRun typo = RunKpxupdate({"updat"}, bench);
    EXPECT_EQ(typo.exitStatus, 2);
    EXPECT_NE(typo.err.find("unknown command \"updat\"; did you mean \"update\"?"), std::string::npos) << typo.err;

    // With --json every error is a line on stdout too.
    std::filesystem::create_directories(folder / "state");
    const ProgramRun directory = RunKpxupdate({"plan", "--json", "--package", folder / "state"}, bench);
    EXPECT_EQ(directory.exitStatus, 1);
    const auto errors = directory.JsonLinesOfType("error");
    ASSERT_EQ(errors.size(), 1u) << directory.out;
    EXPECT_NE(errors[0].value("text", "").find("is a directory"), std::string::npos) << errors[0].dump();

    // A role the model cannot carry is refused before anything is asked.
    const ProgramRun roles = RunKpxupdateOnTerminal({"update", "--roles", "4,15"}, bench, "");
    EXPECT_EQ(roles.exitStatus, 2) << roles.out;
    EXPECT_EQ(roles.out.find("Are you sure?"), std::string::npos) << roles.out;

    // End of input at the power-cycle instruction confirms nothing.
    const ProgramRun eof = RunKpxupdateOnTerminal({"update"}, bench, "y\n", {{"Press Enter when done.", "\x04"}});
    EXPECT_EQ(eof.exitStatus, 1) << eof.out;
    EXPECT_NE(eof.out.find("*** Fatal error: the device was not power-cycled."), std::string::npos) << eof.out;
    EXPECT_EQ(eof.out.find("Part UF"), std::string::npos) << eof.out;

    // A total line after several instruments.
    const ProgramRun all =
        RunKpxupdate({"update", "--all", "--yes", "--power-cycle-command", kPowerSwitch}, Bench(folder, 2));
    EXPECT_NE(all.out.find("2 of 2 updated, 0 failed"), std::string::npos) << all.out;
}

// Each child writes its complaints both as JSON lines and on stderr; a
// script reading the fleet's JSON lines must see each one once.
TEST(KpxupdateBench, WithAllAndJsonEachWarningAndErrorComesOnce) {
    ScratchFolder folder;
    const ProgramRun run = RunKpxupdate({"update", "--all", "--yes", "--json"}, Bench(folder, 2));
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    for (int i = 1; i <= 2; ++i) {
        const std::string label = "KPX-630 [B000000" + std::to_string(i) + "]";
        SCOPED_TRACE(label);
        size_t warnings = 0;
        size_t errors = 0;
        for (const auto& line : run.JsonLines()) {
            if (line.value("device", "") != label) continue;
            const std::string text = line.value("text", "");
            if (text.find("but nothing was power-cycled") != std::string::npos) ++warnings;
            if (line.value("type", "") != "log" && line.value("type", "") != "status" &&
                text.find("UX still runs 2.2.0") != std::string::npos)
                ++errors;
        }
        EXPECT_EQ(warnings, 1u) << run.out;
        EXPECT_EQ(errors, 1u) << run.out;
    }
}

TEST(KpxupdateBench, WithAllAndJsonNoInstrumentStillEndsWithATotal) {
    // A recorded bus that holds no instrument, whatever this machine has.
    ScratchFolder folder;
    const std::string empty = folder / "empty.rec";
    std::ofstream(empty) << "kpx-usb-record 1 libusb 2026-01-01T00:00:00Z\n"
                            "1 900 paths {8D3F2A61-4C7E-4B19-9A05-E26B7C1D4F90} ok\n";
    const ProgramRun run =
        RunKpxupdate({"update", "--all", "--yes", "--json"}, {"KPX_SIMULATOR=replay:" + empty, kVirtualTime});
    EXPECT_EQ(run.exitStatus, 1);
    ASSERT_EQ(run.JsonLinesOfType("error").size(), 1u) << run.out;
    const auto total = run.JsonLinesOfType("total");
    ASSERT_EQ(total.size(), 1u) << run.out;
    for (const char* count : {"instruments", "updated", "failed", "notUpdated"}) EXPECT_EQ(total[0][count], 0) << count;
}

// A bounced Enter, or one pressed twice, answers the question on the screen
// once: the second press never answers the next power-cycle instruction,
// which the operator has not carried out yet (the instrument would be found
// running its old firmware and the job would fail).
TEST(KpxupdateBench, OnATerminalEnterTwiceAnswersOneQuestionOfUpdateAll) {
    ScratchFolder folder;
    const auto cycle = [&folder] {
        std::string error;
        EXPECT_TRUE(RequestSimPowerCycle(folder / "state", "B0000001", error)) << error;
    };
    const std::string asked = "[KPX-630 [B0000001], port 1-4.1] Press Enter when done.";
    const ProgramRun run = RunKpxupdateOnTerminal(
        {"update", "--all"}, Bench(folder, 1), "y\n", {{asked, "\n\n", cycle}, {asked, "\n", cycle}, {asked, "\n", cycle}});
    EXPECT_EQ(run.exitStatus, 0) << run.out;
    EXPECT_EQ(Occurrences(run.out, asked), 3u) << run.out;
    EXPECT_NE(run.out.find("SUCCESS"), std::string::npos) << run.out;
}

namespace {

// A bench whose power switch is wired wrong: the command for the instrument
// in port 1-4.1 cycles the one in 1-4.2 and the other way round.
std::string SwappedPowerMap(const ScratchFolder& folder) {
    const std::string path = folder / "swapped.sh";
    std::ofstream(path) << "case \"$KPX_PORT\" in 1-4.1) s=B0000002;; 1-4.2) s=B0000001;; *) s=$KPX_SERIAL;; esac\n"
                           "exec '" << kPowerSwitch << "' \"$s\"\n";
    return "sh '" + path + "'";
}

}  // namespace

TEST(KpxupdateBench, DoctorPowerMapProvesARightMapAndShowsWhatAWrongOneRestarted) {
    ScratchFolder folder;
    const std::vector<std::string> bench = Bench(folder, 3);
    // Made by the first update; the switch needs it before any.
    std::filesystem::create_directories(folder / "state");
    const ProgramRun right =
        RunKpxupdate({"doctor", "--power-map", "--json", "--power-cycle-command", kPowerSwitch}, bench);
    EXPECT_EQ(right.exitStatus, 0) << right.out << right.err;
    const auto proven = right.JsonLinesOfType("power-map");
    ASSERT_EQ(proven.size(), 3u) << right.out;
    for (int i = 1; i <= 3; ++i) {
        const std::string label = "KPX-630 [B000000" + std::to_string(i) + "]";
        EXPECT_EQ(proven[i - 1]["port"], "1-4." + std::to_string(i));
        EXPECT_EQ(proven[i - 1]["restarted"], nlohmann::json({label}));
        EXPECT_EQ(proven[i - 1]["verdict"], "ok");
    }

    const ProgramRun wrong =
        RunKpxupdate({"doctor", "--power-map", "--json", "--power-cycle-command", SwappedPowerMap(folder)}, bench);
    EXPECT_EQ(wrong.exitStatus, 1) << wrong.out << wrong.err;
    const auto rows = wrong.JsonLinesOfType("power-map");
    ASSERT_EQ(rows.size(), 3u) << wrong.out;
    EXPECT_EQ(rows[0]["restarted"], nlohmann::json({"KPX-630 [B0000002]"}));
    EXPECT_EQ(rows[0]["verdict"], "FAIL: another instrument restarted, not KPX-630 [B0000001]");
    EXPECT_EQ(rows[1]["restarted"], nlohmann::json({"KPX-630 [B0000001]"}));
    EXPECT_EQ(rows[1]["ok"], false);
    EXPECT_EQ(rows[2]["ok"], true);

    // A command that cycles nothing, or everything, fails too.
    const ProgramRun none = RunKpxupdate({"doctor", "--power-map", "--power-cycle-command", "true"}, bench);
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_EQ(Occurrences(none.out, "FAIL: no instrument restarted"), 3u) << none.out;
    const std::string all = "for s in B0000001 B0000002 B0000003; do '" + kPowerSwitch + "' $s; done";
    const ProgramRun every = RunKpxupdate({"doctor", "--power-map", "--power-cycle-command", all}, bench);
    EXPECT_EQ(every.exitStatus, 1);
    EXPECT_EQ(Occurrences(every.out, "FAIL: more than one instrument restarted"), 3u) << every.out;
}

// During a job a neighbour that leaves the bus while this instrument's power
// is switched was cut by that switch: the job stops and names both, and
// --check-power-map finds the wrong map before anything is written.
TEST(KpxupdateBench, AWrongPowerMapStopsTheJobsItCutsAcrossAndCheckPowerMapWritesNothing) {
    ScratchFolder folder;
    const std::vector<std::string> bench = Bench(folder, 3);
    const ProgramRun run =
        RunKpxupdate({"update", "--all", "--yes", "--json", "--power-cycle-command", SwappedPowerMap(folder)}, bench);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    std::map<std::string, std::string> outcome;
    for (const auto& line : run.JsonLinesOfType("summary")) outcome[line["device"]] = line["outcome"];
    // Whichever of the two switched first cut the other, whose job failed
    // where it stood; the one whose switch cut a neighbour names both.
    size_t named = 0;
    for (const auto& [cycled, cut] : {std::pair{"1", "2"}, std::pair{"2", "1"}}) {
        const std::string label = std::string("KPX-630 [B000000") + cycled + "]";
        EXPECT_NE(outcome[label], "SUCCESS") << label;
        if (outcome[label].find(std::string("KPX-630 [B000000") + cut + "] went away while the power of " + label +
                                " was cycled: the power map is wrong (the switch for port 1-4." + cycled) !=
            std::string::npos)
            ++named;
    }
    EXPECT_GE(named, 1u) << run.out;
    EXPECT_EQ(outcome["KPX-630 [B0000003]"], "SUCCESS");

    ScratchFolder fresh;
    const std::vector<std::string> untouched = Bench(fresh, 3);
    std::filesystem::create_directories(fresh / "state");
    const ProgramRun checked = RunKpxupdate(
        {"update", "--all", "--yes", "--check-power-map", "--power-cycle-command", SwappedPowerMap(fresh)}, untouched);
    EXPECT_EQ(checked.exitStatus, 1) << checked.out << checked.err;
    EXPECT_EQ(checked.out.find("Part "), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("FAIL: another instrument restarted, not KPX-630 [B0000001]"), std::string::npos)
        << checked.out;
    EXPECT_NE(checked.err.find("the power map is wrong: nothing was written"), std::string::npos) << checked.err;

    const ProgramRun proven = RunKpxupdate(
        {"update", "--all", "--yes", "--json", "--check-power-map", "--power-cycle-command", kPowerSwitch}, untouched);
    EXPECT_EQ(proven.exitStatus, 0) << proven.err;
    EXPECT_EQ(proven.JsonLinesOfType("power-map").size(), 3u);
}

// Two runs on one bench share it: each instrument is updated by one of them,
// and the other passes it over (exit 3), naming who holds it, whether it
// found it held at its scan or lost it between the scan and its open.
TEST(KpxupdateBench, TwoUpdateAllOnOneBenchPassEachOthersInstrumentsOver) {
    ScratchFolder folder;
    const std::vector<std::string> bench = Bench(folder, 3);
    const std::vector<std::string> args{"update", "--all", "--yes", "--json", "--power-cycle-command", kPowerSwitch};
    ProgramRun runs[2];
    {
        std::thread second([&] { runs[1] = RunKpxupdate(args, bench); });
        runs[0] = RunKpxupdate(args, bench);
        second.join();
    }
    size_t updated = 0;
    for (const ProgramRun& run : runs) {
        EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 3) << run.exitStatus << "\n" << run.out << run.err;
        const auto total = run.JsonLinesOfType("total");
        ASSERT_EQ(total.size(), 1u) << run.out;
        EXPECT_EQ(total[0]["failed"], 0) << run.out;
        EXPECT_EQ(total[0]["updated"].get<size_t>() + total[0]["passedOver"].get<size_t>(), 3u) << run.out;
        updated += total[0]["updated"].get<size_t>();
        for (const auto& summary : run.JsonLinesOfType("summary")) {
            const std::string outcome = summary["outcome"];
            if (outcome == "SUCCESS") continue;
            EXPECT_NE(outcome.find("in use by kpxupdate (process "), std::string::npos) << outcome;
        }
        for (const auto& result : run.JsonLinesOfType("result"))
            EXPECT_TRUE(result["outcome"] == "success" || result["outcome"] == "passed-over") << result.dump();
    }
    EXPECT_EQ(updated, 3u);
}
