#pragma once
// Message boxes asked by pages and loading code: caption, text, icon and
// buttons in, the operator's answer out. Front ends install their own
// Prompter for the whole process (Qt: a message box on the GUI thread; the
// command-line tool: stderr and --yes); tests install a ScriptedPrompter.

#include <atomic>
#include <cstdio>
#include <string>

enum class PromptIcon { None, Error, Warning, Information, Question };
enum class PromptButtons { Ok, OkCancel, YesNo };
enum class PromptAnswer { Ok, Cancel, Yes, No };

// What a box is, whatever its text: a front end that answers for the
// operator (the command-line tool's --yes, a parent process) decides by it.
enum class PromptId {
    Unnamed,          // a box nobody answers for
    BfConfirmation,   // the modules page: update BF? (Yes/No)
    NothingToDo,      // the modules page: this firmware cannot be updated here
    UpToDate,         // the modules page: "No update needed."
    PowerCycle,       // the job: power the device off and on, then OK
    DeviceNotReady,   // the job: the device is not back (Retry? Yes/No)
    UpdateError,      // the job: a step of programming a memory failed
    UpdateWarning,    // the job: a memory was not programmed (not supported, too small, cut short)
    ImagesFatal,      // loading the images: the program cannot go on
    NoComponents,     // the main package has no role for the model
    IncorrectHeader,  // the operation page: the package file's header
    ExportFailed,     // the operation page: the package could not be written
    NoOperations,     // the operation page: nothing chosen
    DeviceRefused,    // the device list page: the device cannot be opened
    NoRolesChosen,    // the roles page: none checked
    TooManyRoles,     // the roles page: more than the device takes
    JobRunning,       // the progress page: wait for the job to end
};

// What the operator is asked to do besides reading the message, kept apart
// from its wording: each front end words it for its own controls (the
// wizards' "Press OK when done", the terminal's "Press Enter when done").
enum class PromptInstruction {
    None,             // read the message; the buttons ask the rest
    ConfirmWhenDone,  // carry out the steps the message lists, then confirm
};

struct PromptIdEntry {
    PromptId id;
    const char* name;  // as the command-line tool's JSON lines carry it
};

inline constexpr PromptIdEntry kPromptIds[] = {
    {PromptId::Unnamed, "unnamed"},
    {PromptId::BfConfirmation, "bf-confirmation"},
    {PromptId::NothingToDo, "nothing-to-do"},
    {PromptId::UpToDate, "up-to-date"},
    {PromptId::PowerCycle, "power-cycle"},
    {PromptId::DeviceNotReady, "device-not-ready"},
    {PromptId::UpdateError, "update-error"},
    {PromptId::UpdateWarning, "update-warning"},
    {PromptId::ImagesFatal, "images-fatal"},
    {PromptId::NoComponents, "no-components"},
    {PromptId::IncorrectHeader, "incorrect-header"},
    {PromptId::ExportFailed, "export-failed"},
    {PromptId::NoOperations, "no-operations"},
    {PromptId::DeviceRefused, "device-refused"},
    {PromptId::NoRolesChosen, "no-roles-chosen"},
    {PromptId::TooManyRoles, "too-many-roles"},
    {PromptId::JobRunning, "job-running"},
};

constexpr const char* PromptIdName(PromptId id) {
    for (const PromptIdEntry& entry : kPromptIds)
        if (entry.id == id) return entry.name;
    return "unnamed";
}

struct Prompt {
    // Empty: the box shows the application title.
    std::string caption;
    std::string text;
    PromptIcon icon = PromptIcon::None;
    PromptButtons buttons = PromptButtons::Ok;
    PromptId id = PromptId::Unnamed;
    PromptInstruction instruction = PromptInstruction::None;
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // Modal: returns once the operator has answered.
    virtual PromptAnswer Ask(const Prompt& prompt) = 0;
};

// Used while no front end has installed a prompter: the message goes to
// stderr and the answer is the one that changes nothing (No, Cancel).
class StderrPrompter final : public Prompter {
public:
    PromptAnswer Ask(const Prompt& prompt) override {
        std::fprintf(stderr, "%s%s%s\n", prompt.caption.c_str(), prompt.caption.empty() ? "" : ": ",
                     prompt.text.c_str());
        switch (prompt.buttons) {
            case PromptButtons::Ok: return PromptAnswer::Ok;
            case PromptButtons::OkCancel: return PromptAnswer::Cancel;
            case PromptButtons::YesNo: return PromptAnswer::No;
        }
        return PromptAnswer::Cancel;
    }
};

// The prompter of the whole process. The installed prompter must outlive its
// use; nullptr restores the stderr prompter.
inline std::atomic<Prompter*>& InstalledPrompter() {
    static std::atomic<Prompter*> installed{nullptr};
    return installed;
}
inline Prompter& ProcessPrompter() {
    static StderrPrompter fallback;
    Prompter* installed = InstalledPrompter().load(std::memory_order_acquire);
    if (installed) return *installed;
    return fallback;
}
inline void SetProcessPrompter(Prompter* prompter) { InstalledPrompter().store(prompter, std::memory_order_release); }

inline PromptAnswer AskOperator(const Prompt& prompt) { return ProcessPrompter().Ask(prompt); }

// Installs a prompter for the life of a scope (tests, a front end's main).
class ScopedPrompter {
public:
    explicit ScopedPrompter(Prompter& prompter) : previous_(InstalledPrompter().load()) {
        SetProcessPrompter(&prompter);
    }
    ~ScopedPrompter() { SetProcessPrompter(previous_); }
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;

private:
    Prompter* previous_;
};
