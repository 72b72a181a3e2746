#pragma once
// What the device has installed against what the program carries: the
// installed version of one image slot, the update plan of the modules page,
// and the report of the installed configuration on the completion page.
// They read the device through the DeviceChannel of the session they are
// given (GUI thread, while no job runs) and show nothing: a failed read
// becomes text.

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/role_catalogue.h"
#include "session/job_outcome.h"

struct EndpointPair;
struct ImageSlot;
class CheckList;
class TextPane;
class WizardSession;

struct InstalledVersion {
    std::string text;      // the installed version(s), or why the read failed
    bool upToDate = true;  // meaningless when failed
    bool failed = false;
    bool newer = false;  // the instrument runs a newer version than the one this program carries
};

// Reads the installed version of `slot` through `pair` and compares it with
// the embedded one.
InstalledVersion ReadInstalledVersion(const ImageSlot& slot, const EndpointPair& pair);

// ReadInstalledVersion on the endpoint pair the slot's destination uses, of
// the session's DeviceChannel.
InstalledVersion ReadInstalledVersion(const WizardSession& session, const ImageSlot& slot);

// One row of the modules page: column texts, check mark and image slot.
struct ModulePlanRow {
    ImageSlot* slot = nullptr;
    std::string module;    // "Module": the slot name, or "Main"
    std::string newText;   // "New": the embedded version
    std::string existing;  // "Existing": the installed version or the read failure
    std::string comment;   // "To be updated", "No update needed", "Error reading version", "Can be updated"
    bool checked = false;  // proposed for the update
};

// Column captions of the plan, in order.
inline constexpr const char* kModulePlanColumns[] = {"Module", "New", "Existing", "Comment"};

// Builds the plan for the session's model, fills `list` with it (old rows
// removed; texts in column order, check mark, slot) and stores the list as
// the session's moduleList, the job's input. Returns the rows as listed.
std::vector<ModulePlanRow> BuildModulePlan(WizardSession& session, CheckList& list);

// What the instrument reports at the end of a job, read once: the report,
// the check of each module and the history all take it from here.
struct InstalledSlotVersion {
    const ImageSlot* slot = nullptr;
    InstalledVersion version;
};
struct InstalledConfiguration {
    // The installed package header (series 7 and 8 first; else after the
    // main package's version), as ReadInstalledHeader reads it.
    std::vector<uint8_t> header;
    uint32_t headerCount = 0;
    bool headerRead = false;
    std::vector<InstalledSlotVersion> versions;  // in report order
};

// Reads what the report shows, in its order.
InstalledConfiguration ReadInstalledConfiguration(const WizardSession& session);

// Appends the installed modules and roles to `pane`; false when reading a
// version failed.
bool ReportInstalledConfiguration(const WizardSession& session, const InstalledConfiguration& installed,
                                  TextPane& pane);
// Both, for a caller that needs only the text.
bool ReportInstalledConfiguration(const WizardSession& session, TextPane& pane);

// The roles of the installed package header; nothing when it was not read.
std::vector<RoleCode> InstalledRolesOf(const InstalledConfiguration& installed);

// What each module of the job's account reads at the end, in the plan's
// terms (series-7/8 "Main" as the versions of its first component, as the
// plan showed them), and whether it is current; a module that runs the new
// version after a write without a restart counts as running. A main package
// erased or written in part reads as nothing, roles included. A module that
// cannot be read turns a success into a failure whose error names it and
// says why.
void AccountInstalledVersions(const WizardSession& session, const InstalledConfiguration& installed,
                              JobOutcome& outcome);
