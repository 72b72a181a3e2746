#include "engine/job_journal.h"

#include "engine/update_journal.h"
#include "session/wizard_session.h"

namespace {

constexpr char kStarted[] = "erase-started";
constexpr char kWriting[] = "write-started";
constexpr char kWritten[] = "written";
constexpr char kPowerCycleConfirmed[] = "power-cycle-confirmed";
constexpr char kPowerCycleWaitEnded[] = "power-cycle-wait-ended";
constexpr char kStepEnded[] = "step-ended";
constexpr char kEnded[] = "module-ended";
constexpr char kStopped[] = "job-stopped";
constexpr char kMessage[] = "message";
constexpr char kQuestion[] = "question";
constexpr char kJobEnded[] = "job-ended";

// The state the account would give once it catches up with a notification
// that the module's part went as far as `atLeast`.
ModuleState Caught(ModuleState account, ModuleState atLeast) {
    if (account == ModuleState::NotStarted) return atLeast;
    if (account == ModuleState::Erased && atLeast == ModuleState::PartlyWritten) return atLeast;
    return account;
}

}  // namespace

JournalingReporter::JournalingReporter(JobReporter& frontEnd, WizardSession& session)
    : frontEnd_(frontEnd), session_(session) {}

void JournalingReporter::Note(const char* event, ModuleState atLeast) {
    // What a notification showed of the current part holds until the
    // account catches up at the part's end.
    implied_ = Caught(implied_, atLeast);
    JobOutcome& account = session_.jobOutcome;
    if (account.historyId.empty() || session_.journalProgram.empty()) return;
    // The account is made as the job starts, after this reporter.
    written_.resize(account.modules.size(), ModuleState::NotStarted);
    writtenBytes_.resize(account.modules.size(), 0);
    for (size_t index = 0; index < account.modules.size(); ++index) {
        const ModuleOutcome& module = account.modules[index];
        HistoryModule line = HistoryModuleOf(module);
        if (module.slot == slot_ && Caught(module.state, implied_) != module.state) {
            line.state = Caught(module.state, implied_);
            line.bytesWritten = 0;
        }
        if (line.state == written_[index] &&
            (line.state != ModuleState::PartlyWritten || line.bytesWritten == writtenBytes_[index]))
            continue;
        std::string ignored;
        if (!JournalModuleState(account, line, event, ignored)) continue;
        written_[index] = line.state;
        writtenBytes_[index] = line.bytesWritten;
    }
}

void JournalingReporter::ModuleStarted(std::string_view module) {
    slot_ = module;
    // Written before the part sends anything: a module the history calls
    // not started has been sent nothing.
    Note(kStarted, ModuleState::Erased);
    frontEnd_.ModuleStarted(module);
}

void JournalingReporter::ModuleEnded(std::string_view module, bool ok) {
    // The account is whole for the part now: it alone tells.
    slot_.clear();
    implied_ = ModuleState::NotStarted;
    Note(kEnded);
    frontEnd_.ModuleEnded(module, ok);
}

void JournalingReporter::StepCounted(JobStep step, uint32_t done, uint32_t total) {
    if (step == JobStep::Write) Note(kWriting, ModuleState::PartlyWritten);
    frontEnd_.StepCounted(step, done, total);
}

void JournalingReporter::StepEnded(JobStep step) {
    Note(step == JobStep::Write ? kWritten : kStepEnded);
    frontEnd_.StepEnded(step);
}

void JournalingReporter::PowerCycleWaitStarted() {
    Note(kPowerCycleConfirmed);
    frontEnd_.PowerCycleWaitStarted();
}

void JournalingReporter::PowerCycleWaitEnded() {
    Note(kPowerCycleWaitEnded);
    frontEnd_.PowerCycleWaitEnded();
}

void JournalingReporter::JobStopped() {
    Note(kStopped);
    frontEnd_.JobStopped();
}

PromptAnswer JournalingReporter::ShowMessage(PromptId id, std::string_view caption, std::string_view text,
                                             PromptIcon icon) {
    // The operator may take minutes over a box (a power cycle asked for):
    // the history tells what the flash holds meanwhile.
    Note(kMessage);
    return frontEnd_.ShowMessage(id, caption, text, icon);
}

PromptAnswer JournalingReporter::ShowInstruction(PromptId id, std::string_view caption, std::string_view text,
                                                 PromptIcon icon) {
    // A power cycle asked for: the operator may take minutes over it.
    Note(kMessage);
    return frontEnd_.ShowInstruction(id, caption, text, icon);
}

bool JournalingReporter::AskYesNo(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon) {
    Note(kQuestion);
    return frontEnd_.AskYesNo(id, caption, text, icon);
}

void JournalingReporter::Ended() {
    Note(kJobEnded);
    if (session_.journalProgram.empty()) return;
    std::string ignored;
    JournalUpdateEnd(session_.ChosenInstrument(), session_.jobOutcome, session_.journalProgram, ignored);
}
