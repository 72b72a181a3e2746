#include "engine/update_job.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/format.h"
#include "base/model_names.h"
#include "base/wire_protocol.h"
#include "devicelink/auto_lock.h"
#include "devicelink/endpoint_pair.h"
#include "devicelink/isp_mode.h"
#include "devicelink/register_access.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "engine/job_journal.h"
#include "engine/job_notifier.h"
#include "engine/job_parts.h"
#include "engine/job_reporter.h"
#include "engine/power_cycle.h"
#include "engine/program_image.h"
#include "engine/update_journal.h"
#include "firmware/check_list.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_slot.h"
#include "firmware/image_table.h"
#include "firmware/package_builder.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

constexpr uint32_t kJobStartWaitMs = 50;
constexpr uint32_t kIspEnteredWaitMs = 500;
constexpr int32_t kProgressUnits = 10000;
static_assert(kIspEnteredWaitMs == static_cast<uint32_t>(kPartSettleSeconds * 1000));

constexpr const char* kCannotEnterIsp = "*** Fatal error: cannot enter ISP mode.";
constexpr const char* kCannotReadFpgaBase = "*** Fatal error: cannot read FPGA_BASE.";
constexpr const char* kBodyFailed = "*** Image upload failed (image body)";
constexpr const char* kHeaderFailed = "*** Image upload failed (image header)";
constexpr const char* kUploadFailed = "*** Image upload failed.";

void ReportBytes(const WizardSession& session, JobReporter& reporter) {
    reporter.SetProgressBytes(session.bytesWritten, session.jobTotalBytes);
}

// What one write left in the module's memory.
void Account(ModuleOutcome& account, const ProgramProgress& progress, uint32_t imageBytes) {
    if (!progress.eraseStarted) return;
    account.bytesWritten = std::min(imageBytes, account.bytesTotal);
    account.state = account.bytesWritten == 0 ? ModuleState::Erased : ModuleState::PartlyWritten;
}

}  // namespace

void StartJobAccount(JobOutcome& outcome, const CheckList& list) {
    // The roles before the job are the front end's to note; all else starts afresh.
    std::vector<RoleCode> rolesBefore = std::move(outcome.rolesBefore);
    outcome = {};
    outcome.rolesBefore = std::move(rolesBefore);
    for (int row = 0; row < list.RowCount(); ++row) {
        const ImageSlot* slot = list.RowSlot(row);
        ModuleOutcome module;
        module.module = list.RowText(row, 0);
        module.slot = slot ? slot->name : module.module;
        module.checked = list.IsChecked(row);
        module.planned = list.RowText(row, 1);
        module.before = list.RowText(row, 2);
        module.bytesTotal = slot ? slot->size : 0;
        outcome.modules.push_back(std::move(module));
    }
}

namespace {

// An FPGA image goes as its body with the first 64 KiB blank, then as its
// header: until the header is written last, an interrupted write never
// leaves a valid header over a partial body. The two writes are one step for
// a stop request: after the body, the old image is gone and a blank header
// means no image at all, whereas the header takes a moment more and leaves
// the module whole. The blank 64 KiB are made chunk by chunk as they go.
const char* ProgramFpgaImage(WizardSession& session, JobReporter& reporter, const ImageSlot& slot, uint32_t address,
                             ModuleOutcome& account) {
    reporter.AppendLog("Writing image body\r\n");
    ProgramProgress body;
    const bool bodyWritten = ProgramImage(session, reporter, session.channel.CommandPair(), slot.data, slot.size,
                                          address, isp::kDestFpga, isp::kFpgaHeaderBytes, &body);
    // The blank header area of the body holds nothing of the image.
    const uint32_t bodyBytes = body.sent > isp::kFpgaHeaderBytes ? body.sent - isp::kFpgaHeaderBytes : 0;
    Account(account, body, bodyBytes);
    if (!bodyWritten) return kBodyFailed;
    // The header area is sent twice but counts once.
    session.bytesWritten -= static_cast<int32_t>(isp::kFpgaHeaderBytes);
    ReportBytes(session, reporter);
    reporter.AppendLog("Writing image header\r\n");
    ProgramProgress header;
    const bool headerWritten = ProgramImage(session, reporter, session.channel.CommandPair(), slot.data,
                                            isp::kFpgaHeaderBytes, 0, isp::kDestFpga, 0, &header);
    // Its erase leaves a body without a header: no image runs from it.
    account.state = ModuleState::PartlyWritten;
    account.bytesWritten = bodyBytes + std::min(header.sent, isp::kFpgaHeaderBytes);
    if (!headerWritten) return kHeaderFailed;
    return nullptr;
}

// Why the job stops: its message, and whether the operator asked for it
// (between modules, so no module failed). Empty message: go on.
struct PartStop {
    std::string message;
    bool byOperator = false;

