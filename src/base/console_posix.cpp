#include <sys/ioctl.h>
#include <unistd.h>

#include "base/console.h"

bool IsTerminal(int stream) { return isatty(stream) != 0; }

int TerminalColumns(int stream) {
    winsize size{};
    if (ioctl(stream, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 0;
}

void UseBinaryStandardOutput() {}
