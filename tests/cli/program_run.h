#pragma once
// Runs the built kpxupdate as a child process, as a script would, and
// collects what it printed.

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

// The environment of a run on the simulated bus in virtual time.
inline constexpr char kVirtualTime[] = "KPX_SIM_TIME=virtual";
inline constexpr char kOne630[] = "KPX_SIMULATOR=KPX-630@A1B2C3D4";
// A simulator profile: that KPX-630, whose flash refuses a write after the
// first 100000 bytes of UX.
inline constexpr char kFaulty630Profile[] = R"(
[[instrument]]
model = "KPX-630"
serial = "A1B2C3D4"
[instrument.faults]
error = { at = "data", after_bytes = 100000, code = 5 }
)";

struct ProgramRun {
    int exitStatus = -1;  // -1: did not exit normally
    std::string out;
    std::string err;

    // stdout as JSON lines; a line that does not parse fails the test.
    std::vector<nlohmann::json> JsonLines() const;
    // The JSON lines of one "type".
    std::vector<nlohmann::json> JsonLinesOfType(const std::string& type) const;
};

// From a result record: the modules the job was to program, and those of
// them written whole and not failed, as JSON arrays of their names.
nlohmann::json PlannedModules(const nlohmann::json& result);
nlohmann::json DoneModules(const nlohmann::json& result);
// The completion line the record stands for: "SUCCESS", "FAILURE" or
// "FAILURE: " and its error.
std::string CompletionLine(const nlohmann::json& result);

// The last line of a program's output, without its line end.
std::string LastLine(const std::string& text);

// args exclude the program name; environment: "NAME=VALUE" added to the
// test's own environment (replacing its NAME), from which every KPX_
// variable is removed first; "NAME=" leaves NAME empty.
// stdin is empty (no terminal).
ProgramRun RunKpxupdate(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});

// The same on a pseudo-terminal, as a person at a terminal runs it: `typed`
// is what the person types (all at once); out holds everything the terminal
// showed, stdout and stderr together.
ProgramRun RunKpxupdateOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                  const std::string& typed);

// What a person types once the terminal shows a text (the texts in order,
// each looked for after the one before).
struct TypedWhenShown {
    std::string shown;
    std::string typed;
    // What the person does before typing (a power cycle at the bench).
    std::function<void()> before = {};
};
// The same, typing `typed` at once and then each answer when its text shows.
ProgramRun RunKpxupdateOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                                  const std::string& typed, const std::vector<TypedWhenShown>& answers);

// A kpxupdate the test acts on while it runs: it reads the output as it
// comes, may stop reading (the program then waits on a full pipe at the
// point it has reached: a way to hold it in the middle of a write without
// any clock), sends it signals, or closes the output as `| head` does.
class RunningProgram {
public:
    // stdout goes through a pipe of one page, so the program gets at most
    // that far ahead of what the test has read.
    RunningProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Reads until `text` has appeared in stdout (or stderr), reading the
    // other stream too unless it is held; false when the output ended first.
    bool ReadUntil(const std::string& text, bool inStderr = false);
    // Reads until stdout holds this many whole lines.
    bool ReadLines(size_t count);
    // Until ReadToEnd, stdout is read no more.
    void HoldStdout() { holdStdout_ = true; }
    void Signal(int signal) const;
    // Closes the test's end of stdout or stderr: the program's writes fail.
    void CloseStdout();
    void CloseStderr();
    // Reads what is left and waits for the program. termSignal is set when
    // a signal ended it.
    ProgramRun ReadToEnd(int* termSignal = nullptr);

    const std::string& Out() const { return run_.out; }
    const std::string& Err() const { return run_.err; }
    pid_t Pid() const { return pid_; }

private:
    bool ReadSome(bool readStdout);
    template <typename Done>
    bool ReadWhileNot(Done done, int watched);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool holdStdout_ = false;
    ProgramRun run_;
};
