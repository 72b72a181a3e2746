#pragma once
// The job's lines in the update history as it goes (history_journal.h): a
// JobReporter that passes every report on to the front end's and, on the
// job's notifications, appends a "state" line each time what a module's
// flash holds changes, so that a job killed at any point leaves a history
// that tells what the flash holds up to its last line. The states are the
// job's account's (session.jobOutcome), read on the job thread that writes
// them; before the account has caught up, a notification stands for the
// state it begins: a module's part started may have erased it, a write
// started has written part of it. Ended() writes the end record from the
// account as the job ends, whether or not a front end reads the instrument
// again afterwards (its own end record then takes this one's place).
//
// A line that cannot be written is passed over: the start record's problem
// has been told, and the job never waits on its history.

#include <string>
#include <string_view>
#include <vector>

#include "engine/job_reporter.h"
#include "session/job_outcome.h"

class WizardSession;

class JournalingReporter final : public JobReporter {
public:
    JournalingReporter(JobReporter& frontEnd, WizardSession& session);

    void SetStatusLine(std::string_view text) override { frontEnd_.SetStatusLine(text); }
    void AppendLog(std::string_view text) override { frontEnd_.AppendLog(text); }
    void SetProgressRange(ProgressRange range) override { frontEnd_.SetProgressRange(range); }
    void SetProgressPosition(int16_t position) override { frontEnd_.SetProgressPosition(position); }
    void SetProgressBytes(int64_t written, int64_t total) override { frontEnd_.SetProgressBytes(written, total); }
    void JobPlanned(const std::vector<JobPart>& parts) override { frontEnd_.JobPlanned(parts); }
    void ModuleStarted(std::string_view module) override;
    void ModuleEnded(std::string_view module, bool ok) override;
    void StepCounted(JobStep step, uint32_t done, uint32_t total) override;
    void StepEnded(JobStep step) override;
    void PowerCycleWaitStarted() override;
    void PowerCycleWaitEnded() override;
    void JobStopped() override;
    PromptAnswer ShowMessage(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon) override;
    PromptAnswer ShowInstruction(PromptId id, std::string_view caption, std::string_view text,
                                 PromptIcon icon) override;
    bool AskYesNo(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon) override;
    void Beep() override { frontEnd_.Beep(); }

    // The job has ended: its last states and its end record.
    void Ended();

private:
    // Writes a line for each module whose state differs from the last one
    // written; atLeast: how far the notification shows the current part
    // went, while the account has not caught up with it.
    void Note(const char* event, ModuleState atLeast = ModuleState::NotStarted);

    JobReporter& frontEnd_;
    WizardSession& session_;
    std::string slot_;  // the current part's slot name
    ModuleState implied_ = ModuleState::NotStarted;  // how far notifications showed the current part went
    std::vector<ModuleState> written_;  // per module of the account: the state its last line gave
    std::vector<uint32_t> writtenBytes_;
};
