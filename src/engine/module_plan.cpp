/*
 * Reads the firmware versions a connected device holds and compares them with the session's
 * images, to plan an update and to report what is installed. BuildModulePlan fills the check list
 * and returns the same rows. ReadInstalledConfiguration takes one reading of the device, which
 * ReportInstalledConfiguration prints and AccountInstalledVersions enters into the job's outcome
 * without asking the device again. ClassOf sorts the model name into the flags that decide which
 * slots appear. Rows and version entries point at the session's image slots, which must therefore
 * stay in place while either is used.
 */
#include "engine/module_plan.h"

#include <algorithm>
#include <array>

#include "base/little_endian.h"
#include "base/model_names.h"
#include "base/text_pane.h"
#include "base/wire_protocol.h"
#include "devicelink/endpoint_pair.h"
#include "devicelink/register_access.h"
#include "engine/header_file.h"
#include "engine/model_groups.h"
#include "firmware/check_list.h"
#include "firmware/component_version_text.h"
#include "firmware/image_slot.h"
#include "firmware/image_table.h"
#include "firmware/package_format.h"
#include "firmware/role_catalogue.h"
#include "firmware/version.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

constexpr const char* kCannotEnterIspAdvice = "The device cannot enter ISP mode. Power cycle the device.";
constexpr const char* kCannotReadVersion = "Cannot read version";
constexpr const char* kPackageNotWhole = "no whole package in flash";
constexpr size_t kInfoVersionBytes = 16;
constexpr size_t kInfoVersionAt = 4;

// The "Main" row of an HDMI-group model needs at least this installed.
constexpr uint32_t kHdmiMinimumFpga = 0x000205;
constexpr uint32_t kHdmiMinimumFpgaSecond = 0x010922;

// The flags are set independently of one another, so the order of the tests matters: PlanLists and
// ReportLists ask for kpx738 first, and its choice of slots then wins over the rules below it.
struct ModelClass {
    std::string model;
    bool series78 = false;
    bool kpx738 = false;
    bool pdModel = false;
    ModelGroup group = ModelGroup::None;
};

ModelClass ClassOf(const std::string& model) {
    ModelClass c;
    c.model = model;
    c.series78 = IsSeries78Model(model);
    c.kpx738 = IsKpx738Model(model);
    c.pdModel = IsPdModel(model);
    c.group = ModelGroupOf(model);
    return c;
}

// Slots the plan lists for the model, in table order.
bool PlanLists(const ModelClass& c, const ImageSlot& slot) {
    if (c.kpx738) return slot.resourceId == firmware::kPxResource || slot.resourceId == firmware::kMcResource;
    if (c.series78) return slot.resourceId == firmware::kMcResource;
    if (slot.resourceId == firmware::kPxResource) return false;
    // Reached only by models outside both special classes: they get every slot but PX, and the PD
    // slot only when the model is a PD one.
    return slot.resourceId != firmware::kPdResource || c.pdModel;
}

// Slots the installed report lists after the header line.
bool ReportLists(const ModelClass& c, const ImageSlot& slot) {
    // The main package is left out here because ReadInstalledConfiguration covers it through the
    // package header for series 7/8 models.
    if (c.kpx738) return slot.resourceId == firmware::kPxResource;
    if (slot.resourceId == firmware::kPxResource) return false;
    return slot.resourceId != firmware::kPdResource || c.pdModel;
}

std::string GroupHeaderVersionText(ModelGroup group) {
    const char* file = HeaderFileNameOf(group);
    return file ? HeaderFileVersionText(file) : "-";
}

// The "Main" row's new version, in the form its existing one is read: the
// package the device list page loaded (a package file given, or the group's
// header file), else the header file beside the program.
std::string PlannedMainText(const WizardSession& session, ModelGroup group) {
    if (session.mcSlot && session.mcSlot->ownsData) return MainPackageVersionText(session.mcSlot->Bytes());
    const char* file = HeaderFileNameOf(group);
    return file ? HeaderFileMainVersionText(file) : "-";
}

// The header of the package installed on the device: INFO_COUNT, INFO_READY
// and the FIFO read, each only after the one before succeeded. count: the
// component count, bounded by the header's id words; 0 when a read failed
// (the header then reads as zeros).
struct InstalledHeader {
    std::array<uint8_t, package::kHeaderSize> bytes{};
    uint32_t count = 0;
    bool read = false;
};

