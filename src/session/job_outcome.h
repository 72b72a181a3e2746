#pragma once
// What a job did, as one value: per module of the plan what its flash holds
// now, and the whole job's result with the operator's text. The engine fills
// it as the job goes; the completion reads fill in what each module reports
// afterwards. The wizard, kpxupdate (text and JSON) and the history journal
// render this value; nobody compares the wording of a message to learn what
// happened.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/role_catalogue.h"

// Where a module's flash stands. The order is the order a write goes
// through.
enum class ModuleState : uint8_t {
    NotStarted,          // nothing was sent to its memory: it holds what it held
    Erased,              // its memory was erased and none of the image written: the old image is gone
    PartlyWritten,       // part of the image went to its memory: neither the old one nor the new one runs
    AwaitingPowerCycle,  // written whole; it runs after a power cycle
    Written,             // written whole; the instrument takes it up without a restart
    Running,             // written whole and seen running the new version
};

// "not-started", "erased", "partly-written", "awaiting-power-cycle",
// "written", "running": the JSON and journal names.
const char* ModuleStateName(ModuleState state);
// The state a name stands for; false for an unknown name.
bool ModuleStateFromName(std::string_view name, ModuleState& state);

struct ModuleOutcome {
    std::string module;  // as the plan names it ("UX", "Main")
    std::string slot;    // the image slot's name ("UX", "MC")
    bool checked = false;  // the job was to program it
    std::string planned;   // the version this program carries
    std::string before;    // as read for the plan (a failed read's text included)
    // As read at the end, in the plan's terms; empty: not read, or the read
    // failed (afterError says why). Never an error text.
    std::string after;
    std::string afterError;
    bool current = false;  // read at the end and up to date
    ModuleState state = ModuleState::NotStarted;
    uint32_t bytesWritten = 0;  // of bytesTotal, for a module written in part
    uint32_t bytesTotal = 0;
    std::string error;  // the job's stop message, for the module it stopped in
    std::string sha256;  // hex SHA-256 of the image the job writes to it; empty when it was not to be written
    // An older version than the instrument ran was written on purpose
    // (kpxupdate --allow-older).
    bool rollback = false;
};

enum class JobResult : uint8_t { Success, Failure, Stopped };

struct JobOutcome {
    bool ran = false;  // a job was started
    JobResult result = JobResult::Success;
    // The operator text: the job's stop message, or why the end reading
    // does not show success. Empty on success.
    std::string error;
    std::vector<ModuleOutcome> modules;  // every row of the plan, in order
    std::vector<RoleCode> rolesBefore;
    std::vector<RoleCode> rolesAfter;
    bool rolesAfterRead = false;
    double seconds = 0;
    // The history journal's record of this update; empty when none was
    // started.
    std::string historyId;
    std::string historyStart;

    // Whether something was sent to the instrument's flash.
    bool Changed() const;
    ModuleOutcome* Find(std::string_view slot);
};

// "SUCCESS", "FAILURE" or "FAILURE: " and the error: the completion line.
std::string OutcomeText(const JobOutcome& outcome);

// A module's account in words, for people: "running 1.1.3/1.4.3",
// "written, runs after a power cycle", "failed: *** ...; flash partly
// written (65536 of 3408628 bytes)", "not updated; reads 1.1.2/1.4.2".
std::string ModuleAccountText(const ModuleOutcome& module);
