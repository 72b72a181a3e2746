// kpxupdate export: the main package rebuilt from a model's roles, written
// to a file: the bytes the wizard's export writes for the same choice.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/printable_text.h"
#include "base/atomic_file.h"
#include "base/file_access.h"
#include "base/leftover_files.h"
#include "cli/terminal/cli_output.h"
#include "cli/terminal/cli_prompter.h"
#include "cli/commands/commands.h"
#include "cli/terminal/exit_status.h"
#include "cli/options/operator_choices.h"
#include "cli/choice/wizard_road.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_slot.h"
#include "firmware/package_builder.h"
#include "firmware/package_layout.h"
#include "firmware/plain_role_tree.h"
#include "pages/operation_page_logic.h"
#include "pages/roles_page_logic.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

int RunExport(const CliOptions& options) {
    CliPrompter prompter({false, false, options.json});
    ScopedPrompter usePrompter(prompter);
    std::vector<RoleCode> codes;
    std::string error;
    if (options.roles && !ParseRoleCodes(*options.roles, codes, error)) {
        PrintError(error);
        return kExitUsage;
    }

    WizardSession& session = Session();
    session.modelName = options.model.empty() ? kDefaultExportModel : options.model;
    if (const RoadStep step = CheckModelName(session.modelName); !step.ok) return step.exitStatus;
    OperationPageView view;
    if (const RoadStep step = PassOperationPage(options.packagePath, view); !step.ok) return step.exitStatus;
    if (const RoadStep step = CheckReleaseAndPin(options); !step.ok) return step.exitStatus;
    // The package written is built from the store's: a damaged one is not passed on.
    if (options.packagePath.empty())
        if (const RoadStep step = VerifyImagesToWrite(); !step.ok) return step.exitStatus;

    PlainRoleTree tree;
    if (!options.roles) {
        BuildExportPackage(tree);  // the wizard's export: the model's default roles
    } else {
        FillRoleTree(tree);
        if (!ApplyRoleChoice(codes, tree, error)) {
            PrintError(error);
            return kExitUsage;
        }
        if (!RolesPageNext(tree)) return kExitUsage;  // none, or more than a device carries
        ApplyRoleSelection(nullptr, &tree);
        FreeRoleItems();
    }
    // With no role offered the slot would keep the whole package it was
    // loaded with; that is no package built for this model.
    if (CheckedItemCount(tree) == 0) {
        PrintError("no device role of the main package is offered for " + PrintableText(session.modelName) + ": nothing to export");
        return kExitFailure;
    }

    const std::string path = options.output.empty() ? ProposedExportFileName() + ".rbf" : options.output;
    // A stop while the package is written leaves no temporary file beside
    // it, and the run after a process killed outright removes its file.
    RemoveLeftoversOnSignals();
    SweepStaleLeftovers(Utf8Path(FileSystemPath(path).parent_path()));
    // Said on one line, before anything is written.
    if (std::string reason; !CheckFileTarget(path, reason)) {
        PrintError("Could not write " + path + ": " + reason);
        return kExitFailure;
    }
    if (!ExportMainPackage(path)) return kExitFailure;  // the page's box has named the path and the reason
    const uint32_t size = session.mcSlot ? session.mcSlot->size : 0;
    if (options.json) {
        // The roles as the written package lists them.
        std::vector<int> exported;
        PackageLayout layout;
        if (session.mcSlot && ReadPackageLayout(session.mcSlot->Bytes(), layout))
            for (uint32_t i = 0; i < layout.count; ++i) exported.push_back(RoleCodeOf(layout.idWords[i]));
        EmitJsonLine(
            {{"type", "export"}, {"model", session.modelName}, {"path", path}, {"size", size}, {"roles", exported}});
    } else {
        std::printf("%s: %u bytes, main package for %s\n", path.c_str(), size, PrintableText(session.modelName).c_str());
    }
    return kExitSuccess;
}
