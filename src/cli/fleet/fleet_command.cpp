// kpxupdate update --all | --device A --device B ...: every chosen instrument
// updated in parallel, one child process each (the session is process-wide,
// so each instrument needs a process, a lock and a log of its own), then a
// summary table.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/clock.h"
#include "base/console.h"
#include "base/format.h"
#include "base/stop_signals.h"
#include "cli/terminal/cli_output.h"
#include "cli/terminal/cli_prompter.h"
#include "cli/commands/commands.h"
#include "cli/choice/device_choice.h"
#include "cli/terminal/exit_status.h"
#include "cli/fleet/fleet_child.h"
#include "cli/fleet/fleet_questions.h"
#include "cli/choice/port_choice.h"
#include "cli/bench/power_map.h"
#include "cli/terminal/progress_bar.h"
#include "cli/terminal/upper_case.h"
#include "cli/choice/wizard_road.h"
#include "engine/result_record.h"
#include "pages/completion_page_logic.h"
#include "pages/device_list_page_logic.h"
#include "session/release_at_exit.h"

namespace {

// The children run with --json: each of their errors and warnings comes as a
// JSON line on stdout and as a line with this prefix on stderr.
constexpr char kChildComplaint[] = "kpxupdate: ";

// How the instruments of one run ended, counted.
struct FleetCount {
    size_t instruments = 0;
    size_t updated = 0;     // ended well: updated, or up to date
    size_t upToDate = 0;    // of those, the ones that needed nothing
    size_t failed = 0;      // ran and failed or was stopped
    size_t passedOver = 0;  // found, not run: held by another program, not usable
    size_t absent = 0;      // named, never found
    size_t expected = 0;    // --expect; 0: none given
    size_t found = 0;       // instruments the scan found (--all) or that were named and found
};

// The closing count, also when no instrument was there to count: a script
// reads the same last line either way.
void EmitTotal(const FleetCount& count) {
    JsonLine line{{"type", "total"},
                  {"instruments", count.instruments},
                  {"updated", count.updated},
                  {"upToDate", count.upToDate},
                  {"failed", count.failed},
                  {"notUpdated", count.instruments - count.updated - count.failed},
                  {"passedOver", count.passedOver},
                  {"absent", count.absent}};
    if (count.expected > 0) line["expected"] = count.expected;
    EmitJsonLine(line);
}

// Every instrument that did not end well makes the run fail: a failure
// first, then one passed over or missing. An orchestrator that trusts the
// exit status never takes a bench with a held instrument for done.
int FleetExitStatus(const FleetCount& count) {
    if (count.failed > 0) return kExitFailure;
    if (count.passedOver > 0 || count.absent > 0 || count.found < count.expected || count.updated == 0)
        return kExitIncomplete;
    return kExitSuccess;
}

// "SUCCESS", "FAILURE" or "FAILURE: " and the error, as one update ends
// its output.
std::string CompletionLine(const HistoryEntry& result) {
    ResultOutcome outcome = ResultOutcome::Failure;
    if (ResultOutcomeFromName(result.outcome, outcome) && ResultOutcomeGood(outcome)) return kSuccessText;
    return result.error.empty() ? std::string("FAILURE") : "FAILURE: " + result.error;
}

// Tells that fewer instruments were found than --expect asked for; true
// when so.
bool SayTooFew(const FleetCount& count) {
    if (count.found >= count.expected) return false;
    PrintError(Format("expected %zu instruments, found %zu", count.expected, count.found));
    return true;
}

struct FleetMember {
    std::string label;  // printed
    Subprocess child;   // its stdin is a pipe when it asks its parent
    std::string outBuffer;
    std::string errBuffer;
    int lastTenth = 0;
    nlohmann::ordered_json result;  // the child's "result" line, null until it comes
    int exitStatus = -1;
    int endSignal = 0;    // the signal that ended the child, 0 when it exited
    std::string skipped;  // why it was passed over; empty when it ran
    bool absent = false;  // named on the command line and not found
    // As the scan found it (its serial is handed to its child, which finds
    // the instrument by it); for one absent, what was named.
    Instrument identity;
};

class Fleet {
public:
    explicit Fleet(const CliOptions& options) : options_(options) {}
    ~Fleet() { signalGuard_.reset(); }

