// kpxupdate plan --all: every attached instrument's plan, one after the
// other. Each plan runs in a process of its own, as update --all does: the
// session that reads an instrument is process-wide.

#include <cstdio>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/program_directory.h"
#include "cli/terminal/cli_output.h"
#include "cli/terminal/cli_prompter.h"
#include "cli/commands/commands.h"
#include "cli/choice/device_choice.h"
#include "cli/terminal/exit_status.h"
#include "cli/choice/wizard_road.h"
#include "session/release_at_exit.h"

namespace {

// One instrument's plan by this program again, its output passed straight
// through; false when it could not be read.
bool PlanOne(const CliOptions& options, const ListedDevice& device) {
    ChildStart start;
    start.program = ProgramPath();
    if (start.program.empty()) start.program = "kpxupdate";
    start.args = {"kpxupdate", "plan", "--device", device.instrument.serial};
    if (!options.packagePath.empty()) start.args.insert(start.args.end(), {"--package", options.packagePath});
    if (!options.imagesPath.empty()) start.args.insert(start.args.end(), {"--images", options.imagesPath});
    if (!options.packageSha256.empty()) start.args.insert(start.args.end(), {"--sha256", options.packageSha256});
    if (!options.expectRelease.empty())
        start.args.insert(start.args.end(), {"--expect-release", options.expectRelease});
    if (options.json) start.args.push_back("--json");
    start.output = ChildOutput::Inherit;
    start.errors = ChildOutput::Inherit;
    Subprocess child;
    std::string failure;
    if (!child.Start(start, &failure)) {
        PrintError(device.label + ": could not start a process for it: " + failure);
        return false;
    }
    return child.Wait().exitStatus == kExitSuccess;
}

}  // namespace

int RunPlanAll(const CliOptions& options) {
    CliPrompter prompter({false, false, options.json});
    ScopedPrompter usePrompter(prompter);
    std::vector<ListedDevice> devices;
    if (const RoadStep step = ScanInstruments(options.packagePath, devices); !step.ok) return step.exitStatus;
    // The children open the instruments; this process holds none of them.
    ReleaseAtExit();
    if (devices.empty()) {
        PrintError("No KPX devices found.");
        return kExitFailure;
    }
    bool failed = false;
    bool passedOver = false;
    for (const ListedDevice& device : devices) {
        if (!options.json) std::printf("%s== %s\n", &device == &devices.front() ? "" : "\n", device.label.c_str());
        std::fflush(stdout);
        if (device.state != ScanState::Ready) {
            // Reading a held instrument's versions would disturb its owner;
            // one the firmware at hand cannot serve has no plan.
            passedOver = true;
            if (options.json)
                EmitJsonLine({{"type", "device"},
                              {"label", device.label},
                              {"serial", device.instrument.serial},
                              {"model", device.instrument.model},
                              {"port", device.instrument.port},
                              {"state", ListStateName(device.state)},
                              {"reason", NotReadyReason(device)}});
            else
                std::printf("not read: %s\n", NotReadyReason(device).c_str());
            continue;
        }
        if (!PlanOne(options, device)) failed = true;
    }
    std::fflush(stdout);
    return failed ? kExitFailure : passedOver ? kExitIncomplete : kExitSuccess;
}
