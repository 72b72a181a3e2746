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

// The steps of a part that count as they go, each shown by its own status
// line: the device erasing, the image being written and the device finishing
// the write.
enum class JobStep { Erase, Write, Completion };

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
    virtual void SetProgressPosition(int16_t position) = 0;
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
    // What the job is doing, as events beside the status and log texts that
    // show it to a person: a front end that weighs the job or thins out its
    // reports decides on these, never on the texts.
    //
    // A step's counter moved; the status line that shows it follows at once.
    // Erase: the device's block counter (it may pass the total) of the 64 KiB
    // blocks the image covers; write: the part's bytes sent of its padded
    // size; completion: the device's counter, total 0.
    virtual void StepCounted(JobStep step, uint32_t done, uint32_t total) {
        (void)step;
        (void)done;
        (void)total;
    }
    // An erase or a write is over, told after its "Erased in" or "Written
    // in" line (a write also when it failed).
    virtual void StepEnded(JobStep step) { (void)step; }
    // The wait after a confirmed power cycle begins, told before its
    // "Waiting for device..." line, and ends: the instrument is back, or the
    // job gives up on it.
    virtual void PowerCycleWaitStarted() {}
    virtual void PowerCycleWaitEnded() {}
    // The job stops early, on an error or the operator's stop; the status
    // line with the reason follows.
    virtual void JobStopped() {}
    // A modal box with an OK button; icon Error, Warning or Information.
    // By default asked through the process Prompter, so a front end that
    // installed one needs nothing more. Ok once the operator has read it.
    virtual PromptAnswer ShowMessage(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon);
    // A modal box listing steps the operator carries out and then confirms
    // (PromptInstruction::ConfirmWhenDone); by default the process Prompter.
    // Ok once done; Cancel from a front end that could not have them done (a
    // power cycle that was not done), which stops the job.
    virtual PromptAnswer ShowInstruction(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon);
    // A modal Yes/No box; true for Yes. By default the process Prompter.
    virtual bool AskYesNo(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon);
    // The platform's information sound.
    virtual void Beep() = 0;
};