    void Add(FleetMember instrument) { instruments_.push_back(std::move(instrument)); }
    bool Has(const std::string& label) const {
        for (const FleetMember& instrument : instruments_)
            if (instrument.label == label) return true;
        return false;
    }
    void RunAll();
    // One result record for every instrument, the summary and the total;
    // the exit status.
    int Summarise(FleetCount count);

private:
    void Pump();
    void OnOutput(FleetMember& instrument, bool isOut, const std::string& bytes);
    void OnOutLine(FleetMember& instrument, const std::string& line);
    void OnErrLine(FleetMember& instrument, const std::string& line);
    void OnChildEnded(FleetMember& instrument);
    void Say(const FleetMember& instrument, const std::string& text);
    // How the instrument ended; its record in instrument.result.
    ResultOutcome Conclude(FleetMember& instrument);
    size_t IndexOf(const FleetMember& instrument) const {
        return static_cast<size_t>(&instrument - instruments_.data());
    }
    // The watcher thread's part of a signal.
    void OnSignal(int signal);
    void AnswerChild(size_t index, const std::string& answer);
    void OnTerminal(const std::string& bytes);
    // Lines typed ahead answer the questions as they come.
    void AnswerFromTyped();

    const CliOptions& options_;
    std::vector<FleetMember> instruments_;
    // The operator is asked on this terminal: every child asks its parent.
    bool askOnTerminal_ = false;
    std::unique_ptr<FleetQuestions> questions_;
    std::string typed_;
    bool terminalEnded_ = false;
    // The operator answers in real time, also when the instruments run in
    // virtual time.
    SystemClock operatorClock_;
    ChildOutputs outputs_;  // the watcher wakes the pump through it

    // Shared with the signal watcher.
    std::mutex childrenMutex_;
    std::vector<Subprocess*> running_;
    int firstSignal_ = 0;
    int signals_ = 0;
    std::optional<StopSignals> signalGuard_;
};

void Fleet::OnSignal(int signal) {
    std::lock_guard lock(childrenMutex_);
    // Each child stops its job the same way, or at once on a second signal.
    for (Subprocess* child : running_) child->Signal(signal);
    if (++signals_ > 1) EndBySignal(signal);
    firstSignal_ = signal;
    TellOperator(StopNotice("the instruments being updated"));
    outputs_.Wake();
}

void Fleet::AnswerChild(size_t index, const std::string& answer) {
    // A child that has ended reads nothing: the answer is dropped.
    instruments_[index].child.WriteInput(answer + "\n");
}

void Fleet::OnTerminal(const std::string& bytes) {
    if (bytes.empty())
        terminalEnded_ = true;
    else
        typed_ += bytes;
}

void Fleet::AnswerFromTyped() {
    size_t newline;
    while (questions_->Asking() && (newline = typed_.find('\n')) != std::string::npos) {
        std::string line = typed_.substr(0, newline);
        typed_.erase(0, newline + 1);
        // A console's lines end in CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        questions_->OnTerminalLine(line);
    }
    // Nobody left to answer.
    if (questions_->Asking() && terminalEnded_) questions_->EndOfInput();
}

void Fleet::Say(const FleetMember& instrument, const std::string& text) {
    std::fputs(LabelledLines(instrument.label, text).c_str(), stdout);
    std::fflush(stdout);
}

void Fleet::OnOutLine(FleetMember& instrument, const std::string& line) {
    nlohmann::ordered_json event = nlohmann::ordered_json::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object()) {
        Say(instrument, line);
        return;
    }
    const std::string type = event.value("type", "");
    if (type == "result") instrument.result = event;
    if (questions_) {
        // The child's plan and questions are for the operator at this
        // terminal, asked once and one at a time.
        if (type == "plan") return questions_->OnPlan(IndexOf(instrument), event);
        if (type == "question") return questions_->OnQuestion(IndexOf(instrument), event);
        if (type == "log" || type == "result") questions_->OnPastPlan(IndexOf(instrument));
    }
    if (options_.json) {
        JsonLine tagged{{"type", type}, {"device", instrument.label}};
        for (auto& [key, value] : event.items())
            if (key != "type") tagged[key] = value;
        EmitJsonLine(tagged);
        return;
    }
    if (type == "log" || type == "report") {
        Say(instrument, event.value("text", ""));
    } else if (type == "prompt") {
        const std::string caption = event.value("caption", "");
        const std::string answer = " -> " + event.value("answer", "");
        // A question the operator has just answered here: the answer only.
        if (questions_ && questions_->TakeAnswered(IndexOf(instrument), event.value("id", "")))
            Say(instrument, caption + answer);
        else
            Say(instrument, caption + ": " + event.value("text", "") + answer);
    } else if (type == "progress") {
        // The whole job's share in tenths, as the plain lines of one update
        // show it: one short line each, so the instruments' lines stay apart.
        const int tenth = static_cast<int>(event.value("percent", 0.0) / 10);
        const nlohmann::ordered_json& left = event["secondsLeft"];
        if (tenth > instrument.lastTenth)
            Say(instrument, FormatProgressLine(tenth * 10, event.value("bytes", int64_t{0}),
                                               event.value("total", int64_t{0}),
                                               left.is_number() ? left.get<double>() : -1));
        instrument.lastTenth = std::max(tenth, instrument.lastTenth);
    } else if (type == "result") {
        Say(instrument, CompletionLine(HistoryEntryOfRecord(event)));
    }
}

