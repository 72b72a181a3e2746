#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/console.h"

namespace {

HANDLE StreamHandle(int stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(stream)); }

// The console a parent relays for this process, read once.
struct RelayedConsole {
    bool relayed = false;
    unsigned mask = 0;  // 1 << stream for each stream that stands for it
    int columns = 0;
    bool escapes = false;
};

const RelayedConsole& Relayed() {
    static const RelayedConsole console = [] {
        RelayedConsole read;
        const char* text = std::getenv(kRelayedConsoleVariable);
        int escapes = 0;
        if (text != nullptr && std::sscanf(text, "%u,%d,%d", &read.mask, &read.columns, &escapes) == 3) {
            read.relayed = true;
            read.escapes = escapes != 0;
        }
        return read;
    }();
    return console;
}

bool StandsForConsole(int stream) { return Relayed().relayed && (Relayed().mask & (1u << stream)) != 0; }

}  // namespace

bool IsTerminal(int stream) {
    if (Relayed().relayed) return StandsForConsole(stream);
    DWORD mode = 0;
    return GetConsoleMode(StreamHandle(stream), &mode) != 0;
}

int TerminalColumns(int stream) {
    if (Relayed().relayed) return StandsForConsole(stream) ? Relayed().columns : 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(StreamHandle(stream), &info)) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 0;
}

void UseBinaryStandardOutput() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    std::fflush(stderr);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool TerminalTakesEscapes(int stream) {
    if (Relayed().relayed) return StandsForConsole(stream) && Relayed().escapes;
    // Not in the Windows 7 SDK's headers under every name.
    constexpr DWORD kVirtualTerminalProcessing = 0x0004;
    const HANDLE console = StreamHandle(stream);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return false;
    if ((mode & kVirtualTerminalProcessing) != 0) return true;
    // A console that does not know the mode refuses it.
    return SetConsoleMode(console, mode | kVirtualTerminalProcessing) != 0;
}

void DiscardPendingInput() {
    if (!IsTerminal(0)) return;
    if (Relayed().relayed) {
        // The parent passes each line on as it is typed: what waits in the
        // pipe was typed before the question, as a console's queue would be.
        std::fflush(stdin);
        const HANDLE pipe = StreamHandle(0);
        DWORD waiting = 0;
        char chunk[512];
        while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            DWORD got = 0;
            if (!ReadFile(pipe, chunk, waiting < sizeof chunk ? waiting : sizeof chunk, &got, nullptr) || got == 0)
                break;
        }
        return;
    }
    // The C runtime's own read-ahead first (its fflush of an input stream
    // empties it), then the console's queue of key events.
    std::fflush(stdin);
    FlushConsoleInputBuffer(StreamHandle(0));
}

bool ConsoleMayEndProcess() { return !Relayed().relayed; }

std::string RelayedConsoleText() {
    unsigned mask = 0;
    for (int stream = 0; stream < 3; ++stream)
        if (IsTerminal(stream)) mask |= 1u << stream;
    // Escapes are turned on here, in the console the parent writes to.
    const bool escapes = IsTerminal(2) && TerminalTakesEscapes(2);
    return std::to_string(mask) + "," + std::to_string(TerminalColumns(2)) + "," + (escapes ? "1" : "0");
}
