#pragma once
// The terminal behind the standard streams (0 stdin, 1 stdout, 2 stderr).

#include <string>

// Whether the stream is an interactive terminal: on Windows a console (the
// NUL device, which the C runtime counts as a terminal, is none).
bool IsTerminal(int stream);

// The terminal's width in columns, or 0 when the stream is no terminal.
int TerminalColumns(int stream);

// stdout and stderr write their bytes as they are. On Windows the C
// runtime's text mode would write every LF as CR LF, so JSON lines and
// exports piped on would end differently from everywhere else, and
// `2>&1` would mix both endings; a console starts a new line at LF alone.
// POSIX has nothing to change.
void UseBinaryStandardOutput();

// Whether the terminal behind the stream acts on the escape sequences that
// erase a line (ESC [ K). Windows 10 and later consoles do once virtual
// terminal processing is on, which this turns on where the console offers
// it; Windows 7's console, and one that refuses it, print them as text.
// Every POSIX terminal does.
bool TerminalTakesEscapes(int stream);

// Throws away what was typed on the terminal behind stdin and not read yet,
// so that a key pressed while the program was busy (an Enter during a flash
// write) never answers the next question. Nothing happens on a stdin that
// is no terminal: a script's piped answers are meant.
void DiscardPendingInput();

// Windows ends a process soon after its console is closed, or the user logs
// off, whatever the process does about it: a job in the middle of a flash
// write would be cut off. There a job runs in a child process without a
// console, and this process relays the child's output and the operator's
// input (console_relay.h). True where that is needed and this process is
// not such a child already; false on POSIX, where a lost terminal is a
// signal like any other.
bool ConsoleMayEndProcess();

// The environment variable that tells such a child which of its standard
// streams stand for the operator's console, its width and whether it takes
// escapes ("MASK,COLUMNS,ESCAPES"; bit 1 << stream), so that it shows the
// progress bar and asks its questions as on the console itself.
inline constexpr char kRelayedConsoleVariable[] = "KPX_RELAYED_CONSOLE";

// This process's console as that variable's value, for a child it relays.
std::string RelayedConsoleText();