void Fleet::OnErrLine(FleetMember& instrument, const std::string& line) {
    if (line.empty()) return;
    // Relayed from stdout already; twice would read as two warnings.
    if (options_.json && line.starts_with(kChildComplaint)) return;
    if (options_.json)
        EmitJsonLine({{"type", "stderr"}, {"device", instrument.label}, {"text", line}});
    else
        Say(instrument, line);
}

void Fleet::OnChildEnded(FleetMember& instrument) {
    instrument.child.CloseInput();
    if (questions_) questions_->OnEnded(IndexOf(instrument));
}

void Fleet::OnOutput(FleetMember& instrument, bool isOut, const std::string& bytes) {
    std::string& buffer = isOut ? instrument.outBuffer : instrument.errBuffer;
    buffer += bytes;
    size_t newline;
    while ((newline = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, newline);
        buffer.erase(0, newline + 1);
        // A Windows child's stderr is a text stream: its lines end in CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        isOut ? OnOutLine(instrument, line) : OnErrLine(instrument, line);
    }
    if (!bytes.empty()) return;
    // The stream has ended.
    if (!buffer.empty()) isOut ? OnOutLine(instrument, buffer) : OnErrLine(instrument, buffer);
    buffer.clear();
    if (isOut) OnChildEnded(instrument);
}

// Reads every child's output as it comes, until all of them have closed it;
// the operator's answers when a question waits, and the signal watcher's
// wake-up.
void Fleet::Pump() {
    while (outputs_.Open()) {
        if (questions_) AnswerFromTyped();
        const bool asking = questions_ && questions_->Asking() && !terminalEnded_;
        ChildEvent event = outputs_.Next(asking, questions_ && !terminalEnded_ ? questions_->MillisecondsToRepeat() : -1);
        switch (event.kind) {
            case ChildEvent::Kind::Output:
            case ChildEvent::Kind::Errors:
                OnOutput(instruments_[event.key], event.kind == ChildEvent::Kind::Output, event.bytes);
                break;
            case ChildEvent::Kind::Terminal: OnTerminal(event.bytes); break;
            case ChildEvent::Kind::Woken:
                // Nothing more is asked: each child stops as it can.
                if (questions_) questions_->Stop();
                break;
            case ChildEvent::Kind::TimedOut: questions_->OnTime(); break;
            case ChildEvent::Kind::Nothing: return;
        }
    }
}

void Fleet::RunAll() {
    // Inherited by the children too: a reader that has gone never ends a job.
    IgnoreBrokenPipes();
    signalGuard_.emplace([this](int signal) { OnSignal(signal); });
    askOnTerminal_ = !options_.yes && CanAskOnTerminal();
    std::vector<FleetQuestions::Name> names;
    std::vector<bool> running;
    for (FleetMember& instrument : instruments_) {
        names.push_back({instrument.label, instrument.identity.port});
        if (instrument.skipped.empty() &&
            !StartChild(ChildArguments(options_, instrument.identity.serial, askOnTerminal_), askOnTerminal_, instrument.child))
            instrument.skipped = "could not start a process for it";
        running.push_back(instrument.skipped.empty());
        if (!instrument.child.Started()) continue;
        outputs_.Add(instrument.child, IndexOf(instrument));
        std::lock_guard lock(childrenMutex_);
        running_.push_back(&instrument.child);
        // A signal that came while the children were being started.
        if (firstSignal_ != 0) instrument.child.Signal(firstSignal_);
    }
    if (askOnTerminal_) {
        questions_ = std::make_unique<FleetQuestions>(
            names, running, options_.json,
            [this](size_t index, const std::string& answer) { AnswerChild(index, answer); }, operatorClock_);
        questions_->OnBeforeQuestion([this] {
            // Typed before the question was there: for another question, or
            // a key that bounced.
            typed_.clear();
            DiscardPendingInput();
        });
    }
    Pump();
    {
        // Reaped children's ids may be reused: signals go to nobody now.
        std::lock_guard lock(childrenMutex_);
        running_.clear();
    }
    for (FleetMember& instrument : instruments_) {
        instrument.child.CloseInput();
        if (!instrument.child.Started()) continue;
        const ChildEnd end = instrument.child.Wait();
        instrument.exitStatus = end.exitStatus;
        instrument.endSignal = end.signal;
    }
}

