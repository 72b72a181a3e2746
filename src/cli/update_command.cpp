// kpxupdate update: one instrument, along the wizard's road: images, device,
// modules, roles, review, the job, and the installed configuration with
// SUCCESS or FAILURE at the end.

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/release_at_exit.h"
#include "base/clock.h"
#include "base/model_names.h"
#include "base/plain_text_pane.h"
#include "cli/cli_job_reporter.h"
#include "cli/cli_output.h"
#include "cli/cli_prompter.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/job_report_styles.h"
#include "cli/operator_choices.h"
#include "cli/wizard_road.h"
#include "engine/update_job.h"
#include "firmware/image_slot.h"
#include "firmware/image_table.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"
#include "pages/completion_page_logic.h"
#include "pages/modules_page_logic.h"
#include "pages/progress_page_logic.h"
#include "pages/review_page_logic.h"
#include "pages/roles_page_logic.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

constexpr int kNotFinished = -1;

// What the command line chose, checked before the instrument is touched.
struct UpdateChoices {
    bool noModules = false;            // --modules none
    std::vector<std::string> modules;  // --modules, else the plan's marks
    bool rolesGiven = false;
    std::vector<RoleCode> roles;  // --roles, else the roles page's marks
};

bool ParseChoices(const CliOptions& options, UpdateChoices& choices) {
    if (options.modules) {
        if (*options.modules == kNoModules) {
            choices.noModules = true;
        } else if (!SplitList(*options.modules, choices.modules)) {
            PrintError("--modules: expected module names separated by commas, e.g. UX,UF,MC, or \"none\"");
            return false;
        }
    }
    if (options.roles) {
        std::string error;
        if (!ParseRoleCodes(*options.roles, choices.roles, error)) {
            PrintError(error);
            return false;
        }
        choices.rolesGiven = true;
    }
    return true;
}

// Whether a checked module makes the job wait for the operator to
// power-cycle the instrument (series 7 and 8 treat the main package so too).
bool NeedsPowerCycle(const CheckList& list) {
    const bool series78 = IsSeries78Model(DeviceModelText(Session()));
    for (int row = 0; row < list.RowCount(); ++row) {
        const ImageSlot* slot = list.RowSlot(row);
        if (!list.IsChecked(row) || !slot) continue;
        if (slot->afterProgramming == 2 || (series78 && slot->resourceId == firmware::kMcResource)) return true;
    }
    return false;
}

class UpdateRun {
public:
    UpdateRun(const CliOptions& options, CliPrompter& prompter) : options_(options), prompter_(prompter) {}

    int Run();

private:
    int Finish(int exitStatus);
    int Refuse(int exitStatus, const std::string& text);
    int ChooseModules(const UpdateChoices& choices);
    int ChooseRoles(const UpdateChoices& choices);
    int RunJob();
    void Review();
    // The "result" JSON line; seconds only for a job that ran.
    void EmitResult(const std::string& outcome, const std::string& error, const std::vector<std::string>& modules = {},
                    const std::vector<std::string>& done = {}, double seconds = -1);

    const CliOptions& options_;
    CliPrompter& prompter_;
    std::string label_;
    PlainCheckList modules_;
    PlainRoleTree roles_;
};

int UpdateRun::Finish(int exitStatus) {
    ReleaseAtExit();
    return exitStatus;
}

void UpdateRun::EmitResult(const std::string& outcome, const std::string& error,
                           const std::vector<std::string>& modules, const std::vector<std::string>& done,
                           double seconds) {
    if (!options_.json) return;
    JsonLine line{{"type", "result"}, {"device", label_},   {"outcome", outcome},
                  {"error", error},   {"modules", modules}, {"done", done}};
    if (seconds >= 0) line["seconds"] = seconds;
    EmitJsonLine(line);
}

int UpdateRun::Refuse(int exitStatus, const std::string& text) {
    PrintError(text);
    EmitResult("FAILURE", text);
    return Finish(exitStatus);
}

int UpdateRun::ChooseModules(const UpdateChoices& choices) {
    const ModulesPageView view = ActivateModulesPage(modules_);
    if (!view.accepted) return kNotFinished;  // no firmware update: the page passes itself over
    std::string error;
    if (!choices.modules.empty() && !ApplyModuleChoice(choices.modules, modules_, error))
        return Refuse(kExitUsage, error);
    if (ConfirmModuleChoice(modules_)) return kNotFinished;

    if (!prompter_.Unanswered().empty())
        return Refuse(kExitFailure, "the update of BF needs confirmation: answer on a terminal or pass --yes");
    if (BfModuleChecked(modules_)) return Refuse(kExitFailure, "the update of BF was not confirmed");
    // Nothing to do: fine for an instrument that is up to date, a failure for
    // one whose firmware this program cannot update.
    const Prompt nothing = NothingToDoMessage(label_);
    const bool upToDate = nothing.icon == PromptIcon::Information;
    EmitResult(upToDate ? kSuccessText : "FAILURE", upToDate ? "" : nothing.text);
    return Finish(upToDate ? kExitSuccess : kExitFailure);
}

