#include "firmware/program_resources.h"

namespace {

struct Override {
    std::span<const ProgramResource> table;
    bool active = false;
};

Override& CurrentOverride() {
    static Override current;
    return current;
}

}  // namespace

std::span<const ProgramResource> ProgramResources() {
    const Override& current = CurrentOverride();
    return current.active ? current.table : EmbeddedProgramResources();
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