ResultOutcome Fleet::Conclude(FleetMember& instrument) {
    if (!instrument.skipped.empty()) {
        const ResultOutcome outcome = instrument.absent ? ResultOutcome::Absent : ResultOutcome::PassedOver;
        JsonLine record = ResultRecordWithoutJob(instrument.identity, outcome, instrument.skipped);
        record["label"] = instrument.label;
        instrument.result = record;
        return outcome;
    }
    ResultOutcome outcome = ResultOutcome::Failure;
    const bool recorded = instrument.result.is_object() &&
                          ResultOutcomeFromName(instrument.result.value("outcome", ""), outcome);
    if (!recorded) {
        // The child never said how it ended: that is a failure, whatever its
        // status, and the record says so in its place.
        const std::string why = instrument.endSignal != 0
                                    ? Format("the process was ended by signal %d", instrument.endSignal)
                                    : Format("the process ended without a result (status %d)", instrument.exitStatus);
        instrument.result = ResultRecordWithoutJob(instrument.identity, ResultOutcome::Failure, why);
        instrument.result["label"] = instrument.label;
        return ResultOutcome::Failure;
    }
    // A child whose status and record disagree failed.
    if (instrument.exitStatus != kExitSuccess && ResultOutcomeGood(outcome)) return ResultOutcome::Failure;
    return outcome;
}

int Fleet::Summarise(FleetCount count) {
    std::vector<std::vector<std::string>> rows;
    count.instruments = instruments_.size();
    for (FleetMember& instrument : instruments_) {
        const bool relayed = instrument.result.is_object();
        const ResultOutcome outcome = Conclude(instrument);
        const HistoryEntry result = HistoryEntryOfRecord(instrument.result);
        const bool ran = instrument.skipped.empty();
        // A child that found its instrument taken by another run between
        // the scan and its open passed it over.
        const bool takenMeanwhile = ran && outcome == ResultOutcome::PassedOver;
        if (!ran)
            ++(instrument.absent ? count.absent : count.passedOver);
        else if (takenMeanwhile)
            ++count.passedOver;
        else
            ++(ResultOutcomeGood(outcome) ? count.updated : count.failed);
        if (ran && outcome == ResultOutcome::UpToDate) ++count.upToDate;
        // Every instrument has its record in the output: the ones the
        // children printed were passed on as they came.
        if (options_.json && !relayed) {
            JsonLine record{{"type", "result"}, {"device", instrument.label}};
            for (auto& [key, value] : instrument.result.items())
                if (key != "type") record[key] = value;
            EmitJsonLine(record);
        }
        std::string outcomeText;
        if (!ran)
            outcomeText = "not updated: " + instrument.skipped;
        else if (takenMeanwhile)
            outcomeText = "not updated: " + result.error;
        else if (!ResultOutcomeGood(outcome) && !result.changed && result.id.empty() && !result.error.empty())
            outcomeText = "not updated: " + result.error;  // refused before its job, and says why
        else
            outcomeText = ResultOutcomeGood(outcome) ? std::string(kSuccessText) : CompletionLine(result);
        std::vector<std::string> planned;
        std::vector<std::string> done;
        for (const HistoryModule& module : result.modules) {
            if (!module.checked) continue;
            planned.push_back(module.module);
            // Written whole, and not the module the job failed in.
            if (module.state >= ModuleState::AwaitingPowerCycle && module.error.empty()) done.push_back(module.module);
        }
        if (options_.json) {
            JsonLine line{{"type", "summary"}, {"device", instrument.label}, {"outcome", outcomeText}};
            if (ran) {
                line["modules"] = planned;
                line["done"] = done;
                line["seconds"] = result.seconds;
            }
            line["exitStatus"] = ran ? instrument.exitStatus : -1;
            EmitJsonLine(line);
        } else {
            std::string doneText;
            std::string time;
            if (ran && relayed && !takenMeanwhile) {
                doneText = Format("%zu/%zu", done.size(), planned.size());
                for (const std::string& name : done) doneText += " " + name;
                if (result.seconds > 0) time = Format("%.1f s", result.seconds);
            }
            // The outcome last: its reason may be long, and the columns
            // before it keep their width.
            // An instrument that needed nothing was not updated.
            rows.push_back({instrument.label, doneText, time,
                            ran && outcome == ResultOutcome::UpToDate ? std::string("up to date") : outcomeText});
        }
    }
    const bool tooFew = SayTooFew(count);
    if (options_.json) {
        EmitTotal(count);
    } else {
        std::printf("\n");
        std::fputs(FormatTable({"device", "modules done", "time", "outcome"}, rows).c_str(), stdout);
        std::string total = Format("%zu of %zu updated", count.updated - count.upToDate, count.instruments);
        if (count.upToDate > 0) total += Format(", %zu up to date", count.upToDate);
        total += Format(", %zu failed", count.failed);
        if (count.passedOver > 0) total += Format(", %zu passed over", count.passedOver);
        if (count.absent > 0) total += Format(", %zu absent", count.absent);
        if (tooFew) total += Format(", %zu expected", count.expected);
        std::printf("\n%s\n", total.c_str());
    }
    return FleetExitStatus(count);
}

}  // namespace

