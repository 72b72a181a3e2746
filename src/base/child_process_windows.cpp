#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

#include "base/child_process.h"
#include "base/command_line_quoting.h"
#include "base/console.h"
#include "base/stop_signals.h"
#include "base/wide_text_windows.h"
#include "base/windows_environment.h"

namespace {

// Handles are inherited by every child started while they are inheritable:
// one start at a time, so a child gets its own pipe ends and no other's.
std::mutex& StartMutex() {
    static std::mutex mutex;
    return mutex;
}

void CloseIfOpen(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

// This process's environment with the changes applied, as the block
// CreateProcessW takes (windows_environment.h). A stop request handle, a
// parent and a relayed console named by this process's parent are this
// process's own: no child inherits their names.
std::wstring EnvironmentBlock(std::vector<std::string> changes) {
    for (const char* own : {kParentStopVariable, kParentProcessVariable, kRelayedConsoleVariable})
        changes.insert(changes.begin(), own);
    std::vector<std::string> inherited;
    wchar_t* const strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; entry && *entry; entry += wcslen(entry) + 1)
        inherited.push_back(Utf8FromWide(entry));
    if (strings) FreeEnvironmentStringsW(strings);
    std::wstring block;
    for (const std::string& entry : WindowsEnvironment(inherited, changes)) block += WideFromUtf8(entry) + L'\0';
    return block + L'\0';
}

HANDLE InheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

HANDLE NullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// A pipe whose child end is inheritable and whose own end is not.
bool MakePipe(HANDLE& childEnd, HANDLE& ownEnd, bool childReads) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return false;
    childEnd = childReads ? read : write;
    ownEnd = childReads ? write : read;
    SetHandleInformation(ownEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

ChildEnd EndOf(DWORD code) {
    ChildEnd end;
    // What a console's Ctrl-C, and EndBySignal(SIGINT), leave.
    if (code == static_cast<DWORD>(STATUS_CONTROL_C_EXIT))
        end.signal = SIGINT;
    else
        end.exitStatus = static_cast<int>(code);
    return end;
}

}  // namespace

struct Subprocess::Handles {
    HANDLE process = nullptr;
    HANDLE job = nullptr;   // OwnGroup: everything it starts, to end at once
    HANDLE stop = nullptr;  // StoppedByParent: its stop requests (a semaphore)
    HANDLE in = nullptr;
    HANDLE out = nullptr;
    HANDLE err = nullptr;
    std::optional<ChildEnd> end;
};

ChildStart OperatorCommand(const std::string& text) {
    ChildStart start;
    start.args = SplitWindowsCommandLine(text);
    start.commandLine = text;
    // Found as CreateProcess finds a command's program: beside this
    // program, in the current and the system folders, then on PATH.
    start.program.clear();
    return start;
}

Subprocess::Subprocess() = default;
Subprocess::Subprocess(Subprocess&& other) noexcept = default;
Subprocess& Subprocess::operator=(Subprocess&& other) noexcept = default;

Subprocess::~Subprocess() {
    if (!handles_) return;
    for (HANDLE* handle :
         {&handles_->in, &handles_->out, &handles_->err, &handles_->stop, &handles_->job, &handles_->process})
        CloseIfOpen(*handle);
}

bool Subprocess::Started() const { return handles_ && handles_->process != nullptr; }

bool Subprocess::Start(const ChildStart& start, std::string* failure) {
    handles_ = std::make_unique<Handles>();
    if (start.args.empty()) {
        if (failure) *failure = "no program named";
        handles_.reset();
        return false;
    }
    std::lock_guard lock(StartMutex());
    HANDLE childIn = nullptr;
    HANDLE childOut = nullptr;
    HANDLE childErr = nullptr;
    HANDLE parentHandle = nullptr;  // this process, for a child that stops when it ends
    const auto closeChildEnds = [&] {
        CloseIfOpen(childIn);
        CloseIfOpen(childOut);
        CloseIfOpen(childErr);
        CloseIfOpen(parentHandle);
    };
    const auto fail = [&](DWORD error) {
        closeChildEnds();
        if (failure) *failure = SystemErrorText(error);
        Handles& handles = *handles_;
        for (HANDLE* handle : {&handles.in, &handles.out, &handles.err, &handles.stop, &handles.job})
            CloseIfOpen(*handle);
        handles_.reset();
        return false;
    };
    if (start.input == ChildInput::Pipe) {
        if (!MakePipe(childIn, handles_->in, true)) return fail(GetLastError());
    } else if ((childIn = NullDevice(GENERIC_READ)) == INVALID_HANDLE_VALUE) {
        childIn = nullptr;
        return fail(GetLastError());
    }
    const auto output = [&](ChildOutput how, HANDLE& childEnd, HANDLE& ownEnd, DWORD stream) {
        if (how == ChildOutput::Pipe) return MakePipe(childEnd, ownEnd, false);
        childEnd = InheritableCopy(GetStdHandle(how == ChildOutput::ToErrors ? STD_ERROR_HANDLE : stream));
        // No such stream here: the child's output goes nowhere.
        if (childEnd == nullptr && (childEnd = NullDevice(GENERIC_WRITE)) == INVALID_HANDLE_VALUE) childEnd = nullptr;
        return childEnd != nullptr;
    };
    if (!output(start.output, childOut, handles_->out, STD_OUTPUT_HANDLE)) return fail(GetLastError());
    if (!output(start.errors, childErr, handles_->err, STD_ERROR_HANDLE)) return fail(GetLastError());

    std::vector<std::string> environment = start.environment;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (start.ties == ChildTies::StoppedByParent) {
        // A console of its own, without a window: the operator's Ctrl-C,
        // Ctrl-Break or closed console reaches it only as the stop request
        // this process passes on, which it reads as SIGINT once it handles
        // stop signals (stop_signals_windows.cpp). A semaphore counts each
        // request, and keeps them until then.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        handles_->stop = CreateSemaphoreW(&inherit, 0, 64, nullptr);
        if (handles_->stop == nullptr) return fail(GetLastError());
        environment.push_back(std::string(kParentStopVariable) + "=" +
                              std::to_string(reinterpret_cast<uintptr_t>(handles_->stop)));
        if (start.parentEndStops) {
            // For the child to wait on: no right but that.
            if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &parentHandle,
                                 SYNCHRONIZE, TRUE, 0))
                return fail(GetLastError());
            environment.push_back(std::string(kParentProcessVariable) + "=" +
                                  std::to_string(reinterpret_cast<uintptr_t>(parentHandle)));
        }
        // One that stands in for this process gets no console at all: a
        // console of its own, hidden or not, would send it the log-off and
        // shut-down events as well, and this process passes them on already.
        flags |= (start.parentEndStops ? DETACHED_PROCESS : CREATE_NO_WINDOW) | CREATE_NEW_PROCESS_GROUP;
    } else if (start.ties == ChildTies::OwnGroup) {
        // Started held, so that it is in the job before it starts anything.
        handles_->job = CreateJobObjectW(nullptr, nullptr);
        if (handles_->job == nullptr) return fail(GetLastError());
        flags |= CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED;
        // From a process without a console (a relayed job), a console
        // program would otherwise open a window of its own.
        if (GetConsoleWindow() == nullptr) flags |= CREATE_NO_WINDOW;
    }
    std::wstring block = EnvironmentBlock(environment);
    std::wstring commandLine =
        WideFromUtf8(start.commandLine.empty() ? WindowsCommandLine(start.args) : start.commandLine);
    const std::wstring program = WideFromUtf8(start.program);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childIn;
    startup.StartupInfo.hStdOutput = childOut;
    startup.StartupInfo.hStdError = childErr;
    // The child inherits these handles and no other inheritable one this
    // process holds (the log's socket, a file a library opened so).
    std::vector<HANDLE> inherited;
    for (HANDLE handle : {childIn, childOut, childErr, handles_->stop, parentHandle})
        if (handle != nullptr && std::find(inherited.begin(), inherited.end(), handle) == inherited.end())
            inherited.push_back(handle);
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> list(listSize);
    auto* const attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
    const bool listed = listSize > 0 && InitializeProcThreadAttributeList(attributes, 1, 0, &listSize) &&
                        UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr);
    if (listed) {
        startup.lpAttributeList = attributes;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION process{};
    const BOOL created = CreateProcessW(program.empty() ? nullptr : program.c_str(), commandLine.data(), nullptr,
                                        nullptr, TRUE, flags, block.data(), nullptr, &startup.StartupInfo, &process);
    const DWORD createError = GetLastError();
    if (listed) DeleteProcThreadAttributeList(attributes);
    if (!created) return fail(createError);
    closeChildEnds();
    // The child has its copy; later children must not get one.
    if (handles_->stop) SetHandleInformation(handles_->stop, HANDLE_FLAG_INHERIT, 0);
    if (handles_->job) {
        // Where the job cannot hold it (an old system's job around this
        // one), Terminate ends the command alone.
        if (!AssignProcessToJobObject(handles_->job, process.hProcess)) CloseIfOpen(handles_->job);
        ResumeThread(process.hThread);
    }
    CloseHandle(process.hThread);
    handles_->process = process.hProcess;
    return true;
}

