// kpxupdate update: one instrument, along the wizard's road: images, device,
// modules, roles, review, the job, and the installed configuration with
// SUCCESS or FAILURE at the end.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/format.h"
#include "base/model_names.h"
#include "base/plain_text_pane.h"
#include "cli/bench/bench_power_cycle.h"
#include "cli/terminal/cli_job_reporter.h"
#include "cli/terminal/cli_output.h"
#include "cli/terminal/cli_prompter.h"
#include "cli/commands/commands.h"
#include "cli/terminal/exit_status.h"
#include "cli/terminal/job_report_styles.h"
#include "cli/terminal/job_signals.h"
#include "cli/options/module_check.h"
#include "cli/options/operator_choices.h"
#include "cli/terminal/plan_output.h"
#include "engine/update_journal.h"
#include "cli/choice/wizard_road.h"
#include "engine/module_plan.h"
#include "engine/result_record.h"
#include "engine/update_job.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_slot.h"
#include "firmware/image_table.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"
#include "pages/completion_page_logic.h"
#include "pages/modules_page_logic.h"
#include "pages/progress_page_logic.h"
#include "pages/review_page_logic.h"
#include "pages/roles_page_logic.h"
#include "session/release_at_exit.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

constexpr int kNotFinished = -1;

// The plan's "Comment" column, and what it says of a module --modules names
// that the instrument runs newer than this program's image.
constexpr size_t kCommentColumn = 3;
constexpr char kNewerInstalledComment[] = "Newer installed";
constexpr char kRollBackComment[] = "Roll back";

// Once per problem: the start and the end of an update may both fail to
// reach the history for the same reason.
void SayJournalProblem(WizardSession& session) {
    if (session.journalProblem.empty()) return;
    PrintWarning("the update history was not written: " + session.journalProblem);
    session.journalProblem.clear();
}

// What the command line chose, checked before the instrument is touched.
struct UpdateChoices {
    bool noModules = false;            // --modules none
    std::vector<std::string> modules;  // --modules, else the plan's marks
    bool rolesGiven = false;
    std::vector<RoleCode> roles;  // --roles, else the roles page's marks
};

bool ParseChoices(const CliOptions& options, UpdateChoices& choices, std::string& error) {
    if (options.modules) {
        if (*options.modules == kNoModules) {
            choices.noModules = true;
        } else if (!SplitList(*options.modules, choices.modules)) {
            error = "--modules: expected module names separated by commas, e.g. UX,UF,MC, or \"none\"";
            return false;
        }
    }
    if (options.roles) {
        if (!ParseRoleCodes(*options.roles, choices.roles, error)) return false;
        choices.rolesGiven = true;
    }
    return true;
}

class UpdateRun {
public:
    UpdateRun(const CliOptions& options, CliPrompter& prompter) : options_(options), prompter_(prompter) {}

    int Run();

    // A JSON "result" line for a run that ended before it wrote one.
    void EnsureResult(int exitStatus);

private:
    int Finish(int exitStatus);
    int Refuse(int exitStatus, const std::string& text, ResultOutcome outcome = ResultOutcome::Failure);
    // A step of the road that has printed why it stopped.
    int Stop(const RoadStep& step);
    int ChooseModules(const UpdateChoices& choices);
    // Unchecks the modules named in --modules that the instrument runs newer
    // than this program's images, unless --allow-older rolls them back;
    // returns what was left, one sentence each.
    std::vector<std::string> HoldBackOlder();
    int ChooseRoles(const UpdateChoices& choices);
    // --roles against the roles the instrument's model may carry, before
    // anything is asked.
    int CheckRoleChoice(const UpdateChoices& choices);
    int RunJob();
    void Review();
    // The result record of a run that ended before any job.
    void EmitResult(ResultOutcome outcome, const std::string& error);
    // The result record from the job's account.
    void EmitResult(const JobOutcome& outcome);
    // The modules page as the wizard shows it, before anything is chosen.
    void ShowPlan(const ModulesPageView& view);
    // The modules not excluded with --modules that the end reading could not
    // read or found older than their new images, one clause each; empty when
    // there are none.
    std::string LeftBehindText(const JobOutcome& outcome) const;
    // The end reading into the session's account, and the result every
    // front end states: the job's own, else the modules left behind, else an
    // unanswered question.
    JobOutcome Conclude(PlainTextPane& report);
    // The end of a run that programmed nothing: SUCCESS only when every
    // module that must be current reads so.
    int FinishWithoutJob();

    const CliOptions& options_;
    CliPrompter& prompter_;
    std::string label_;
    PlainCheckList modules_;
    PlainRoleTree roles_;
    std::vector<bool> required_;  // per plan row: must read current at the end
    std::vector<std::string> rollback_;  // the modules --allow-older takes back to an older version
    bool resultEmitted_ = false;
    PowerCycleTarget instrument_;
    Instrument chosen_;
};

