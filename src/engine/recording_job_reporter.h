#pragma once
// A JobReporter that keeps every report in order, for tests (and for any
// front end that wants a transcript). Messages and questions are recorded
// and then asked through the process Prompter, so a ScriptedPrompter
// answers them. Safe to read from another thread while a job runs.

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/job_notifier.h"
#include "engine/job_reporter.h"

enum class JobEventKind { Status, Log, Range, Position, Message, Question, Beep, ModuleStart, ModuleEnd };

struct JobEvent {
    JobEventKind kind;
    std::string text;     // status, log, message or question text; the module of a start or end
    std::string caption;  // message and question
    PromptIcon icon = PromptIcon::None;
    int32_t first = 0;                // range lower bound, position, the answer (1 = Yes), a module's end (1 = whole)
    int32_t second = 0;               // range upper bound
    PromptId id = PromptId::Unnamed;  // message and question
};

// One of the job's structured events: a counter, the end of a step, a power
// cycle's wait beginning or ending, the job stopping.
struct JobStepEvent {
    enum class Kind { Counted, Ended, WaitStarted, WaitEnded, Stopped };
    Kind kind;
    JobStep step = JobStep::Erase;  // Counted and Ended
    uint32_t done = 0;
    uint32_t total = 0;
    // The number of events in Events() when this one came.
    size_t before = 0;
};

class RecordingJobReporter : public JobReporter {
public:
    void SetStatusLine(std::string_view text) override { Add({JobEventKind::Status, std::string(text), {}}); }
    void AppendLog(std::string_view text) override {
        std::lock_guard lock(mutex_);
        events_.push_back({JobEventKind::Log, std::string(text), {}});
        log_.append(text);
    }
    void SetProgressRange(ProgressRange range) override {
        std::lock_guard lock(mutex_);
        range_ = range;
        events_.push_back({JobEventKind::Range, {}, {}, PromptIcon::None, range.lower, range.upper});
    }
    void SetProgressPosition(int16_t position) override {
        std::lock_guard lock(mutex_);
        position_ = position;
        events_.push_back({JobEventKind::Position, {}, {}, PromptIcon::None, position});
    }
    void SetProgressBytes(int64_t written, int64_t total) override {
        std::lock_guard lock(mutex_);
        bytesWritten_ = written;
        totalBytes_ = total;
    }
    void ModuleStarted(std::string_view module) override { Add({JobEventKind::ModuleStart, std::string(module), {}}); }
    void ModuleEnded(std::string_view module, bool ok) override {
        Add({JobEventKind::ModuleEnd, std::string(module), {}, PromptIcon::None, ok ? 1 : 0});
    }
    void StepCounted(JobStep step, uint32_t done, uint32_t total) override {
        AddStep({JobStepEvent::Kind::Counted, step, done, total});
    }
    void StepEnded(JobStep step) override { AddStep({JobStepEvent::Kind::Ended, step}); }
    void PowerCycleWaitStarted() override { AddStep({JobStepEvent::Kind::WaitStarted}); }
    void PowerCycleWaitEnded() override { AddStep({JobStepEvent::Kind::WaitEnded}); }
    void JobStopped() override { AddStep({JobStepEvent::Kind::Stopped}); }
    PromptAnswer ShowMessage(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon) override {
        Add({JobEventKind::Message, std::string(text), std::string(caption), icon, 0, 0, id});
        return JobReporter::ShowMessage(id, caption, text, icon);
    }
    PromptAnswer ShowInstruction(PromptId id, std::string_view caption, std::string_view text,
                                 PromptIcon icon) override {
        Add({JobEventKind::Message, std::string(text), std::string(caption), icon, 0, 0, id});
        return JobReporter::ShowInstruction(id, caption, text, icon);
    }
    bool AskYesNo(PromptId id, std::string_view caption, std::string_view text, PromptIcon icon) override {
        const bool yes = JobReporter::AskYesNo(id, caption, text, icon);
        Add({JobEventKind::Question, std::string(text), std::string(caption), icon, yes ? 1 : 0, 0, id});
        return yes;
    }
    void Beep() override { Add({JobEventKind::Beep, {}, {}}); }

    // The byte counts the job told last.
    int64_t BytesWritten() const {
        std::lock_guard lock(mutex_);
        return bytesWritten_;
    }
    int64_t TotalBytes() const {
        std::lock_guard lock(mutex_);
        return totalBytes_;
    }

    // The structured events, apart from Events() so that its sequence stays
    // the texts and the bar.
    std::vector<JobStepEvent> StepEvents() const {
        std::lock_guard lock(mutex_);
        return stepEvents_;
    }

    std::vector<JobEvent> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Everything appended to the log pane, in order.
    std::string Log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::vector<std::string> Texts(JobEventKind kind) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> texts;
        for (const JobEvent& event : events_)
            if (event.kind == kind) texts.push_back(event.text);
        return texts;
    }
    std::vector<JobEvent> Of(JobEventKind kind) const {
        std::lock_guard lock(mutex_);
        std::vector<JobEvent> found;
        for (const JobEvent& event : events_)
            if (event.kind == kind) found.push_back(event);
        return found;
    }
    std::string StatusLine() const {
        std::lock_guard lock(mutex_);
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->kind == JobEventKind::Status) return it->text;
        return {};
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
        log_.clear();
        stepEvents_.clear();
    }

private:
    void Add(JobEvent event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    void AddStep(JobStepEvent event) {
        std::lock_guard lock(mutex_);
        event.before = events_.size();
        stepEvents_.push_back(event);
    }

    mutable std::mutex mutex_;
    std::vector<JobEvent> events_;
    std::vector<JobStepEvent> stepEvents_;
    std::string log_;
    ProgressRange range_;
    int16_t position_ = 0;
    int64_t bytesWritten_ = 0;
    int64_t totalBytes_ = 0;
};

// A front end for tests: a recording reporter, and a wait for the job's end
// (on state, never on time).
class RecordingJobFrontEnd final : public JobNotifier {
public:
    JobReporter& Reporter() override { return reporter; }
    void JobEnded() override {
        std::lock_guard lock(mutex_);
        ++endings_;
        ended_.notify_all();
    }
    void WaitForEnd() {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return endings_ > 0; });
    }
    int Endings() const {
        std::lock_guard lock(mutex_);
        return endings_;
    }

    RecordingJobReporter reporter;

private:
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    int endings_ = 0;
};
