// kpxupdate update --all | --device A --device B ...: every chosen instrument
// updated in parallel, one child process each (the session is process-wide,
// so each instrument needs a process, a lock and a log of its own), then a
// summary table.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/release_at_exit.h"
#include "base/format.h"
#include "cli/cli_output.h"
#include "cli/cli_prompter.h"
#include "cli/commands.h"
#include "cli/device_choice.h"
#include "cli/exit_status.h"
#include "cli/wizard_road.h"
#include "pages/device_list_page_logic.h"

// Passed to posix_spawn so that the children inherit this process's environment.
extern char** environ;

namespace {

// One instrument from the choice to its row in the summary. The -1 values mean "none" and are
// relied on: Pump polls only descriptors that are not negative, and RunAll waits only for such a
// pid.
struct Instrument {
    std::string label;
    pid_t pid = -1;
    int out = -1;
    int err = -1;
    std::string outBuffer;
    std::string errBuffer;
    // The highest tenth of the progress already printed, 0 at the start.
    int lastTenth = 0;
    nlohmann::json result;  // the child's "result" line, null until it comes
    // Stays -1 when no child ran, and is -1 too when a signal ended it.
    int exitStatus = -1;
    std::string skipped;  // why it was passed over; empty when it ran
};

// The link names the running binary itself, so the children are the same program however this one
// was started.
std::string OwnProgramPath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "kpxupdate";
    // readlink writes no terminating null, so the length has to be given.
    return std::string(path, static_cast<size_t>(length));
}

// The first element is argv[0], the program's name, not an argument. "--json" is passed whatever
// the parent's own output is, because OnOutLine parses the child's lines.
std::vector<std::string> ChildArguments(const CliOptions& options, const std::string& label) {
    std::vector<std::string> args{"kpxupdate", "update", "--child", "--json", "--device", label};
    if (options.yes) args.push_back("--yes");
    if (options.configure) args.push_back("--configure");
    if (!options.packagePath.empty()) args.insert(args.end(), {"--package", options.packagePath});
    if (options.modules) args.insert(args.end(), {"--modules", *options.modules});
    if (options.roles) args.insert(args.end(), {"--roles", *options.roles});
    return args;
}

// The child reads nothing (no terminal to share between several) and writes
// JSON lines on stdout, its complaints on stderr.
bool Spawn(const std::string& program, const std::vector<std::string>& args, Instrument& instrument) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec applies to these descriptors but not to their dup2 copies on 1 and 2. A child
    // therefore keeps just its own streams and does not inherit the pipes of instruments started
    // before it.
    if (pipe2(outPipe, O_CLOEXEC) != 0) return false;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return false;
    }
    // The pointers lead into the strings of args, which must stay unchanged until posix_spawn has
    // returned. The null at the end marks where the list stops.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    const int spawned = posix_spawn(&instrument.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its write ends: while one is open, read never reports the end of
    // the output and Pump would not finish.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        // The pid is not defined after a failed spawn; -1 keeps RunAll from waiting for a process
        // that is not there.
        instrument.pid = -1;
        return false;
    }
    instrument.out = outPipe[0];
    instrument.err = errPipe[0];
    return true;
}

// Used in a fixed order: Add for every instrument, then RunAll, then Summarise. Nothing may be
// added while RunAll works, since Pump keeps pointers into instruments_ that a growing vector
// would leave dangling. The options are held by reference and must outlive the object.
class Fleet {
public:
    explicit Fleet(const CliOptions& options) : options_(options) {}

    void Add(Instrument instrument) { instruments_.push_back(std::move(instrument)); }
    bool Has(const std::string& label) const {
        for (const Instrument& instrument : instruments_)
            if (instrument.label == label) return true;
        return false;
    }
    void RunAll();
    int Summarise();

private:
    void Pump();
    void OnOutLine(Instrument& instrument, const std::string& line);
    void OnErrLine(Instrument& instrument, const std::string& line);
    void Say(const Instrument& instrument, const std::string& text);

    const CliOptions& options_;
    std::vector<Instrument> instruments_;
};

