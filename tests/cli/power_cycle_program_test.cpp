// A power-cycle command whose program cannot be found or run is refused
// before the job writes anything; what only the shell can tell is left to it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cli/options/power_cycle_program.h"
#include "cli/program_run.h"
#include "support/scratch_folder.h"

TEST(PowerCycleProgram, TheFirstWordIsFoundAsTheShellWouldFindIt) {
    ScratchFolder folder;
    const std::string script = folder / "switch.sh";
    std::ofstream(script) << "#!/bin/sh\nexit 0\n";
    ::chmod(script.c_str(), 0755);
    // A newly created file has no execute bit, so this one exists but cannot be run.
    const std::string notExecutable = folder / "notes.txt";
    std::ofstream(notExecutable) << "x";
    // Leading spaces and NAME=VALUE words are passed over before the program is looked up: in
    // "FOO=1 BAR=2 true --now" it is true. Shell words such as echo and if count as found. A word
    // with a slash is taken as a path, and there a missing file, a file without the execute bit
    // and a folder are all refused.
    const struct {
        std::string command;
        bool found;
    } cases[] = {
        {"sh -c 'exit 0'", true},
        {"  true", true},
        {"FOO=1 BAR=2 true --now", true},
        {"echo off; sleep 1", true},
        {"if true; then :; fi", true},
        {script + " off", true},
        {"\"$SWITCH\" off", true},  // the shell expands it: only running tells
        {"kpx-no-such-switch-program --off", false},
        {"FOO=1 kpx-no-such-switch-program", false},
        {folder / "missing.sh", false},
        {notExecutable, false},
        {folder.Path().string(), false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.command);
        // The reason is new for each case, so a message left from the one before cannot satisfy
        // the check.
        std::string reason;
        EXPECT_EQ(PowerCycleProgramFound(test.command, reason), test.found);
        if (!test.found) {
            EXPECT_NE(reason.find("power-cycle command's program"), std::string::npos) << reason;
        }
    }
}

TEST(PowerCycleProgram, AMissingProgramStopsUpdateBeforeAnyWriteAndDoctorSaysSo) {
    const std::vector<std::string> environment{kOne630, kVirtualTime};
    // The refusal must hold both for the default choice of modules and for --all.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"update", "--yes"}, std::vector<std::string>{"update", "--all", "--yes"}}) {
        std::vector<std::string> command = args;
        command.insert(command.end(), {"--json", "--power-cycle-command", "kpx-no-such-switch-program off"});
        const ProgramRun run = RunKpxupdate(command, environment);
        // update answers 2 here, while doctor below answers 1 for the same command.
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.err.find("kpx-no-such-switch-program is not found in PATH"), std::string::npos) << run.err;
        // JsonLinesOfType parses the whole of stdout, so this also fails if --json output is mixed
        // with plain text.
        EXPECT_TRUE(run.JsonLinesOfType("log").empty()) << "no job";
    }
    const ProgramRun doctor =
        RunKpxupdate({"doctor", "--json", "--power-cycle-command", "kpx-no-such-switch-program off"}, environment);
    EXPECT_EQ(doctor.exitStatus, 1);
    // The flag makes a missing power-cycle-command check a failure; the loop alone would pass
    // without one.
    bool said = false;
    for (const auto& check : doctor.JsonLinesOfType("check")) {
        if (check["check"] != "power-cycle-command") continue;
        said = true;
        EXPECT_FALSE(check["ok"]);
    }
    EXPECT_TRUE(said) << doctor.out;
}