int UpdateRun::Finish(int exitStatus) {
    ReleaseAtExit();
    return exitStatus;
}

void UpdateRun::EmitResult(ResultOutcome outcome, const std::string& error) {
    if (!options_.json) return;
    resultEmitted_ = true;
    if (modules_.RowCount() == 0) {
        EmitJsonLine(ResultRecordWithoutJob(chosen_, outcome, error));
        return;
    }
    // Once the plan was read, the record holds every row of it, each as the
    // plan found it: nothing was written.
    JobOutcome account;
    StartJobAccount(account, modules_);
    HistoryEntry entry = HistoryEntryOf(chosen_, account, Session().journalProgram);
    entry.outcome = ResultOutcomeName(outcome);
    entry.error = error;
    EmitJsonLine(ResultRecord(entry));
}

void UpdateRun::EmitResult(const JobOutcome& outcome) {
    if (!options_.json) return;
    resultEmitted_ = true;
    EmitJsonLine(ResultRecord(HistoryEntryOf(chosen_, outcome, Session().journalProgram)));
}

void UpdateRun::EnsureResult(int exitStatus) {
    if (!resultEmitted_) EmitResult(exitStatus == kExitSuccess ? ResultOutcome::Success : ResultOutcome::Failure, "");
}

int UpdateRun::Refuse(int exitStatus, const std::string& text, ResultOutcome outcome) {
    PrintError(text);
    EmitResult(outcome, text);
    return Finish(exitStatus);
}

int UpdateRun::Stop(const RoadStep& step) {
    EmitResult(step.passedOver ? ResultOutcome::PassedOver : ResultOutcome::Failure, step.error);
    return Finish(step.exitStatus);
}

void UpdateRun::ShowPlan(const ModulesPageView& view) {
    if (options_.json) {
        EmitModulePlan(modules_);
    } else {
        PrintModulePlan(view.deviceLine, modules_);
        std::printf("\n");
        std::fflush(stdout);
    }
}

std::string UpdateRun::LeftBehindText(const JobOutcome& outcome) const {
    std::string clauses;
    for (const std::string& line : ModulesLeftBehind(outcome, required_)) clauses += (clauses.empty() ? "" : "; ") + line;
    return clauses;
}

JobOutcome UpdateRun::Conclude(PlainTextPane& report) {
    WizardSession& session = Session();
    ReadCompletion(report);
    JobOutcome& outcome = session.jobOutcome;
    for (ModuleOutcome& module : outcome.modules)
        module.rollback = module.checked && module.state != ModuleState::NotStarted &&
                          std::find(rollback_.begin(), rollback_.end(), module.module) != rollback_.end();
    if (outcome.result == JobResult::Success) {
        if (const std::string leftBehind = LeftBehindText(outcome); !leftBehind.empty()) {
            outcome.result = JobResult::Failure;
            outcome.error = leftBehind;
        } else if (!prompter_.Unanswered().empty()) {
            outcome.result = JobResult::Failure;
            outcome.error = "unanswered: " + prompter_.Unanswered();
        }
    }
    JournalSessionUpdateEnd();
    SayJournalProblem(session);
    return outcome;
}

int UpdateRun::FinishWithoutJob() {
    // The modules that must be current are checked against one reading of
    // the instrument, as after a job.
    WizardSession& session = Session();
    StartJobAccount(session.jobOutcome, modules_);
    const InstalledConfiguration installed = ReadInstalledConfiguration(session);
    AccountInstalledVersions(session, installed, session.jobOutcome);
    // Nothing was written: the roles before are the roles read now.
    if (session.jobOutcome.rolesBefore.empty()) session.jobOutcome.rolesBefore = session.jobOutcome.rolesAfter;
    // A module the end reading could not read has failed it already.
    const std::string leftBehind = LeftBehindText(session.jobOutcome);
    if (leftBehind.empty() && session.jobOutcome.result == JobResult::Success) {
        EmitResult(session.jobOutcome);
        return Finish(kExitSuccess);
    }
    if (session.jobOutcome.result == JobResult::Success) {
        session.jobOutcome.result = JobResult::Failure;
        session.jobOutcome.error = leftBehind;
    }
    if (!options_.json) std::printf("%s\n", OutcomeText(session.jobOutcome).c_str());
    EmitResult(session.jobOutcome);
    return Finish(kExitFailure);
}

