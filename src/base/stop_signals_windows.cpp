#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "base/format.h"
#include "base/stop_signals.h"

namespace {

// Windows has no SIGHUP; the console's close event takes its POSIX number,
// so that the owners read it as a lost terminal.
constexpr int kHangUp = 1;

// The write end of the live StopSignals' pipe, -1 when there is none. The
// console handler runs on a thread of the system's: like a POSIX handler it
// only writes the number into the pipe.
std::atomic<int> signalPipe{-1};

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const int written = _write(fd, text.data(), static_cast<unsigned>(text.size()));
        if (written <= 0) return;  // a closed stream: the text is dropped
        text.remove_prefix(static_cast<size_t>(written));
    }
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    int signal = 0;
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: signal = SIGINT; break;
        case CTRL_CLOSE_EVENT: signal = kHangUp; break;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: signal = SIGTERM; break;
        default: return FALSE;
    }
    const int fd = signalPipe.load();
    if (fd < 0) return FALSE;
    const unsigned char number = static_cast<unsigned char>(signal);
    WriteAll(fd, std::string_view(reinterpret_cast<const char*>(&number), 1));
    return TRUE;
}

// A handle this process's parent handed down by name (child_process_windows.cpp),
// or none.
HANDLE InheritedHandle(const char* variable) {
    const char* text = std::getenv(variable);
    if (text == nullptr || *text == '\0') return nullptr;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (*end != '\0' || value == 0) return nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
    // This process's own: nothing it starts inherits it.
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    return handle;
}

}  // namespace

// Each of the parent's stop requests comes as SIGINT, through the same pipe
// as the console's events, until the StopSignals ends.
struct StopSignals::Previous {
    HANDLE quit = nullptr;
    std::thread relay;
};

StopSignals::StopSignals(std::function<void(int signal)> onSignal) : onSignal_(std::move(onSignal)) {
    if (_pipe(pipe_, 256, _O_BINARY | _O_NOINHERIT) != 0) return;
    int expected = -1;
    if (!signalPipe.compare_exchange_strong(expected, pipe_[1])) {
        _close(pipe_[0]);
        _close(pipe_[1]);
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    previous_ = std::make_unique<Previous>();
    watcher_ = std::thread([this] { Watch(); });
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    const HANDLE parentStop = InheritedHandle(kParentStopVariable);
    const HANDLE parent = InheritedHandle(kParentProcessVariable);
    if (parentStop != nullptr && (previous_->quit = CreateEventW(nullptr, TRUE, FALSE, nullptr)) != nullptr) {
        previous_->relay = std::thread([parentStop, parent, quit = previous_->quit, fd = pipe_[1]] {
            HANDLE waited[] = {quit, parentStop, parent};
            DWORD count = parent != nullptr ? 3 : 2;
            int passedOn = 0;
            const auto pass = [fd](int signal) {
                const unsigned char number = static_cast<unsigned char>(signal);
                WriteAll(fd, std::string_view(reinterpret_cast<const char*>(&number), 1));
            };
            while (true) {
                // A handle that is no semaphore or process fails the wait:
                // nothing relayed.
                const DWORD woken = WaitForMultipleObjects(count, waited, FALSE, INFINITE);
                if (woken == WAIT_OBJECT_0 + 1) {
                    pass(SIGINT);
                    ++passedOn;
                } else if (woken == WAIT_OBJECT_0 + 2) {
                    // Gone with its console or killed: as a lost terminal,
                    // unless it had passed the operator's stop on already
                    // (a second request would end the job at once).
                    if (passedOn == 0) pass(kHangUp);
                    count = 2;
                } else {
                    break;
                }
            }
        });
    }
    active_ = true;
}

StopSignals::~StopSignals() {
    if (pipe_[1] < 0) return;
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    if (previous_->relay.joinable()) {
        SetEvent(previous_->quit);
        previous_->relay.join();
    }
    if (previous_->quit != nullptr) CloseHandle(previous_->quit);
    signalPipe.store(-1);
    // Number 0 is no signal: it tells the watcher to end, after any signal
    // still in the pipe.
    const unsigned char end = 0;
    WriteAll(pipe_[1], std::string_view(reinterpret_cast<const char*>(&end), 1));
    if (watcher_.joinable()) watcher_.join();
    _close(pipe_[0]);
    _close(pipe_[1]);
}

void StopSignals::Watch() {
    while (true) {
        unsigned char number = 0;
        const int got = _read(pipe_[0], &number, 1);
        if (got <= 0 || number == 0) return;
        onSignal_(number);
    }
}

void EndBySignal(int signal) {
    // As the console's own Ctrl-C handling ends a process.
    if (signal == SIGINT) ExitProcess(STATUS_CONTROL_C_EXIT);
    ExitProcess(static_cast<UINT>(128 + signal));
}

// Windows has no SIGPIPE: a write to a closed pipe fails with EPIPE already.
void IgnoreBrokenPipes() {}

void TellOperator(std::string_view text) {
    WriteAll(2, text);
    if (_isatty(2)) return;
    // The console, when stderr goes elsewhere.
    const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(console);
}
