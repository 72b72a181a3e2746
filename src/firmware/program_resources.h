#pragma once
// The images linked into the running program, found by resource number.
//
// The images live in the object library kpximages (53 MB of package among
// them), linked only into the programs that ship them: a program that links
// kpximages gets its table; any other program gets the empty table from
// kpxcore, and loading then fails with "Failed 1 ". The bytes are used in
// place, never copied.

#include <cstdint>
#include <span>

struct ProgramResource {
    uint32_t id;
    // Null: the resource exists but cannot be loaded.
    const uint8_t* data;
    uint32_t size;
};

// Defined by kpximages, else by kpxcore's fallback with no entries.
std::span<const ProgramResource> EmbeddedProgramResources();

// The resource table in use: the program's own, or one a test installed.
std::span<const ProgramResource> ProgramResources();

// The entry with that number, or null.
const ProgramResource* FindProgramResource(uint32_t id);

// Tests and fuzzers: small images in place of the program's own for a scope.
class ScopedProgramResources {
public:
    explicit ScopedProgramResources(std::span<const ProgramResource> table);
    ~ScopedProgramResources();
    ScopedProgramResources(const ScopedProgramResources&) = delete;
    ScopedProgramResources& operator=(const ScopedProgramResources&) = delete;

private:
    std::span<const ProgramResource> previous_;
    bool hadPrevious_;
};