bool Subprocess::WriteInput(std::string_view text) {
    if (!handles_ || handles_->in == nullptr) return false;
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(handles_->in, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
            return false;  // it has ended: nobody reads it
        text.remove_prefix(written);
    }
    return true;
}

void Subprocess::CloseInput() {
    if (handles_) CloseIfOpen(handles_->in);
}

void Subprocess::Signal(int) {
    if (Started() && handles_->stop) ReleaseSemaphore(handles_->stop, 1, nullptr);
}

void Subprocess::Terminate() {
    if (!Started() || handles_->end) return;
    if (handles_->job)
        TerminateJobObject(handles_->job, 1);
    else
        TerminateProcess(handles_->process, 1);
}

std::optional<ChildEnd> Subprocess::Ended() {
    if (!Started()) return ChildEnd{};
    if (handles_->end) return handles_->end;
    if (WaitForSingleObject(handles_->process, 0) != WAIT_OBJECT_0) return std::nullopt;
    return Wait();
}

ChildEnd Subprocess::Wait() {
    if (!Started()) return {};
    if (handles_->end) return *handles_->end;
    WaitForSingleObject(handles_->process, INFINITE);
    DWORD code = 0;
    handles_->end = GetExitCodeProcess(handles_->process, &code) ? EndOf(code) : ChildEnd{};
    return *handles_->end;
}