// Puts the label before each line, so that text stays attributable when several children talk at
// once: "a\nb\n" from X becomes "[X] a" and "[X] b". Newlines at the end are dropped first, and an
// empty text still prints one line with the label alone.
void Fleet::Say(const Instrument& instrument, const std::string& text) {
    std::string lines = TerminalText(text);
    while (!lines.empty() && lines.back() == '\n') lines.pop_back();
    size_t start = 0;
    while (start <= lines.size()) {
        const size_t end = lines.find('\n', start);
        const std::string line = lines.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::printf("[%s] %s\n", instrument.label.c_str(), line.c_str());
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::fflush(stdout);
}

void Fleet::OnOutLine(Instrument& instrument, const std::string& line) {
    // The last argument turns exceptions off: text that is not JSON comes back as a discarded
    // value and is printed as it stands instead of ending the whole run.
    nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object()) {
        Say(instrument, line);
        return;
    }
    const std::string type = event.value("type", "");
    // Kept before the two output modes part, as Summarise needs it in both.
    if (type == "result") instrument.result = event;
    if (options_.json) {
        JsonLine tagged{{"type", type}, {"device", instrument.label}};
        for (auto& [key, value] : event.items())
            if (key != "type") tagged[key] = value;
        EmitJsonLine(tagged);
        return;
    }
    // A type without a branch here prints nothing.
    if (type == "log" || type == "report") {
        Say(instrument, event.value("text", ""));
    } else if (type == "prompt") {
        Say(instrument,
            event.value("caption", "") + ": " + event.value("text", "") + " -> " + event.value("answer", ""));
    } else if (type == "progress") {
        // The share of the job's bytes, as the plain lines of one update show it.
        const int64_t total = event.value("total", int64_t{0});
        // With 90 of 200 bytes this is 900 / 200 = 4, shown as 40%. A missing or zero total gives
        // 0 rather than a division by zero.
        const int tenth = total > 0 ? static_cast<int>(event.value("bytes", int64_t{0}) * 10 / total) : 0;
        // Speaks only when a new tenth is reached, so a jump from 20% to 50% prints one line. The
        // maximum below keeps a share that falls back from being announced again.
        if (tenth > instrument.lastTenth) Say(instrument, Format("progress %d%%", tenth * 10));
        instrument.lastTenth = std::max(tenth, instrument.lastTenth);
    } else if (type == "result") {
        Say(instrument, event.value("outcome", ""));
    }
}

void Fleet::OnErrLine(Instrument& instrument, const std::string& line) {
    if (line.empty()) return;
    if (options_.json)
        EmitJsonLine({{"type", "stderr"}, {"device", instrument.label}, {"text", line}});
    else
        Say(instrument, line);
}

// Reads every child's output as it comes, until all of them have closed it.
void Fleet::Pump() {
    while (true) {
        // Built anew each round, because streams that closed must no longer be polled. fds and
        // owners are filled in step, so index i means the same stream in both.
        std::vector<pollfd> fds;
        std::vector<std::pair<Instrument*, bool>> owners;  // bool: stdout
        for (Instrument& instrument : instruments_) {
            if (instrument.out >= 0) {
                fds.push_back({instrument.out, POLLIN, 0});
                owners.emplace_back(&instrument, true);
            }
            if (instrument.err >= 0) {
                fds.push_back({instrument.err, POLLIN, 0});
                owners.emplace_back(&instrument, false);
            }
        }
        if (fds.empty()) return;
        if (poll(fds.data(), fds.size(), -1) < 0) return;
        for (size_t i = 0; i < fds.size(); ++i) {
            // Any event counts, not just POLLIN: a child that closed its end may show up as
            // POLLHUP alone, and only the read below notices the end and closes the descriptor.
            if (fds[i].revents == 0) continue;
            auto [instrument, isOut] = owners[i];
            // References, so that the -1 and the leftover text end up in the instrument and not in
            // a local copy.
            int& fd = isOut ? instrument->out : instrument->err;
            std::string& buffer = isOut ? instrument->outBuffer : instrument->errBuffer;
            char chunk[65536];
            // One read per ready stream and round: it does not block, and a talkative child cannot
            // keep the others waiting.
            const ssize_t size = read(fd, chunk, sizeof chunk);
            if (size > 0) buffer.append(chunk, static_cast<size_t>(size));
            size_t newline;
            // A read may end anywhere in a line. From "one\ntw" the line "one" is handled now, and
            // "tw" stays in the buffer until the rest arrives.
            while ((newline = buffer.find('\n')) != std::string::npos) {
                const std::string line = buffer.substr(0, newline);
                buffer.erase(0, newline + 1);
                isOut ? OnOutLine(*instrument, line) : OnErrLine(*instrument, line);
            }
            if (size <= 0) {
                // A last line without a newline is still handled, so a "result" cut off that way
                // is not lost.
                if (!buffer.empty()) isOut ? OnOutLine(*instrument, buffer) : OnErrLine(*instrument, buffer);
                buffer.clear();
                close(fd);
                fd = -1;
            }
        }
    }
}

