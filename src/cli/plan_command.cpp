// kpxupdate plan: what an update of the instrument would install, as the
// modules and roles pages propose it. Changes nothing on the instrument.

#include <cstdio>
#include <string>
#include <vector>

#include "app/release_at_exit.h"
#include "cli/cli_output.h"
#include "cli/cli_prompter.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/wizard_road.h"
#include "engine/module_plan.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"
#include "pages/modules_page_logic.h"
#include "pages/roles_page_logic.h"

namespace {

// Prints the plan for a reader: the module table, a note when no module is checked, and the roles
// if there are any.
void PrintPlan(const std::string& label, const PlainCheckList& modules, const PlainRoleTree& roles) {
    std::printf("Selected device: %s\n\n", label.c_str());
    std::vector<std::vector<std::string>> rows;
    for (const PlainCheckList::Row& row : modules.Rows()) {
        std::vector<std::string> cells{row.checked ? "[x]" : "[ ]"};
        cells.insert(cells.end(), row.texts.begin(), row.texts.end());
        rows.push_back(cells);
    }
    // The empty first heading stands over the check marks, which the rows above also put first;
    // without it each heading would sit one column too far left.
    std::vector<std::string> header{""};
    header.insert(header.end(), std::begin(kModulePlanColumns), std::end(kModulePlanColumns));
    std::fputs(FormatTable(header, rows).c_str(), stdout);
    if (CheckedRowCount(modules) == 0) std::printf("\n%s\n", TerminalText(NothingToDoMessage(label).text).c_str());

    // A plan without roles ends here, so no heading is printed over an empty table.
    if (roles.ItemCount() == 0) return;
    std::vector<std::vector<std::string>> roleRows;
    // An entry without an item has no role code; the table leaves its cell blank, where the JSON
    // form writes 0.
    for (const PlainRoleTree::Entry& entry : roles.Entries())
        roleRows.push_back({entry.checked ? "[x]" : "[ ]",
                            entry.item ? std::to_string(RoleCodeOf(entry.item->idWord)) : "", entry.text});
    std::printf("\nDevice roles ([x] = installed, or the model's default choice):\n");
    std::fputs(FormatTable({}, roleRows).c_str(), stdout);
}

// Writes the same plan for scripts, one JSON object per line: first the device, then the modules,
// then the roles, told apart by "type".
void EmitPlan(const std::string& label, const PlainCheckList& modules, const PlainRoleTree& roles) {
    EmitJsonLine({{"type", "device"}, {"label", label}});
    for (const PlainCheckList::Row& row : modules.Rows()) {
        // A row with fewer texts than expected gives empty strings, so each module line has the
        // same keys. The keys are tied to the column positions, so a change in the order of the
        // plan's columns must be made here too.
        auto column = [&row](size_t index) { return index < row.texts.size() ? row.texts[index] : std::string(); };
        EmitJsonLine({{"type", "module"},
                      {"module", column(0)},
                      {"new", column(1)},
                      {"existing", column(2)},
                      {"comment", column(3)},
                      {"checked", row.checked}});
    }
    for (const PlainRoleTree::Entry& entry : roles.Entries())
        EmitJsonLine({{"type", "role"},
                      {"code", entry.item ? RoleCodeOf(entry.item->idWord) : 0},
                      {"text", entry.text},
                      {"checked", entry.checked}});
}

}  // namespace

// Walks the same pages as an update up to the roles page, then prints what they propose in place
// of carrying it out. The steps depend on each other: the program must be started and the
// operation page passed before a device can be picked, and the modules and roles are filled in
// after that.
int RunPlan(const CliOptions& options) {
    CliPrompter prompter({false, false, options.json});
    ScopedPrompter usePrompter(prompter);
    // A failed start returns directly; every return after this point calls ReleaseAtExit first.
    if (const RoadStep step = StartProgram(); !step.ok) return step.exitStatus;
    OperationPageView operation;
    std::string label;
    RoadStep step = PassOperationPage(options.packagePath, operation);
    // Skipped when the operation page has failed, so `step` keeps the first failure and its exit
    // status.
    if (step.ok) step = PassDeviceListPage(options, label);
    if (!step.ok) {
        ReleaseAtExit();
        return step.exitStatus;
    }

    // The lists are fresh and local, and the check marks are those the page logic sets; this
    // function applies no choice of its own to them.
    PlainCheckList modules;
    ActivateModulesPage(modules);
    PlainRoleTree roles;
    ActivateRolesPage(roles);
    if (options.json)
        EmitPlan(label, modules, roles);
    else
        PrintPlan(label, modules, roles);
    ReleaseAtExit();
    // A plan with nothing to install is a success too; a script has to look at the "checked"
    // values to tell the difference.
    return kExitSuccess;
}
