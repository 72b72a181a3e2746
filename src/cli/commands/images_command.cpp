// kpxupdate images: the images this program installs, as the operation page
// lists them.

#include <cstdio>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/sha256.h"
#include "cli/terminal/cli_output.h"
#include "cli/terminal/cli_prompter.h"
#include "cli/commands/commands.h"
#include "cli/terminal/exit_status.h"
#include "cli/choice/wizard_road.h"
#include "firmware/image_slot.h"
#include "firmware/image_store.h"
#include "firmware/image_table.h"
#include "firmware/program_resources.h"

// Lists one record per slot of the image table, then one per firmware package, once the operation
// page and the release and pin check have passed. A step that stops ends the run with its own exit
// status before any record is written. With --json each record goes out as soon as it is built,
// the store's first; otherwise the rows are collected and printed as two tables at the end.
// Digests are fetched once before the loop and looked up by resource id, while a slot that owns
// its data is hashed inside the loop.
int RunImages(const CliOptions& options) {
    CliPrompter prompter({false, false, options.json});
    ScopedPrompter usePrompter(prompter);
    OperationPageView view;
    if (const RoadStep step = PassOperationPage(options.packagePath, view); !step.ok) return step.exitStatus;
    if (const RoadStep step = CheckReleaseAndPin(options); !step.ok) return step.exitStatus;
    // Hashed only when asked: listing stays as quick as the first page.
    if (options.verify)
        if (const RoadStep step = VerifyImagesToWrite(); !step.ok) return step.exitStatus;

    // Where the images come from, which release they are and their digests:
    // what a roll-out checks before it updates anything.
    const std::string store = ImageStoreIsOwn() ? "built-in" : ImageStorePath();
    const std::string release = ImageStoreRelease();
    ImageStoreDigests digests;
    (void)ProgramImageDigests(digests);
    const auto digestOf = [&digests](uint32_t id) {
        for (const ImageDigest& image : digests.images)
            if (image.id == id) return Sha256Hex(image.digest);
        // An id with no digest gives an empty text, so its image is still listed, with a blank
        // sha256.
        return std::string();
    };
    // An empty image list is taken to mean that no digests are known, and the store's digest is
    // then left blank too.
    const std::string storeDigest = digests.images.empty() ? std::string() : Sha256Hex(digests.store);
    if (options.json)
        EmitJsonLine({{"type", "store"},
                      {"path", ImageStorePath()},
                      {"own", ImageStoreIsOwn()},
                      {"release", release},
                      {"sha256", storeDigest},
                      {"verified", options.verify}});
    std::vector<std::vector<std::string>> rows;
    for (const ImageSlot& slot : ImageTable()) {
        const std::string text = SlotText(slot);
        // The version is what follows the first three characters of the slot's text: ten
        // characters leave the last seven, three or fewer leave an empty version. The size test
        // also keeps substr from throwing on a text shorter than three.
        const std::string version = text.size() > 3 ? text.substr(3) : "";
        const std::string source = slot.ownsData ? options.packagePath : store;
        // A package file is hashed here: it is read whole already.
        std::string sha256 = digestOf(slot.resourceId);
        // The looked-up digest is replaced only when the slot owns its data and hashing succeeds;
        // otherwise the value from digestOf stands.
        if (Sha256Digest file{}; slot.ownsData && Sha256Of(slot.Bytes(), file)) sha256 = Sha256Hex(file);
        if (options.json) {
            EmitJsonLine({{"type", "image"},
                          {"name", slot.name},
                          {"version", version},
                          {"size", slot.size},
                          {"source", source},
                          {"sha256", sha256}});
        } else {
            rows.push_back({slot.name, version, Format("%u", slot.size), source, sha256});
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
        // The joined release text is a temporary that lives until the whole printf call ends, so
        // its c_str() may be passed here but not kept for later.
        std::printf("Image store: %s (%s)\n", ImageStorePath().c_str(),
                    release.empty() ? "no release named" : ("release " + release).c_str());
        // The option alone decides the wording: a verification that failed has already returned
        // above.
        std::printf("Store SHA-256: %s%s\n\n", storeDigest.c_str(),
                    options.verify ? " (every image verified)" : "");
        std::fputs(FormatTable({"image", "version", "bytes", "source", "sha256"}, rows).c_str(), stdout);
        std::printf("\nAvailable Firmware Packages\n");
        std::fputs(FormatTable({kFirmwarePackageColumns[0], kFirmwarePackageColumns[1]}, packages).c_str(), stdout);
    }
    return kExitSuccess;
}