// Anonymous pipes cannot be waited on together: one reader thread per pipe
// (and one for the terminal) hands what it reads to a queue that Next waits
// on. The threads own their handles and the queue is shared with them, so a
// thread still blocked in a read when the owner goes harms nothing.
namespace {

struct OutputQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<ChildEvent> events;
    size_t open = 0;  // streams whose end has not been queued
};

void ReadInto(std::shared_ptr<OutputQueue> queue, HANDLE pipe, ChildEvent::Kind kind, size_t key, bool counted) {
    while (true) {
        char chunk[65536];
        DWORD size = 0;
        const bool read = ReadFile(pipe, chunk, sizeof chunk, &size, nullptr) != 0;
        std::lock_guard lock(queue->mutex);
        queue->events.push_back({kind, key, read ? std::string(chunk, size) : ""});
        queue->changed.notify_all();
        if (!read || size == 0) {
            if (counted) --queue->open;
            break;
        }
    }
    if (counted) CloseHandle(pipe);
}

}  // namespace

struct ChildOutputs::State {
    std::shared_ptr<OutputQueue> queue = std::make_shared<OutputQueue>();
    bool terminalRead = false;
};

ChildOutputs::ChildOutputs() : state_(std::make_unique<State>()) {}

ChildOutputs::~ChildOutputs() = default;

void ChildOutputs::Add(Subprocess& child, size_t key) {
    if (!child.handles_) return;
    for (auto [handle, kind] : {std::pair{&child.handles_->out, ChildEvent::Kind::Output},
                                std::pair{&child.handles_->err, ChildEvent::Kind::Errors}}) {
        if (*handle == nullptr) continue;
        {
            std::lock_guard lock(state_->queue->mutex);
            ++state_->queue->open;
        }
        std::thread(ReadInto, state_->queue, *handle, kind, key, true).detach();
        *handle = nullptr;
    }
}

bool ChildOutputs::Open() const {
    std::lock_guard lock(state_->queue->mutex);
    return state_->queue->open > 0 || !state_->queue->events.empty();
}

void ChildOutputs::Wake() {
    std::lock_guard lock(state_->queue->mutex);
    state_->queue->events.push_back({ChildEvent::Kind::Woken, 0, ""});
    state_->queue->changed.notify_all();
}

ChildEvent ChildOutputs::Next(bool terminal, int timeoutMs) {
    if (terminal && !state_->terminalRead) {
        // Read from now on: a console read cannot be given up half-way.
        state_->terminalRead = true;
        std::thread(ReadInto, state_->queue, GetStdHandle(STD_INPUT_HANDLE), ChildEvent::Kind::Terminal, 0, false)
            .detach();
    }
    std::unique_lock lock(state_->queue->mutex);
    OutputQueue& queue = *state_->queue;
    const auto arrived = [&] { return !queue.events.empty() || (queue.open == 0 && !terminal); };
    if (timeoutMs < 0)
        queue.changed.wait(lock, arrived);
    else if (!queue.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), arrived))
        return {ChildEvent::Kind::TimedOut, 0, ""};
    if (queue.events.empty()) return {};
    ChildEvent event = std::move(queue.events.front());
    queue.events.pop_front();
    return event;
}
