#pragma once
// Whether the display the environment names answers, before the toolkit
// tries it: Qt aborts the whole process (and dumps core) on a display that
// is named but does not answer, where the wizard can say so in one line.

#include <string>

// True when DISPLAY (X11) or WAYLAND_DISPLAY names a display that takes a
// connection, or when QT_QPA_PLATFORM chooses a platform of its own; false
// with the line to show.
bool DisplayAnswers(std::string& problem);
