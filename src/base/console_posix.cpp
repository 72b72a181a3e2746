/*
 * Answers questions about a stream's terminal by asking its descriptor, and gives fixed answers or
 * does nothing where only Windows has a concern.
 */
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "base/console.h"

bool IsTerminal(int stream) { return isatty(stream) != 0; }

int TerminalColumns(int stream) {
    winsize size{};
    if (ioctl(stream, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

void UseBinaryStandardOutput() {}

bool TerminalTakesEscapes(int stream) { return IsTerminal(stream); }

void DiscardPendingInput() {
    // Without this, the purge would drop piped answers that stdio has already read ahead.
    if (!IsTerminal(0)) return;
    // Both the terminal's queue and what stdio has read ahead of it.
    __fpurge(stdin);
    (void)tcflush(0, TCIFLUSH);
}

bool ConsoleMayEndProcess() { return false; }

std::string RelayedConsoleText() { return {}; }