InstalledHeader ReadInstalledHeader(const DeviceChannel& channel) {
    InstalledHeader header;
    const EndpointPair pair = channel.CommandPair();
    uint32_t count = 0;
    uint32_t ready = 0;
    uint32_t received = 0;
    if (ReadWordRegister(pair, reg::INFO_COUNT, count) && ReadWordRegister(pair, reg::INFO_READY, ready) &&
        ReadFifoData(pair, header.bytes, received)) {
        // The count comes from the device and later indexes the id words in a header of fixed
        // size; without the bound, a larger value would read beyond it.
        header.count = std::min(count, package::kMaxComponents);
        header.read = true;
    } else {
        // A FIFO read that failed midway may have filled some bytes already, so they are wiped
        // rather than taken for a header.
        header.bytes.fill(0);
    }
    return header;
}

// With substr(0, 2) this splits a slot text into two columns and drops the third character: "ab
// cde" gives "ab" and "cde". A text of three characters or fewer gives an empty string.
std::string FromFourthCharacter(const std::string& text) { return text.size() > 3 ? text.substr(3) : std::string(); }

// By name, not by place: a field added to the record must not take over a
// failure's mark.
InstalledVersion FailedRead(const char* why) {
    InstalledVersion result;
    result.text = why;
    result.failed = true;
    return result;
}

}  // namespace

// A negative versionRegister means the version comes from the INFO block, otherwise from that
// register. Along the way upToDate is only ever cleared and newer only ever set, so each finding
// adds to the record's defaults and none takes back an earlier one.
InstalledVersion ReadInstalledVersion(const ImageSlot& slot, const EndpointPair& pair) {
    InstalledVersion result;
    uint32_t installed = 0;
    if (slot.versionRegister < 0) {
        uint32_t count = 0;
        uint32_t ready = 0;
        if (!ReadWordRegister(pair, reg::INFO_COUNT, count) ||
            (count != 0 && !ReadWordRegister(pair, reg::INFO_READY, ready))) {
            return FailedRead(kCannotEnterIspAdvice);
        }
        // With a count of zero INFO_READY is not even read. Then, or when ready is zero, installed
        // stays 0, which is below any nonzero slot version, so the module reads as out of date
        // instead of failed.
        if (count != 0 && ready != 0) {
            std::array<uint8_t, kInfoVersionBytes> info{};
            uint32_t received = 0;
            // A reply too short to hold the version word is no version.
            if (!ReadFifoData(pair, info, received) || received < kInfoVersionAt + 4)
                return FailedRead(kCannotEnterIspAdvice);
            installed = ReadLe32(info, kInfoVersionAt);
        }
        // An engineering build is out of date whatever its number, and the test at the end keeps a
        // high number from marking it as newer.
        if (IsEngineeringBuild(installed)) {
            result.text = "engineering FW ";
            result.upToDate = false;
        }
    } else if (!ReadWordRegister(pair, static_cast<uint32_t>(slot.versionRegister), installed)) {
        return FailedRead(kCannotReadVersion);
    }
    if (slot.secondVersion != 0) {
        uint32_t second = 0;
        // The second version is in the register just below the first. A failed read counts as 0,
        // which is below the nonzero version wanted here, so the module is not taken as up to
        // date.
        if (!ReadWordRegister(pair, static_cast<uint32_t>(slot.versionRegister - 1), second)) second = 0;
        if (second < slot.secondVersion) result.upToDate = false;
        if (second > slot.secondVersion) result.newer = true;
        result.text += FormatVersion(installed) + "/" + FormatVersion(second);
    } else {
        result.text += FormatVersion(installed);
    }
    // With two versions both marks can hold at once: a slot of 0x10/0x20 against an installed
    // 0x11/0x1F is newer by the first and out of date by the second. With one version, a newer one
    // stays up to date.
    if (installed < slot.version) result.upToDate = false;
    if (installed > slot.version && !IsEngineeringBuild(installed)) result.newer = true;
    return result;
}

InstalledVersion ReadInstalledVersion(const WizardSession& session, const ImageSlot& slot) {
    return ReadInstalledVersion(slot, session.channel.PairFor(slot.destination));
}

