#pragma once
// The terminal behind the standard streams (0 stdin, 1 stdout, 2 stderr).

// Whether the stream is an interactive terminal: on Windows a console (the
// NUL device, which the C runtime counts as a terminal, is none).
bool IsTerminal(int stream);

// The terminal's width in columns, or 0 when the stream is no terminal.
int TerminalColumns(int stream);

// stdout writes its bytes as they are. On Windows the C runtime's text mode
// would write every LF as CR LF, so JSON lines and exports piped on would end
// differently from everywhere else; POSIX has nothing to change.
void UseBinaryStandardOutput();

// Throws away what was typed on the terminal behind stdin and not read yet,
// so that a key pressed while the program was busy (an Enter during a flash
// write) never answers the next question. Nothing happens on a stdin that
// is no terminal: a script's piped answers are meant.
void DiscardPendingInput();