// Starts every child before reading from any, which is what makes them run side by side. One that
// fails to start is marked as skipped and the others go on.
void Fleet::RunAll() {
    const std::string program = OwnProgramPath();
    for (Instrument& instrument : instruments_) {
        if (!instrument.skipped.empty()) continue;
        if (!Spawn(program, ChildArguments(options_, instrument.label), instrument))
            instrument.skipped = "could not start a process for it";
    }
    // Must come before waitpid: a child blocks once its pipe is full, and a parent waiting for its
    // exit instead of reading would wait for ever.
    Pump();
    for (Instrument& instrument : instruments_) {
        if (instrument.pid < 0) continue;
        int status = 0;
        waitpid(instrument.pid, &status, 0);
        instrument.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}

// Prints one row or JSON line per instrument and works out the exit status for all. With three
// instruments, one in use and two updated, --all succeeds, while naming the same three with
// --device fails.
int Fleet::Summarise() {
    bool allSucceeded = true;
    bool anyRan = false;
    std::vector<std::vector<std::string>> rows;
    for (const Instrument& instrument : instruments_) {
        std::string outcome;
        std::string done;
        std::string time;
        const bool ran = instrument.skipped.empty();
        const bool named = !options_.all;
        if (!ran) {
            outcome = "not updated: " + instrument.skipped;
            // Passing over a held instrument is what --all promises; one named
            // on the command line was asked for.
            if (named) allSucceeded = false;
        } else {
            anyRan = true;
            const nlohmann::json& result = instrument.result;
            // The result is still null when the child ended without sending one, and value()
            // throws on anything but an object.
            outcome = result.is_object() ? result.value("outcome", "") : "";
            if (outcome.empty())
                outcome = Format("FAILURE: the process ended without a result (status %d)", instrument.exitStatus);
            // The exit status decides about success; the outcome text is only shown.
            if (instrument.exitStatus != kExitSuccess) allSucceeded = false;
            if (result.is_object()) {
                const size_t total = result.value("modules", nlohmann::json::array()).size();
                std::string names;
                for (const auto& name : result.value("done", nlohmann::json::array()))
                    names += " " + name.get<std::string>();
                // Three modules with A and B done give "2/3 A B"; each name brings its own leading
                // space.
                done = Format("%zu/%zu", result.value("done", nlohmann::json::array()).size(), total) + names;
                if (result.contains("seconds")) time = Format("%.1f s", result.value("seconds", 0.0));
            }
        }
        if (options_.json) {
            JsonLine line{{"type", "summary"}, {"device", instrument.label}, {"outcome", outcome}};
            if (ran && instrument.result.is_object()) {
                line["modules"] = instrument.result.value("modules", nlohmann::json::array());
                line["done"] = instrument.result.value("done", nlohmann::json::array());
                line["seconds"] = instrument.result.value("seconds", 0.0);
            }
            line["exitStatus"] = ran ? instrument.exitStatus : -1;
            EmitJsonLine(line);
        } else {
            rows.push_back({instrument.label, done, outcome, time});
        }
    }
    if (!options_.json) {
        std::printf("\n");
        std::fputs(FormatTable({"device", "modules done", "outcome", "time"}, rows).c_str(), stdout);
    }
    // Passing over held instruments is fine; passing over every one is not an update.
    return allSucceeded && anyRan ? kExitSuccess : kExitFailure;
}

}  // namespace

int RunUpdateAll(const CliOptions& options) {
    CliPrompter prompter({options.yes, false, options.json});
    ScopedPrompter usePrompter(prompter);
    std::vector<ListedDevice> devices;
    if (const RoadStep step = ScanInstruments(options.packagePath, devices); !step.ok) return step.exitStatus;

    Fleet fleet(options);
    // Called only for states other than Ready, so everything that is not InUse gets the second
    // text.
    auto skipReason = [](ListState state) {
        return state == ListState::InUse ? "in use by another program" : "should be programmed differently";
    };
    if (options.all) {
        for (const ListedDevice& device : devices) {
            Instrument instrument;
            instrument.label = device.label;
            if (device.state != ListState::Ready) instrument.skipped = skipReason(device.state);
            fleet.Add(std::move(instrument));
        }
        if (devices.empty()) {
            PrintError("No KPX devices found.");
            ReleaseAtExit();
            return kExitFailure;
        }
    } else {
        for (const std::string& wanted : options.devices) {
            const DevicePick pick = PickDevice(devices, &wanted);
            Instrument instrument;
            // The label of the device found replaces what was typed, so the check for duplicates
            // compares instruments and not spellings.
            instrument.label = pick.found ? pick.device.label : wanted;
            if (fleet.Has(instrument.label)) continue;  // named twice: one process per instrument
            // An instrument that was not found is added all the same: it gets its row in the
            // summary and, being named, makes the command fail.
            if (!pick.found)
                instrument.skipped = "not attached";
            else if (pick.device.state != ListState::Ready)
                instrument.skipped = skipReason(pick.device.state);
            fleet.Add(std::move(instrument));
        }
    }
    // The children open the instruments; this process holds none of them.
    ReleaseAtExit();
    fleet.RunAll();
    return fleet.Summarise();
}
