#pragma once
// How the update engine reports while it works: the progress page's status
// line, log pane, progress bar, message boxes and beep. Every call is
// synchronous: it returns once the view shows the change or the operator has
// closed the box. The wizard implements it over its widgets, the
// command-line tool over a terminal or JSON lines, tests with
// RecordingJobReporter.

#include <cstdint>
#include <string_view>

#include "base/prompter.h"
#include "engine/job_parts.h"

// Bounds of the progress bar; 16 bits each, as the bar takes them.
struct ProgressRange {
    uint16_t lower = 0;
    uint16_t upper = 100;
};

class JobReporter {
public:
    virtual ~JobReporter() = default;

    // Replaces the one-line status text.
    virtual void SetStatusLine(std::string_view text) = 0;
    // Appends to the log pane and scrolls to its end; texts keep "\r\n".
    virtual void AppendLog(std::string_view text) = 0;
    virtual void SetProgressRange(ProgressRange range) = 0;
    virtual ProgressRange GetProgressRange() = 0;
    virtual void SetProgressPosition(int16_t position) = 0;
    virtual int16_t GetProgressPosition() = 0;
    // The job's bytes sent so far (padded to words, may pass the total) and
    // its total; told before any report that follows a change. The bar's
    // range and position stay the page's own.
    virtual void SetProgressBytes(int64_t written, int64_t total) {
        (void)written;
        (void)total;
    }
    // The parts the job is about to program, once, before the first one.
    virtual void JobPlanned(const std::vector<JobPart>& parts) { (void)parts; }
    // A module's part begins (the slot name, as its "Part" line shows it)
    // and ends: ok when it was written and the job may go on to the next
    // (false also for a part passed over, or whose power cycle failed).
    virtual void ModuleStarted(std::string_view module) { (void)module; }
    virtual void ModuleEnded(std::string_view module, bool ok) {
        (void)module;
        (void)ok;
    }
    // A modal box with an OK button; icon Error, Warning or Information.
    // By default asked through the process Prompter, so a front end that
    // installed one needs nothing more. Ok once the operator has read it;
    // Cancel from a front end that could not carry out an instruction (a
    // power cycle that was not done), which stops the job.
    virtual PromptAnswer ShowMessage(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon);
    // A modal Yes/No box; true for Yes. By default the process Prompter.
    virtual bool AskYesNo(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon);
    // The platform's information sound.
    virtual void Beep() = 0;
};
