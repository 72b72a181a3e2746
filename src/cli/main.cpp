// kpxupdate: the firmware update of KPX instruments from the command line,
// for production lines, scripts and machines without a display.

#include "base/bench_folders.h"
#include "base/console.h"
#include "base/program_arguments.h"
#include "cli/options/cli_options.h"
#include "cli/terminal/cli_output.h"
#include "cli/commands/commands.h"
#include "cli/fleet/console_relay.h"
#include "devicelink/usbdriver/diagnostic_environment.h"
#include "cli/terminal/exit_status.h"
#include "firmware/program_resources.h"

int main(int argc, char** argv) {
    // Lines end in LF on every platform, so scripts read JSON lines alike.
    UseBinaryStandardOutput();
    const std::vector<std::string> args = ProgramArguments(argc, argv);
    const std::vector<const char*> pointers = ArgumentPointers(args);
    CliOptions options;
    const CliParseResult parsed = ParseCliOptions(static_cast<int>(args.size()), pointers.data(), options);
    if (!parsed.run) return parsed.exitStatus;
    // Before anything loads an image, and before any thread.
    if (!options.imagesPath.empty()) SetImageStorePath(options.imagesPath);
    if (std::string problem; !BenchVariablesUsable(problem)) {
        PrintError(problem);
        return kExitUsage;
    }
    if (std::string error; !CheckDiagnosticEnvironment(error)) {
        PrintError(error);
        return kExitFailure;
    }

    switch (options.command) {
        case CliCommand::List: return RunList(options);
        case CliCommand::Images: return RunImages(options);
        case CliCommand::Roles: return RunRoles(options);
        case CliCommand::Plan: return options.all ? RunPlanAll(options) : RunPlan(options);
        case CliCommand::Update:
            if (options.all || options.devices.size() > 1 || options.ports.size() > 1) return RunUpdateAll(options);
            // update --all's children run away from the console already.
            if (!options.child && ConsoleMayEndProcess()) {
                if (const std::optional<int> status = RunInRelayedChild(args)) return *status;
            }
            return RunUpdate(options);
        case CliCommand::Export: return RunExport(options);
        case CliCommand::Doctor: return RunDoctor(options);
        case CliCommand::History: return RunHistory(options);
        case CliCommand::None: break;
    }
    return kExitUsage;
}