int UpdateRun::ChooseRoles(const UpdateChoices& choices) {
    const RolesPageView view = ActivateRolesPage(roles_);
    std::string error;
    if (choices.rolesGiven && !ApplyRoleChoice(choices.roles, roles_, error)) return Refuse(kExitUsage, error);
    // The page's own limits, where the wizard would have shown it.
    if ((view.accepted || choices.rolesGiven) && !RolesPageNext(roles_))
        return Refuse(choices.rolesGiven ? kExitUsage : kExitFailure, "the device roles chosen cannot be installed");
    return kNotFinished;
}

void UpdateRun::Review() {
    if (options_.json) return;
    const ReviewTexts review = ComposeReview(Session());
    std::printf("%s\n\n", TerminalText(review.summary).c_str());
    std::fflush(stdout);
}

int UpdateRun::RunJob() {
    const ReportStyle style = options_.json                ? ReportStyle::JsonLines
                              : isatty(STDERR_FILENO) != 0 ? ReportStyle::ProgressBar
                                                           : ReportStyle::PlainLines;
    std::unique_ptr<CliJobReporter> reporter = MakeJobReporter(style);
    CliJobFrontEnd frontEnd(*reporter);
    WizardSession& session = Session();
    session.progressPage = &frontEnd;

    std::vector<std::string> chosen;
    const uint64_t startUs = ProcessClock().NowUs();
    reporter->AppendLog(ProgressFirstLine(label_));
    if (!StartJob()) {
        session.progressPage = nullptr;
        EmitResult(kSuccessText, "");
        if (!options_.json) std::printf("Nothing to install.\n");
        return Finish(kExitSuccess);
    }
    // StartJob has settled the main package's check mark: these are the
    // modules the job programs.
    for (int row = 0; row < modules_.RowCount(); ++row)
        if (modules_.IsChecked(row)) chosen.push_back(modules_.RowText(row, 0));
    frontEnd.WaitForEnd();
    if (session.jobThread && session.jobThread->joinable()) session.jobThread->join();
    session.progressPage = nullptr;
    reporter->Finish();
    const double seconds = std::round(static_cast<double>(ProcessClock().NowUs() - startUs) / 1e5) / 10;

    std::vector<std::string> done = reporter->PartsStarted();
    if (!session.jobError.empty() && !done.empty()) done.pop_back();  // the part the job stopped in

    PlainTextPane report;
    const CompletionView completion = ActivateCompletionPage(report);
    std::string outcome = completion.outcome;
    if (!prompter_.Unanswered().empty() && outcome == kSuccessText)
        outcome = "FAILURE: unanswered: " + prompter_.Unanswered();
    if (options_.json) {
        EmitJsonLine({{"type", "report"}, {"text", report.Text()}});
        EmitResult(outcome, session.jobError, chosen, done, seconds);
    } else {
        std::printf("\n%s\n%s\n", TerminalText(report.Text()).c_str(), outcome.c_str());
    }
    return Finish(outcome == kSuccessText ? kExitSuccess : kExitFailure);
}

int UpdateRun::Run() {
    UpdateChoices choices;
    if (!ParseChoices(options_, choices)) return kExitUsage;
    if (const RoadStep step = StartProgram(); !step.ok) return step.exitStatus;

    WizardSession& session = Session();
    // --modules, --roles and --configure are what configuration mode allows.
    session.restrictedMode = !(options_.modules || options_.roles || options_.configure);
    OperationPageView operation;
    if (const RoadStep step = PassOperationPage(options_.packagePath, operation); !step.ok)
        return Finish(step.exitStatus);
    // Roles named on the command line are a configuration change: without
    // it the job would keep the installed package and drop them silently.
    // "--modules none" without roles leaves nothing to do: the page's own box.
    if (!OperationPageNext(!choices.noModules, options_.configure || choices.rolesGiven)) return Finish(kExitUsage);
    if (const RoadStep step = PassDeviceListPage(options_, label_); !step.ok) return Finish(step.exitStatus);
    if (options_.json) EmitJsonLine({{"type", "device"}, {"label", label_}});

    if (const int status = ChooseModules(choices); status != kNotFinished) return status;
    if (const int status = ChooseRoles(choices); status != kNotFinished) return status;
    if (!options_.yes && !CanAskOnTerminal() && NeedsPowerCycle(modules_))
        return Refuse(kExitFailure,
                      "the update needs the instrument to be power-cycled during the job: run it on a terminal "
                      "to confirm, or pass --yes");
    Review();
    return RunJob();
}

}  // namespace

int RunUpdate(const CliOptions& options) {
    CliPrompter prompter({options.yes, CanAskOnTerminal(), options.json});
    ScopedPrompter usePrompter(prompter);
    UpdateRun run(options, prompter);
    return run.Run();
}