int RunUpdateAll(const CliOptions& options) {
    CliPrompter prompter({options.yes, false, options.json});
    ScopedPrompter usePrompter(prompter);
    std::vector<ListedDevice> devices;
    if (const RoadStep step = ScanInstruments(options.packagePath, devices); !step.ok) return step.exitStatus;
    // Said once, before any child starts (each child checks again).
    if (const RoadStep step = CheckReleaseAndPin(options); !step.ok) {
        ReleaseAtExit();
        return step.exitStatus;
    }

    Fleet fleet(options);
    FleetCount count;
    count.expected = static_cast<size_t>(options.expect);
    auto skipReason = [](const ListedDevice& device) {
        return device.state == ListState::InUse ? InUseText(device.instrument.serial) : NotReadyReason(device);
    };
    if (options.all) {
        for (const ListedDevice& device : devices) {
            FleetMember instrument;
            instrument.label = device.label;
            instrument.identity = device.instrument;
            if (device.state != ListState::Ready) instrument.skipped = skipReason(device);
            fleet.Add(std::move(instrument));
        }
        count.found = devices.size();
        if (devices.empty()) {
            PrintError("No KPX devices found.");
            SayTooFew(count);
            if (options.json) EmitTotal(count);
            ReleaseAtExit();
            return count.expected > 0 ? kExitIncomplete : kExitFailure;
        }
    } else {
        const bool byPort = !options.ports.empty();
        for (const std::string& wanted : byPort ? options.ports : options.devices) {
            const DevicePick pick = byPort ? PickByPort(devices, wanted) : PickDevice(devices, &wanted);
            FleetMember instrument;
            instrument.label = pick.found ? pick.device.label : wanted;
            if (fleet.Has(instrument.label)) continue;  // named twice: one process per instrument
            if (pick.found) {
                instrument.identity = pick.device.instrument;
                ++count.found;
            } else if (byPort) {
                instrument.identity.port = wanted;
            } else if (wanted.find(' ') == std::string::npos) {
                instrument.identity.serial = UpperCase(wanted);
            }
            if (!pick.found) {
                instrument.skipped = byPort ? "no instrument at that port" : "not attached";
                instrument.absent = true;
            } else if (pick.device.state != ListState::Ready) {
                instrument.skipped = skipReason(pick.device);
            }
            fleet.Add(std::move(instrument));
        }
    }
    // The children open the instruments; this process holds none of them.
    ReleaseAtExit();
    if (options.checkPowerMap) {
        // Before anything is written: a wrong map cuts a neighbour mid-write.
        const PowerMapProof proof = ProvePowerMap(options.powerCycleCommand, options.powerCycleTimeoutSeconds);
        ShowPowerMap(proof, options.json);
        if (!proof.ok) {
            PrintError(proof.problem.empty() ? "the power map is wrong: nothing was written" : proof.problem);
            return kExitFailure;
        }
    }
    fleet.RunAll();
    return fleet.Summarise(count);
}
