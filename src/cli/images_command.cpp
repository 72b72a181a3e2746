// kpxupdate images: the images this program installs, as the operation page
// lists them.

#include <cstdio>
#include <string>
#include <vector>

#include "base/format.h"
#include "cli/cli_output.h"
#include "cli/cli_prompter.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/wizard_road.h"
#include "firmware/image_slot.h"
#include "firmware/image_table.h"
#include "firmware/program_resources.h"

// The operation page comes first, and if it fails its exit status is returned before anything is
// listed. JSON lines go out as each item is met, while the tables need all their rows first and
// are printed at the end.
int RunImages(const CliOptions& options) {
    CliPrompter prompter({false, false, options.json});
    // Declared after the prompter it refers to, so it is destroyed before it.
    ScopedPrompter usePrompter(prompter);
    OperationPageView view;
    if (const RoadStep step = PassOperationPage(options.packagePath, view); !step.ok) return step.exitStatus;

    // Where the images come from, and which release they are: what a
    // roll-out checks before it updates anything.
    const std::string store = ImageStoreIsOwn() ? "built-in" : ImageStorePath();
    // May be empty: the JSON line then carries the empty text, the table heading says "no release
    // named".
    const std::string release = ImageStoreRelease();
    if (options.json)
        EmitJsonLine({{"type", "store"}, {"path", ImageStorePath()}, {"own", ImageStoreIsOwn()}, {"release", release}});
    std::vector<std::vector<std::string>> rows;
    for (const ImageSlot& slot : ImageTable()) {
        const std::string text = SlotText(slot);
        // Drops the first three characters of the slot's text: "UX 2.2.0" gives "2.2.0". The
        // length check matters because substr(3) throws on a text shorter than three.
        const std::string version = text.size() > 3 ? text.substr(3) : "";
        // A slot that owns its data is credited to the package given in the options, the others to
        // the store.
        const std::string source = slot.ownsData ? options.packagePath : store;
        if (options.json) {
            EmitJsonLine({{"type", "image"},
                          {"name", slot.name},
                          {"version", version},
                          {"size", slot.size},
                          {"source", source}});
        } else {
            rows.push_back({slot.name, version, Format("%u", slot.size), source});
        }
    }
    std::vector<std::vector<std::string>> packages;
    for (const FirmwarePackageRow& package : view.packages) {
        if (options.json)
            EmitJsonLine({{"type", "package"}, {"device", package.device}, {"firmware", package.firmware}});
        else
            packages.push_back({package.device, package.firmware});
    }
    if (!options.json) {
        std::printf("Image store: %s (%s)\n\n", ImageStorePath().c_str(),
                    release.empty() ? "no release named" : ("release " + release).c_str());
        std::fputs(FormatTable({"image", "version", "bytes", "source"}, rows).c_str(), stdout);
        std::printf("\nAvailable Firmware Packages\n");
        std::fputs(FormatTable({kFirmwarePackageColumns[0], kFirmwarePackageColumns[1]}, packages).c_str(), stdout);
    }
    return kExitSuccess;
}
