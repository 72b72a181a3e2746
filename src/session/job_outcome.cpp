/*
 * Puts a job's record into words. Module states are turned into names and back through one table,
 * the whole job gets a single result line, and each module gets an account of what it reads as and
 * what its flash holds.
 */
#include "session/job_outcome.h"

#include "base/format.h"

namespace {

struct StateName {
    ModuleState state;
    const char* name;
};

// Both lookups use this table. A state without a row would be named "not-started" and could not be
// read back.
constexpr StateName kStateNames[] = {
    {ModuleState::NotStarted, "not-started"},
    {ModuleState::Erased, "erased"},
    {ModuleState::PartlyWritten, "partly-written"},
    {ModuleState::AwaitingPowerCycle, "awaiting-power-cycle"},
    {ModuleState::Written, "written"},
    {ModuleState::Running, "running"},
};

// What the flash holds, when that is not what the module reads as.
std::string FlashText(const ModuleOutcome& module) {
    switch (module.state) {
        case ModuleState::Erased: return "flash erased";
        case ModuleState::PartlyWritten:
            return Format("flash partly written (%u of %u bytes)", module.bytesWritten, module.bytesTotal);
        case ModuleState::AwaitingPowerCycle: return "written, runs after a power cycle";
        case ModuleState::Written: return "written";
        case ModuleState::NotStarted:
        case ModuleState::Running: break;
    }
    // Empty for the two states that ModuleAccountText words itself before it would call this.
    return {};
}

}  // namespace

const char* ModuleStateName(ModuleState state) {
    for (const StateName& entry : kStateNames)
        if (entry.state == state) return entry.name;
    return "not-started";
}

// The match is exact, and an unknown name returns false with the caller's state untouched.
bool ModuleStateFromName(std::string_view name, ModuleState& state) {
    for (const StateName& entry : kStateNames) {
        if (name != entry.name) continue;
        state = entry.state;
        return true;
    }
    return false;
}

// An erased or partly written module counts too, so a failed job can still have changed the
// instrument.
bool JobOutcome::Changed() const {
    for (const ModuleOutcome& module : modules)
        if (module.state != ModuleState::NotStarted) return true;
    return false;
}

// Points into the record itself, so edits through it change the outcome. It is null when no slot
// matches.
ModuleOutcome* JobOutcome::Find(std::string_view slot) {
    for (ModuleOutcome& module : modules)
        if (module.slot == slot) return &module;
    return nullptr;
}

std::string OutcomeText(const JobOutcome& outcome) {
    if (outcome.result == JobResult::Success) return "SUCCESS";
    // Every result other than success reads as a failure, a stopped job included.
    return outcome.error.empty() ? std::string("FAILURE") : "FAILURE: " + outcome.error;
}

std::string ModuleAccountText(const ModuleOutcome& module) {
    // Without a reading the reason is given if there is one, as in "unknown (no answer)".
    const std::string reads = module.after.empty()
                                  ? "unknown" + (module.afterError.empty() ? std::string() : " (" + module.afterError + ")")
                                  : module.after;
    std::string text;
    // An error goes in front of the state's own text: error "timeout", reading "1.2" and state
    // Erased give "failed: timeout; reads 1.2; flash erased".
    if (!module.error.empty()) text = "failed: " + module.error + "; ";
    if (module.state == ModuleState::NotStarted) {
        // Tells a module that was chosen but never written from one that was not chosen.
        text += module.checked ? "not written; reads " + reads : "not updated; reads " + reads;
    } else if (module.state == ModuleState::Running) {
        text += "running " + reads;
    } else {
        text += "reads " + reads + "; " + FlashText(module);
    }
    return text;
}