std::vector<std::string> UpdateRun::HoldBackOlder() {
    // The plan never proposes a module the instrument runs newer than this
    // program's image; --modules can name one. Writing it goes back to an
    // older version, which only --allow-older asks for.
    std::vector<std::string> kept;
    for (int row = 0; row < modules_.RowCount(); ++row) {
        const ImageSlot* slot = modules_.RowSlot(row);
        if (!modules_.IsChecked(row) || !slot) continue;
        const InstalledVersion installed = ReadInstalledVersion(Session(), *slot);
        if (installed.failed || !installed.newer) continue;
        if (options_.allowOlder) {
            modules_.SetRowText(row, kCommentColumn, kRollBackComment);
            rollback_.push_back(modules_.RowText(row, 0));
            continue;
        }
        modules_.SetChecked(row, false);
        modules_.SetRowText(row, kCommentColumn, kNewerInstalledComment);
        kept.push_back(Format("%s left at %s: the instrument runs a newer version than %s (--allow-older writes it)",
                              modules_.RowText(row, 0).c_str(), installed.text.c_str(),
                              modules_.RowText(row, 1).c_str()));
    }
    return kept;
}

int UpdateRun::ChooseModules(const UpdateChoices& choices) {
    const ModulesPageView view = ActivateModulesPage(modules_);
    if (!view.unfinishedWarning.empty()) PrintWarning(view.unfinishedWarning);
    // Without --modules every module of the plan must end current, those it
    // could not read included; --modules names the ones that must.
    required_.assign(static_cast<size_t>(modules_.RowCount()), !options_.modules.has_value());
    // The plan is shown as the job will run it: with --modules applied.
    std::string error;
    if (view.accepted && !choices.modules.empty() && !ApplyModuleChoice(choices.modules, modules_, error)) {
        ShowPlan(view);
        return Refuse(kExitUsage, error);
    }
    const std::vector<std::string> keptNewer = view.accepted && !choices.modules.empty() ? HoldBackOlder() : std::vector<std::string>{};
    ShowPlan(view);
    for (const std::string& kept : keptNewer) PrintWarning(kept);
    if (!view.accepted) return kNotFinished;  // no firmware update: the page passes itself over
    if (!choices.modules.empty())
        for (int row = 0; row < modules_.RowCount(); ++row)
            required_[static_cast<size_t>(row)] = modules_.IsChecked(row);
    if (!prompter_.AgreePlan(modules_)) return Refuse(kExitFailure, "stopped by the operator before the job", ResultOutcome::Stopped);
    if (ConfirmModuleChoice(modules_)) return kNotFinished;

    if (!prompter_.Unanswered().empty())
        return Refuse(kExitFailure, "the update of BF needs confirmation: answer on a terminal or pass --yes");
    if (BfModuleChecked(modules_)) return Refuse(kExitFailure, "the update of BF was not confirmed");
    // Nothing to do: fine for an instrument that is up to date, a failure for
    // one whose firmware this program cannot update.
    const Prompt nothing = NothingToDoMessage(Session().ChosenInstrument());
    const bool upToDate = nothing.id == PromptId::UpToDate;
    if (!upToDate) {
        EmitResult(ResultOutcome::Failure, nothing.text);
        return Finish(kExitFailure);
    }
    // "No update needed." holds only for modules that could be read.
    return FinishWithoutJob();
}

int UpdateRun::ChooseRoles(const UpdateChoices& choices) {
    const RolesPageView view = ActivateRolesPage(roles_);
    if (!view.rolesNote.empty()) PrintWarning(view.rolesNote);
    std::string error;
    if (choices.rolesGiven && !ApplyRoleChoice(choices.roles, roles_, error)) return Refuse(kExitUsage, error);
    // The page's own limits, where the wizard would have shown it.
    if ((view.accepted || choices.rolesGiven) && !RolesPageNext(roles_))
        return Refuse(choices.rolesGiven ? kExitUsage : kExitFailure, "the device roles chosen cannot be installed");
    return kNotFinished;
}

int UpdateRun::CheckRoleChoice(const UpdateChoices& choices) {
    if (!choices.rolesGiven) return kNotFinished;
    const WizardSession& session = Session();
    PlainRoleTree offered;
    FillRoleTree(offered, session.mcSlot, session.modelName, DeviceModelText(session));
    std::string error;
    const bool applies = ApplyRoleChoice(choices.roles, offered, error);
    FreeRoleItems(&offered);
    return applies ? kNotFinished : Refuse(kExitUsage, error);
}

void UpdateRun::Review() {
    if (options_.json) return;
    const ReviewTexts review = ComposeReview(Session());
    std::printf("%s\n\n", TerminalText(review.summary).c_str());
    std::fflush(stdout);
}

