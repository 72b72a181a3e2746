#include "firmware/program_resources.h"

#include "base/program_directory.h"
#include "firmware/image_store.h"

namespace {

struct Override {
    std::span<const ProgramResource> table;
    bool active = false;
};

Override& CurrentOverride() {
    static Override current;
    return current;
}

// The store is looked up again after a failure, so a store put in place
// while the wizard runs is found when the operation page is shown again.
bool OwnImages(std::span<const ProgramResource>& resources, std::string& fault) {
    return MapImageStore(ProgramDirectoryPath(kImageStoreFileName), resources, fault);
}

}  // namespace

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

const ProgramResource* FindProgramResource(uint32_t id) {
    for (const ProgramResource& resource : ProgramResources()) {
        if (resource.id == id) return &resource;
    }
    return nullptr;
}

ScopedProgramResources::ScopedProgramResources(std::span<const ProgramResource> table)
    : previous_(CurrentOverride().table), hadPrevious_(CurrentOverride().active) {
    CurrentOverride() = {table, true};
}

ScopedProgramResources::~ScopedProgramResources() { CurrentOverride() = {previous_, hadPrevious_}; }
