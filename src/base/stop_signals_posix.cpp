#include "base/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "base/format.h"

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kSignalCount = std::size(kSignals);

// The write end of the live StopSignals' pipe, -1 when there is none. A
// signal handler can reach nothing else; a lock-free atomic is safe there.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    const int savedErrno = errno;
    const int fd = signalPipe.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // Non-blocking: with the pipe full, the signals already in it suffice.
        [[maybe_unused]] const ssize_t ignored = write(fd, &number, 1);
    }
    errno = savedErrno;
}

void WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // a closed or full stream: the text is dropped
        text.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace

struct StopSignals::Previous {
    struct sigaction actions[kSignalCount] = {};
    bool replaced[kSignalCount] = {};
};

StopSignals::StopSignals(std::function<void(int signal)> onSignal) : onSignal_(std::move(onSignal)) {
    if (pipe2(pipe_, O_CLOEXEC) != 0) return;
    int expected = -1;
    if (fcntl(pipe_[1], F_SETFL, O_NONBLOCK) != 0 || !signalPipe.compare_exchange_strong(expected, pipe_[1])) {
        close(pipe_[0]);
        close(pipe_[1]);
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    previous_ = std::make_unique<Previous>();
    watcher_ = std::thread([this] { Watch(); });
    for (size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (sigaction(kSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // Reads of the terminal and the pipes go on where they were.
        action.sa_flags = SA_RESTART;
        previous_->replaced[i] = sigaction(kSignals[i], &action, &previous_->actions[i]) == 0;
    }
    // A parent may have started this process with them blocked, so that one
    // sent early waits until it is handled here; it arrives now.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (int signal : kSignals) sigaddset(&stopSignals, signal);
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    active_ = true;
}

StopSignals::~StopSignals() {
    if (pipe_[1] < 0) return;
    for (size_t i = 0; i < kSignalCount; ++i)
        if (previous_->replaced[i]) sigaction(kSignals[i], &previous_->actions[i], nullptr);
    signalPipe.store(-1);
    // Number 0 is no signal: it tells the watcher to end, after any signal
    // still in the pipe.
    const unsigned char end = 0;
    WriteAll(pipe_[1], std::string_view(reinterpret_cast<const char*>(&end), 1));
    if (watcher_.joinable()) watcher_.join();
    close(pipe_[0]);
    close(pipe_[1]);
}

void StopSignals::Watch() {
    while (true) {
        unsigned char number = 0;
        const ssize_t got = read(pipe_[0], &number, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || number == 0) return;
        onSignal_(number);
    }
}

void EndBySignal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    // Delivered to this thread before raise returns.
    raise(signal);
    _exit(128 + signal);
}

void IgnoreBrokenPipes() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

void TellOperator(std::string_view text) {
    WriteAll(STDERR_FILENO, text);
    if (isatty(STDERR_FILENO)) return;
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal < 0) return;
    WriteAll(terminal, text);
    close(terminal);
}
