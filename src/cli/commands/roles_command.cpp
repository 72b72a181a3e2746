// kpxupdate roles [MODEL]: the device roles of the main package that a model
// may carry, checked as the roles page checks them before it reads a device.

#include <cstdio>
#include <string>
#include <vector>

#include "base/printable_text.h"
#include "base/model_names.h"
#include "cli/terminal/cli_output.h"
#include "cli/terminal/cli_prompter.h"
#include "cli/commands/commands.h"
#include "cli/terminal/exit_status.h"
#include "cli/choice/wizard_road.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_slot.h"
#include "firmware/plain_role_tree.h"
#include "firmware/role_catalogue.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

using namespace kpx;

// Lists the role tree built for a model, which needs no instrument: the model comes from the
// command line or a default and is put into the session before the operation page runs. The tree
// is filled after that page and read row by row, straight to JSON lines or into rows for a table.
int RunRoles(const CliOptions& options) {
    CliPrompter prompter({false, false, options.json});
    ScopedPrompter usePrompter(prompter);
    const std::string model = options.model.empty() ? kDefaultExportModel : options.model;
    if (const RoadStep step = CheckModelName(model); !step.ok) return step.exitStatus;
    Session().modelName = model;

    OperationPageView view;
    if (const RoadStep step = PassOperationPage(options.packagePath, view); !step.ok) return step.exitStatus;
    PlainRoleTree tree;
    FillRoleTree(tree);

    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < tree.ItemCount(); ++i) {
        const RoleItem* item = tree.Item(i);
        // A row without an item keeps its text and check mark but reports code 0, and size 0 in
        // JSON.
        const RoleCode code = item ? RoleCodeOf(item->idWord) : 0;
        if (options.json) {
            EmitJsonLine({{"type", "role"},
                          {"model", model},
                          {"code", code},
                          {"text", tree.ItemText(i)},
                          {"checked", tree.IsChecked(i)},
                          {"size", item ? item->size : 0}});
        } else {
            rows.push_back({std::to_string(code), tree.IsChecked(i) ? "[x]" : "[ ]", tree.ItemText(i)});
        }
    }
    // The items are freed only after the loop, which reads code and size through their pointers.
    // The rows hold their own strings, so the table can still be printed afterwards.
    FreeRoleItems();
    if (!options.json) {
        // The limit is only stated here: the loop lists every row of the tree, even beyond it.
        std::printf("Device roles of %s in the main package %s (at most %d; [x] = default choice):\n", PrintableText(model).c_str(),
                    SlotText(*Session().mcSlot).c_str(), firmware::MaxRoles);
        // Only a model that IsSeries78Model accepts gets the explanation; another model with no
        // roles goes on to the table, which then has no rows.
        if (rows.empty() && IsSeries78Model(model))
            std::printf("none: %s takes its main package whole from a header file\n", PrintableText(model).c_str());
        else
            std::fputs(FormatTable({"code", "", "role"}, rows).c_str(), stdout);
    }
    return kExitSuccess;
}