    PartStop() = default;
    PartStop(const char* text) : message(text ? text : "") {}  // NOLINT: a failure's message converts
    PartStop(std::string text) : message(std::move(text)) {}   // NOLINT
    static PartStop Operator() {
        PartStop stop(kStoppedByOperator);
        stop.byOperator = true;
        return stop;
    }
    bool Stops() const { return !message.empty(); }
};

// One checked row. Returns the stop, or none to go on; skipped is set when
// the row was passed over without writing (passedOver then true).
PartStop RunPart(WizardSession& session, JobReporter& reporter, ImageSlot& slot, bool series78, std::string& skipped,
                    bool& passedOver, ModuleOutcome& account) {
    Clock& clock = ProcessClock();
    if (series78 && slot.resourceId == firmware::kMcResource) {
        // For the rest of the process: a series-7/8 main package is a header file.
        slot.destination = isp::kDestHeader;
        slot.afterProgramming = AfterProgramming::PowerCycle;
    }
    if (series78) {
        reporter.AppendLog(Format("Part %s\r\n", slot.name));
    } else {
        reporter.AppendLog(Format("Part %s ->%s\r\n", slot.name, SlotText(slot).c_str()));
    }
    reporter.ModuleStarted(slot.name);

    uint32_t address = 0;
    if (slot.versionRegister == static_cast<int32_t>(reg::BF_VERSION)) {
        uint32_t base = 0;
        const bool inIsp = EnterIspMode(session.channel.CommandPair());
        const bool baseRead = inIsp && ReadWordRegister(session.channel.CommandPair(), reg::FPGA_BASE, base);
        if (baseRead) address = 0u - base;
        reporter.AppendLog(Format("--- address %X\r\n", address));
        if (!inIsp) return kCannotEnterIsp;
        // Address 0 is where the main package lives: a bitstream written
        // there would destroy it.
        if (!baseRead) return kCannotReadFpgaBase;
    }

    const EndpointPair pair = session.channel.PairFor(slot.destination);
    if (!EnterIspMode(pair)) return kCannotEnterIsp;
    clock.SleepMs(kIspEnteredWaitMs);

    if (slot.destination == isp::kDestFpga) {
        if (slot.size < isp::kFpgaHeaderBytes) {
            const std::string text =
                Format("FPGA image size %d is less than 64K, skipping.", static_cast<int>(slot.size));
            reporter.ShowMessage(PromptId::UpdateWarning, "Warning", text, PromptIcon::Error);
            if (skipped.empty()) skipped = text;
            passedOver = true;
            return {};
        }
        if (const char* failure = ProgramFpgaImage(session, reporter, slot, address, account)) return failure;
    } else {
        ProgramProgress progress;
        const bool written = ProgramImage(session, reporter, pair, slot.data, slot.size, 0,
                                          static_cast<uint8_t>(slot.destination), 0, &progress);
        Account(account, progress, progress.sent);
        if (!written) return kUploadFailed;
    }
    account.bytesWritten = account.bytesTotal;

    if (NeedsPowerCycle(slot, series78)) {
        account.state = ModuleState::AwaitingPowerCycle;
        // The module is whole; the power cycle only starts the next one.
        if (session.stopRequested) return PartStop::Operator();
        const PowerCycleEnd end = RunPowerCycle(session, reporter, slot, series78);
        if (end.stopped) return PartStop::Operator();
        if (end.failure.empty()) account.state = ModuleState::Running;
        return end.failure;
    }
    account.state = ModuleState::Written;
    return {};
}

}  // namespace

bool NeedsPowerCycle(const ImageSlot& slot, bool series78) {
    return slot.afterProgramming == AfterProgramming::PowerCycle ||
           (series78 && slot.resourceId == firmware::kMcResource);
}

bool NeedsPowerCycle(const CheckList& list, bool series78) {
    for (int row = 0; row < list.RowCount(); ++row) {
        const ImageSlot* slot = list.RowSlot(row);
        if (list.IsChecked(row) && slot && NeedsPowerCycle(*slot, series78)) return true;
    }
    return false;
}

