/*
 * Gives the program its firmware images, from a store file or from a table that a
 * ScopedProgramResources puts in its place. Each lookup asks for the override first and otherwise
 * works out the store path anew and maps it. Failures show as an empty table, with the cause
 * available from ProgramResourcesFault. The override and the chosen path are process-wide and have
 * no lock.
 */
#include "firmware/program_resources.h"

#include <cstdlib>

#include "base/program_directory.h"
#include "firmware/image_store.h"
#include "firmware/image_store_format.h"

namespace {

struct Override {
    std::span<const ProgramResource> table;
    // Kept apart from the table so that an empty table can also be an override, meaning no images
    // at all.
    bool active = false;
};

Override& CurrentOverride() {
    static Override current;
    return current;
}

// The store chosen on the command line; process-wide, set before any thread.
std::string& ChosenStore() {
    static std::string path;
    return path;
}

// The store is looked up again after a failure, so a store put in place
// while the wizard runs is found when the operation page is shown again.
bool OwnImages(std::span<const ProgramResource>& resources, std::string& fault) {
    return MapImageStore(ImageStorePath(), resources, fault);
}

}  // namespace

std::string ImageStorePath() {
    // The path set by SetImageStorePath wins over KPX_IMAGES, and that over the file in the
    // program's directory. An empty value counts as not set in both cases.
    if (!ChosenStore().empty()) return ChosenStore();
    if (const char* named = std::getenv("KPX_IMAGES"); named != nullptr && *named != '\0') return named;
    return ProgramDirectoryPath(kImageStoreFileName);
}

// Compares path texts, so another spelling of the same file does not count as own.
bool ImageStoreIsOwn() { return ImageStorePath() == ProgramDirectoryPath(kImageStoreFileName); }

void SetImageStorePath(const std::string& path) { ChosenStore() = path; }

std::string ImageStoreRelease() {
    if (CurrentOverride().active) return {};
    const ProgramResource* release = FindProgramResource(kpx::store::kReleaseEntry);
    // The length is tested before the text is copied; a missing or oversized entry gives an empty
    // string.
    if (release == nullptr || release->data == nullptr || release->size > kpx::store::kMaxReleaseText) return {};
    std::string text(reinterpret_cast<const char*>(release->data), release->size);
    // Shown to people: a store is a file anybody may have made.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return {};
    return text;
}

std::span<const ProgramResource> ProgramResources() {
    const Override& current = CurrentOverride();
    if (current.active) return current.table;
    std::span<const ProgramResource> resources;
    std::string fault;
    return OwnImages(resources, fault) ? resources : std::span<const ProgramResource>();
}

std::string ProgramResourcesFault() {
    if (CurrentOverride().active) return {};
    std::span<const ProgramResource> resources;
    std::string fault;
    return OwnImages(resources, fault) ? std::string() : fault;
}

bool VerifyProgramImages(std::string& fault) {
    if (CurrentOverride().active) return true;
    return VerifyImageStore(ImageStorePath(), fault);
}

bool ProgramImageDigests(ImageStoreDigests& digests) {
    // An override has no store file to take digests from.
    if (CurrentOverride().active) return false;
    std::string fault;
    return ImageStoreDigestsOf(ImageStorePath(), digests, fault);
}

const ProgramResource* FindProgramResource(uint32_t id) {
    // The first entry with the id wins. The result points into the table, not to a copy.
    for (const ProgramResource& resource : ProgramResources()) {
        if (resource.id == id) return &resource;
    }
    return nullptr;
}

// Remembers the override in force, so scopes can be nested if they end in reverse order. The table
// is not copied and must outlive the scope.
ScopedProgramResources::ScopedProgramResources(std::span<const ProgramResource> table)
    : previous_(CurrentOverride().table), hadPrevious_(CurrentOverride().active) {
    CurrentOverride() = {table, true};
}

ScopedProgramResources::~ScopedProgramResources() { CurrentOverride() = {previous_, hadPrevious_}; }