int UpdateRun::RunJob() {
    const ReportStyle style = options_.json   ? ReportStyle::JsonLines
                              : IsTerminal(2) ? ReportStyle::ProgressBar
                                              : ReportStyle::PlainLines;
    std::unique_ptr<CliJobReporter> reporter = MakeJobReporter(style);
    CliJobFrontEnd frontEnd(*reporter);
    WizardSession& session = Session();
    session.progressPage = &frontEnd;
    // A child of update --all has guarded itself from its start.
    std::optional<JobSignalGuard> signalGuard;
    if (!options_.child) signalGuard.emplace(session, label_);

    reporter->AppendLog(ProgressFirstLine(label_));
    if (!StartJob(session)) {
        session.progressPage = nullptr;
        if (!options_.json) std::printf("Nothing to install.\n");
        return FinishWithoutJob();
    }
    SayJournalProblem(session);
    frontEnd.WaitForEnd();
    if (session.jobThread && session.jobThread->joinable()) session.jobThread->join();
    session.progressPage = nullptr;
    reporter->Finish();

    PlainTextPane report;
    const JobOutcome outcome = Conclude(report);
    // A stop during the last module, with no power cycle after it, let that
    // module finish: nothing was left undone.
    if (session.stopRequested && outcome.result == JobResult::Success)
        PrintWarning("the job had finished when the stop came: every module was written");
    const std::string outcomeText = OutcomeText(outcome);
    if (options_.json) {
        EmitJsonLine({{"type", "report"}, {"text", report.Text()}});
        // A failed update is an error line too, for a script that reads only those.
        if (outcome.result != JobResult::Success)
            EmitJsonLine({{"type", "error"}, {"text", outcome.error.empty() ? outcomeText : outcome.error}});
        EmitResult(outcome);
    } else {
        std::printf("\n%s\n%s\n", TerminalText(report.Text()).c_str(), outcomeText.c_str());
    }
    return Finish(outcome.result == JobResult::Success ? kExitSuccess : kExitFailure);
}

int UpdateRun::Run() {
    UpdateChoices choices;
    std::string error;
    if (!ParseChoices(options_, choices, error)) {
        PrintError(error);
        EmitResult(ResultOutcome::Failure, error);
        return kExitUsage;
    }
    if (const RoadStep step = CheckPackageOption(options_.packagePath); !step.ok) return Stop(step);
    if (const RoadStep step = StartProgram(); !step.ok) return Stop(step);

    WizardSession& session = Session();
    // --modules, --roles and --configure are what configuration mode allows.
    session.restrictedMode = !(options_.modules || options_.roles || options_.configure);
    OperationPageView operation;
    if (const RoadStep step = PassOperationPage(options_.packagePath, operation); !step.ok) return Stop(step);
    if (const RoadStep step = CheckReleaseAndPin(options_); !step.ok) return Stop(step);
    // Roles named on the command line are a configuration change: without
    // it the job would keep the installed package and drop them silently.
    // "--modules none" without roles leaves nothing to do: the page's own box.
    if (!OperationPageNext(!choices.noModules, options_.configure || choices.rolesGiven))
        return Stop({false, kExitUsage, "No operations selected."});
    if (const RoadStep step = PassDeviceListPage(options_, chosen_); !step.ok) return Stop(step);
    const Instrument& chosen = chosen_;
    label_ = chosen.Label();
    if (options_.json)
        EmitJsonLine({{"type", "device"},
                      {"label", label_},
                      {"serial", chosen.serial},
                      {"model", chosen.model},
                      {"port", chosen.port}});
    instrument_ = PowerCycleTargetOf(chosen);
    session.journalProgram = JournalProgramName("kpxupdate");

    prompter_.SetInstructionHandler(BenchPowerCycle(options_, instrument_, session));

    if (const int status = CheckRoleChoice(choices); status != kNotFinished) return status;
    if (const int status = ChooseModules(choices); status != kNotFinished) return status;
    if (const int status = ChooseRoles(choices); status != kNotFinished) return status;
    if (!prompter_.CanAnswer() && NeedsPowerCycle(modules_, chosen.Series78()))
        return Refuse(kExitFailure,
                      "the update needs the instrument to be power-cycled during the job: run it on a terminal "
                      "to confirm, or pass --yes");
    if (const RoadStep step = VerifyImagesToWrite(); !step.ok) return Stop(step);
    Review();
    return RunJob();
}

}  // namespace

int RunUpdate(const CliOptions& options) {
    // A reader that goes away (`| head`, a closed terminal) never stops an
    // update: the output is dropped, the exit status still tells the outcome.
    IgnoreBrokenPipes();
    // update --all passes the operator's signals on to its children: one that
    // comes before the job must stop that job too, not end the child unheard.
    std::optional<JobSignalGuard> signalGuard;
    if (options.child) signalGuard.emplace(Session(), options.devices.empty() ? "" : options.devices.front());
    CliPrompter prompter({options.yes, CanAskOnTerminal(), options.json, options.askParent});
    ScopedPrompter usePrompter(prompter);
    UpdateRun run(options, prompter);
    const int exitStatus = run.Run();
    run.EnsureResult(exitStatus);
    return exitStatus;
}