// Keeps the address of the list in the session, so the list has to live as long as the session
// uses it. Earlier rows are cleared first. The returned rows are a separate record: changing them
// afterwards does not change the list.
std::vector<ModulePlanRow> BuildModulePlan(WizardSession& session, CheckList& list) {
    session.moduleList = &list;
    list.Clear();
    const ModelClass model = ClassOf(session.modelName);

    std::vector<ModulePlanRow> rows;
    for (ImageSlot& slot : session.images) {
        if (!PlanLists(model, slot)) continue;
        ModulePlanRow row;
        row.slot = &slot;
        row.comment = "To be updated";
        const InstalledVersion installed = ReadInstalledVersion(session, slot);
        row.existing = installed.text;
        if (installed.failed) {
            row.comment = "Error reading version";
        } else if (installed.upToDate) {
            row.comment = "No update needed";
        }
        const std::string slotText = SlotText(slot);
        if (model.series78 && slot.resourceId == firmware::kMcResource) {
            row.module = "Main";
            // A module whose version could not be read stays visible with its error, but is not
            // selected for programming.
            if (installed.failed) {
                row.newText = FromFourthCharacter(slotText);
                row.checked = false;
            } else {
                const EndpointPair command = session.channel.CommandPair();
                uint32_t fpga = 0;
                uint32_t fpgaSecond = 0;
                if (!ReadWordRegister(command, reg::BF_VERSION, fpga)) fpga = 0;
                if (!ReadWordRegister(command, reg::FPGA_VERSION2, fpgaSecond)) fpgaSecond = 0;
                // The two version words replace the text found above, and a failed read shows as
                // 0. For the HDMI group, a value below either minimum drops the row altogether
                // instead of leaving it unchecked: 0x000204 in the first word is enough, however
                // high the second.
                row.existing = FormatVersion(fpga) + "/" + FormatVersion(fpgaSecond);
                // Older HDMI firmware cannot take the package this way.
                if (model.group == ModelGroup::Hdmi && (fpga < kHdmiMinimumFpga || fpgaSecond < kHdmiMinimumFpgaSecond))
                    continue;
                row.comment = "Can be updated";
                row.newText = PlannedMainText(session, model.group);
                // Checked even when the comparison above found the package up to date; the comment
                // set just before likewise replaces "No update needed".
                row.checked = true;
            }
        } else {
            row.module = slotText.substr(0, 2);
            row.newText = FromFourthCharacter(slotText);
            row.checked = !installed.upToDate;
        }
        rows.push_back(std::move(row));
    }

    // The PX controller goes with the main package.
    const auto find = [&rows](uint32_t resource) {
        return std::find_if(rows.begin(), rows.end(),
                            [resource](const ModulePlanRow& r) { return r.slot->resourceId == resource; });
    };
    // Looked up only after the last push_back, which could have invalidated the iterators. The
    // main row's check replaces the PX row's own, so a PX that is up to date is still checked
    // along with it. If the main row was dropped, the PX row keeps its own check.
    if (const auto mc = find(firmware::kMcResource), px = find(firmware::kPxResource);
        mc != rows.end() && px != rows.end())
        px->checked = mc->checked;

    // The list is filled last so that it gets the PX row's final check, and in the order of rows,
    // so both number them alike.
    for (const ModulePlanRow& row : rows)
        list.AppendRow({row.module, row.newText, row.existing, row.comment}, row.checked, row.slot);
    return rows;
}

InstalledConfiguration ReadInstalledConfiguration(const WizardSession& session) {
    InstalledConfiguration installed;
    const ModelClass model = ClassOf(session.modelName);
    const auto readHeader = [&] {
        const InstalledHeader header = ReadInstalledHeader(session.channel);
        installed.header.assign(header.bytes.begin(), header.bytes.end());
        installed.headerCount = header.count;
        installed.headerRead = header.read;
    };
    // Series 7/8 models are described by the package header alone, except that kpx738 goes on to
    // read its PX version. For other models the header is read right after the version of the MC
    // slot.
    if (model.series78) {
        readHeader();
        if (!model.kpx738) return installed;
    }
    for (ImageSlot& slot : session.images) {
        if (!ReportLists(model, slot)) continue;
        installed.versions.push_back({&slot, ReadInstalledVersion(session, slot)});
        if (slot.resourceId == firmware::kMcResource) readHeader();
    }
    return installed;
}

// Prints everything it can and returns false if the header of a series 7/8 model or any listed
// version could not be read. An outdated module does not make it false.
bool ReportInstalledConfiguration(const WizardSession& session, const InstalledConfiguration& installed,
                                  TextPane& pane) {
    bool result = true;
    const ModelClass model = ClassOf(session.modelName);
    std::array<uint8_t, package::kHeaderSize> header{};
    // The recorded header may be shorter than a full one, or empty; the bytes it lacks stay zero,
    // so the reads below remain within bounds.
    std::copy_n(installed.header.begin(), std::min(installed.header.size(), header.size()), header.begin());
    if (model.series78) {
        const std::string version = GroupHeaderVersionText(model.group);
        AppendLog(pane, version + " [" + ComponentVersionText(header, 0, false) + "]\r\n");
        // An instrument that no longer answers has not shown what it holds.
        if (!installed.headerRead) result = false;
        if (!model.kpx738) return result;
    }
    for (const InstalledSlotVersion& entry : installed.versions) {
        const ImageSlot& slot = *entry.slot;
        const InstalledVersion& version = entry.version;
        std::string line = SlotText(slot);
        if (version.failed) {
            line += " [Error reading version: " + version.text + "]";
            result = false;
        } else if (version.upToDate) {
            line += " [No update needed]";
        } else {
            line += " [" + version.text + "]";
        }
        AppendLog(pane, line + "\r\n");
        if (slot.resourceId != firmware::kMcResource) continue;
        for (uint32_t i = 0; i < installed.headerCount; ++i) {
            // The index is the component's place in the header, for its id word and its version
            // alike. If component 1 of 3 is not allowed, the lines for 0 and 2 still use places 0
            // and 2.
            const RoleCode code = RoleCodeOf(ReadLe32(header, package::kIdWordsAt + 4 * i));
            const RoleDescriptionResult role = RoleDescription(code, model.model);
            if (!role.allowed) continue;
            AppendLog(pane, "   " + role.text + " [" + ComponentVersionText(header, static_cast<int>(i), true) +
                                "]\r\n");
        }
    }
    return result;
}

