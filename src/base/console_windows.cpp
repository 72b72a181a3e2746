#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "base/console.h"

namespace {

HANDLE StreamHandle(int stream) { return reinterpret_cast<HANDLE>(_get_osfhandle(stream)); }

}  // namespace

bool IsTerminal(int stream) {
    DWORD mode = 0;
    return GetConsoleMode(StreamHandle(stream), &mode) != 0;
}

int TerminalColumns(int stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(StreamHandle(stream), &info)) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? columns : 0;
}

void UseBinaryStandardOutput() {
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

void DiscardPendingInput() {
    if (!IsTerminal(0)) return;
    // The C runtime's own read-ahead first (its fflush of an input stream
    // empties it), then the console's queue of key events.
    std::fflush(stdin);
    FlushConsoleInputBuffer(StreamHandle(0));
}
