#pragma once
// The one-line progress bar of kpxupdate on a terminal, and the progress
// line it prints instead into logs and pipes.

#include <cstdint>
#include <string>

struct ProgressFigures {
    int percent = 0;            // of the bar's range
    int64_t bytes = 0;          // sent so far in the whole job
    int64_t total = 0;          // bytes of the whole job
    double bytesPerSecond = 0;  // 0: not known yet
    double secondsLeft = -1;    // of the whole job; negative: not known yet
    std::string status;         // the job's status line
};

// "[#########-----------]  45%  11.9/26.3 MB  2.0 MB/s  0:07 left  <status>",
// at most `width` characters; rate and time left each only once known. What
// does not fit gives way by whole words (shorter words, the status's last
// words, then the rate, the bytes), so no number is ever cut.
std::string FormatProgressBar(const ProgressFigures& figures, int width);

// "progress 45% (11.9 of 26.3 MB, 0:07 left)"; the time left only once known.
std::string FormatProgressLine(int percent, int64_t bytes, int64_t total, double secondsLeft);

// What redraws the line in place, over one of shownColumns columns: with
// escapes, a carriage return and "erase to the end of the line"; without,
// a carriage return, the line, and blanks over what the longer line before
// left (a console without escapes prints them as text, and every redraw
// would begin a new line with "[K"). An empty line clears the one shown.
std::string RedrawText(const std::string& line, int shownColumns, bool escapes);

// The columns a line of UTF-8 text takes: one per character.
int TextColumns(const std::string& line);
