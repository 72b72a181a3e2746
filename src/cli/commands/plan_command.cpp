// kpxupdate plan: what an update of the instrument would install, as the
// modules and roles pages propose it. Changes nothing on the instrument.

#include <cstdio>
#include <string>

#include "base/console.h"
#include "cli/terminal/cli_output.h"
#include "cli/terminal/cli_prompter.h"
#include "cli/commands/commands.h"
#include "cli/terminal/exit_status.h"
#include "cli/terminal/plan_output.h"
#include "engine/update_journal.h"
#include "cli/choice/wizard_road.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"
#include "pages/modules_page_logic.h"
#include "pages/roles_page_logic.h"
#include "session/release_at_exit.h"

// Walks the wizard's pages up to the roles page and prints what they propose, without starting a
// job. The session is shared by the steps, so their order matters: the program starts first, the
// operation page precedes the choice of an instrument, and the modules and roles pages are
// activated only once one is chosen. Warnings from either page are printed in both output modes.
int RunPlan(const CliOptions& options) {
    CliPrompter prompter({false, false, options.json});
    ScopedPrompter usePrompter(prompter);
    if (const RoadStep step = CheckPackageOption(options.packagePath); !step.ok) return step.exitStatus;
    if (const RoadStep step = StartProgram(); !step.ok) return step.exitStatus;
    OperationPageView operation;
    Instrument chosen;
    RoadStep step = PassOperationPage(options.packagePath, operation);
    // From here each step runs only if the one before passed, so the first failure skips the rest
    // and its exit status reaches the shared exit below, which also releases the instrument.
    if (step.ok) step = CheckReleaseAndPin(options);
    // Reading the versions takes seconds on a real instrument.
    if (step.ok && !options.json && IsTerminal(2)) {
        // This goes to stderr, and only when that is a terminal, so that redirected plan output
        // stays free of it.
        std::fputs("Reading the instrument...\n", stderr);
        std::fflush(stderr);
    }
    if (step.ok) step = PassDeviceListPage(options, chosen);
    if (!step.ok) {
        ReleaseAtExit();
        return step.exitStatus;
    }

    const std::string label = chosen.Label();
    PlainCheckList modules;
    const ModulesPageView page = ActivateModulesPage(modules);
    if (!page.unfinishedWarning.empty()) PrintWarning(page.unfinishedWarning);
    PlainRoleTree roles;
    const RolesPageView rolesView = ActivateRolesPage(roles);
    if (!rolesView.rolesNote.empty()) PrintWarning(rolesView.rolesNote);
    if (options.json) {
        EmitJsonLine({{"type", "device"},
                      {"label", label},
                      {"serial", chosen.serial},
                      {"model", chosen.model},
                      {"port", chosen.port},
                      {"state", "ready"}});
        // Modules come before roles, after the device line that says which instrument they belong
        // to.
        EmitModulePlan(modules);
        EmitRolePlan(roles);
    } else {
        PrintModulePlan(page.deviceLine, modules);
        // A plan with no row checked is still printed in full; this adds the reason below it. The
        // exit status stays success.
        if (CheckedRowCount(modules) == 0) std::printf("\n%s\n", TerminalText(NothingToDoMessage(chosen).text).c_str());
        PrintRolePlan(roles);
    }
    ReleaseAtExit();
    return kExitSuccess;
}