bool ReportInstalledConfiguration(const WizardSession& session, TextPane& pane) {
    return ReportInstalledConfiguration(session, ReadInstalledConfiguration(session), pane);
}

// Keeps the header's order, with repeated roles and those the report would skip. An empty result
// can mean no components or no header read, so callers need headerRead to tell these apart.
std::vector<RoleCode> InstalledRolesOf(const InstalledConfiguration& installed) {
    std::vector<RoleCode> roles;
    if (!installed.headerRead) return roles;
    for (uint32_t i = 0; i < installed.headerCount; ++i)
        roles.push_back(RoleCodeOf(ReadLe32(installed.header, package::kIdWordsAt + 4 * i)));
    return roles;
}

// Expects a reading taken after the job. It first settles each module's version, error and state,
// then the roles, and last the job's result, which a version that cannot be read turns from
// success to failure.
void AccountInstalledVersions(const WizardSession& session, const InstalledConfiguration& installed,
                              JobOutcome& outcome) {
    const ModelClass model = ClassOf(session.modelName);
    // A main package that was erased or written in part is no package at
    // all, whatever the instrument still reports from the header it read
    // before the write: neither its version nor its roles are there.
    bool packageWhole = true;
    for (ModuleOutcome& module : outcome.modules) {
        // Cleared first, so a module that no entry below matches ends with no version and no error
        // instead of earlier values.
        module.after.clear();
        module.afterError.clear();
        module.current = false;
        if (module.slot == "MC" &&
            (module.state == ModuleState::Erased || module.state == ModuleState::PartlyWritten)) {
            module.afterError = kPackageNotWhole;
            packageWhole = false;
        } else if (model.series78 && module.slot == "MC") {
            // In the form of the plan's "Main" row: the versions the
            // instrument reports the package running.
            if (installed.headerRead) {
                module.after = MainPackageVersionText(installed.header);
                // Compared as text, so planned has to be in the same format as
                // MainPackageVersionText gives.
                module.current = module.after == module.planned;
            } else {
                module.afterError = kCannotEnterIspAdvice;
            }
        } else {
            for (const InstalledSlotVersion& entry : installed.versions) {
                if (module.slot != entry.slot->name) continue;
                if (entry.version.failed) {
                    module.afterError = entry.version.text;
                } else {
                    module.after = entry.version.text;
                    module.current = entry.version.upToDate;
                }
            }
        }
        // Only a fully written module can advance, and only if the device reports the wanted
        // version. If that reading failed, it stays Written.
        if (module.state == ModuleState::Written && module.current) module.state = ModuleState::Running;
    }
    outcome.rolesAfter = packageWhole ? InstalledRolesOf(installed) : std::vector<RoleCode>{};
    outcome.rolesAfterRead = installed.headerRead && packageWhole;
    // An instrument that does not show what it holds has not shown success;
    // the operator is told which module and why.
    std::string unread;
    const auto note = [&unread](const std::string& module, const std::string& why) {
        unread += (unread.empty() ? "module " : "; module ") + module + " could not be read: " + why;
    };
    if (model.series78 && !installed.headerRead) note("Main", kCannotEnterIspAdvice);
    // Covers every version read, including slots the job did not program.
    for (const InstalledSlotVersion& entry : installed.versions)
        if (entry.version.failed) note(entry.slot->name, entry.version.text);
    // A job that had already failed or stopped keeps its own result and error. A module that was
    // read but is out of date does not change the result here; only an unreadable one does.
    if (!unread.empty() && outcome.result == JobResult::Success) {
        outcome.result = JobResult::Failure;
        outcome.error = unread;
    }
}