bool StartJob(WizardSession& session) {
    // Before anything else: while the job runs, its thread owns the device.
    if (session.jobThread) return true;
    const bool series78 = IsSeries78Model(DeviceModelText(session));
    if (!series78 && session.mcSlot)
        ApplyRoleSelection(session.mcSlot, session.changeConfiguration, session.moduleList, session.rolesTree);

    int64_t total = 0;
    if (CheckList* list = session.moduleList) {
        for (int row = 0; row < list->RowCount(); ++row) {
            const ImageSlot* slot = list->RowSlot(row);
            if (list->IsChecked(row) && slot) total += slot->size;
        }
    }
    session.jobTotalBytes = static_cast<int32_t>(total);
    if (total == 0) return false;
    session.bytesWritten = 0;
    session.progressDivisor = session.jobTotalBytes / kProgressUnits;
    // Without a front end the job could neither report nor end visibly.
    if (!session.progressPage) return false;
    // The account and its journal record exist before the first byte goes;
    // a journal that cannot be written leaves its reason in journalProblem.
    StartJobAccount(session.jobOutcome, *session.moduleList);
    session.jobOutcome.ran = true;
    if (!session.journalProgram.empty())
        JournalUpdateStart(session.ChosenInstrument(), session.jobOutcome, session.journalProgram,
                           session.journalProblem);
    session.jobThread = std::make_unique<std::thread>([&session] { UpdateJobThread(session); });
    return true;
}

unsigned UpdateJobThread(WizardSession& session) {
    if (session.progressPage) RunUpdateJob(session, *session.progressPage);
    return 0;
}

void RunUpdateJob(WizardSession& session, JobNotifier& frontEnd) {
    // Every report also keeps the history up with the modules' states.
    JournalingReporter reporter(frontEnd.Reporter(), session);
    Clock& clock = ProcessClock();
    clock.SleepMs(kJobStartWaitMs);
    ReportBytes(session, reporter);
    if (session.progressDivisor != 0)
        reporter.SetProgressRange({0, static_cast<uint16_t>(session.jobTotalBytes / session.progressDivisor)});
    const int64_t start = clock.WallSeconds();
    const bool series78 = IsSeries78Model(DeviceModelText(session));

    std::string skipped;
    if (CheckList* list = session.moduleList) {
        // StartJob made the account; a job run directly (tests) makes its own.
        if (!session.jobOutcome.ran) {
            StartJobAccount(session.jobOutcome, *list);
            session.jobOutcome.ran = true;
        }
        // What the front end is told is planned is what runs, part by part.
        const std::vector<JobPart> parts = PlanJobParts(*list, series78);
        reporter.JobPlanned(parts);
        for (const JobPart& part : parts) {
            ImageSlot* slot = list->RowSlot(part.row);
            PartStop stop = session.stopRequested ? PartStop::Operator() : PartStop();
            ModuleOutcome* account = session.jobOutcome.Find(slot->name);
            if (!stop.Stops()) {
                bool passedOver = false;
                ModuleOutcome unlisted;
                stop = RunPart(session, reporter, *slot, series78, skipped, passedOver, account ? *account : unlisted);
                reporter.ModuleEnded(slot->name, !stop.Stops() && !passedOver);
                if (account && stop.Stops() && !stop.byOperator) account->error = stop.message;
                if (account && passedOver) account->error = skipped;
            }
            if (stop.Stops()) {
                session.jobOutcome.result = stop.byOperator ? JobResult::Stopped : JobResult::Failure;
                session.jobOutcome.error = stop.message;
                session.jobError = stop.message;
                reporter.JobStopped();
                reporter.SetStatusLine(stop.message);
                reporter.AppendLog(stop.message + "\r\n");
                break;
            }
        }
    }
    // A checked module left unwritten is no success, although the job went on.
    if (session.jobError.empty()) session.jobError = skipped;
    if (session.jobOutcome.error.empty() && !skipped.empty()) {
        session.jobOutcome.result = JobResult::Failure;
        session.jobOutcome.error = skipped;
    }
    session.jobOutcome.seconds = static_cast<double>(clock.WallSeconds() - start);

    ReportBytes(session, reporter);
    const std::string completed = Format("Completed in %.1f seconds", static_cast<double>(clock.WallSeconds() - start));
    reporter.AppendLog(completed + "\r\n");
    reporter.SetStatusLine(completed);
    reporter.Beep();
    if (session.progressDivisor != 0)
        reporter.SetProgressPosition(static_cast<int16_t>(session.jobTotalBytes / session.progressDivisor));
    if (session.mcSlot && session.mcSlot->ownsData) ReleaseOwnedData(*session.mcSlot);
    FreeRoleItems(session.rolesTree);
    // The end record, before the front end is told: a wizard closed on its
    // progress page has still recorded how the job ended.
    reporter.Ended();
    frontEnd.JobEnded();
}
