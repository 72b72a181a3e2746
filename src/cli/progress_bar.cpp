/*
 * Turns progress figures into one line of text, either a bar with optional fields for a terminal
 * or a plain sentence for logs. Both forms clamp the percentage and share the megabyte unit and
 * the time-left wording, and neither keeps state between calls.
 */
#include "cli/progress_bar.h"

#include <algorithm>

#include "base/format.h"

namespace {

constexpr int kBarCells = 20;
constexpr double kMegabyte = 1e6;

std::string TimeLeft(double secondsLeft) {
    // Rounds to the nearest second: 89.6 becomes 90 and reads "1:30 left". Minutes do not roll
    // over into hours, so 3725 seconds reads "62:05 left".
    const long seconds = static_cast<long>(secondsLeft + 0.5);
    return Format("%ld:%02ld left", seconds / 60, seconds % 60);
}

}  // namespace

std::string FormatProgressBar(const ProgressFigures& figures, int width) {
    const int percent = std::clamp(figures.percent, 0, 100);
    // Integer division rounds down, so 99 percent fills 19 of 20 cells and the bar is full only at
    // 100.
    const int filled = percent * kBarCells / 100;
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarCells - filled), '-') + "]";
    line += Format(" %3d%%", percent);
    if (figures.total > 0)
        line += Format("  %.1f/%.1f MB", static_cast<double>(figures.bytes) / kMegabyte,
                       static_cast<double>(figures.total) / kMegabyte);
    if (figures.bytesPerSecond > 0) line += Format("  %.1f MB/s", figures.bytesPerSecond / kMegabyte);
    if (figures.secondsLeft >= 0) line += "  " + TimeLeft(figures.secondsLeft);
    if (!figures.status.empty()) line += "  " + figures.status;
    // Status texts are ASCII; the cut never splits a character.
    if (width > 0 && line.size() > static_cast<size_t>(width)) line.resize(static_cast<size_t>(width));
    return line;
}

std::string FormatProgressLine(int percent, int64_t bytes, int64_t total, double secondsLeft) {
    std::string line = Format("progress %d%% (%.1f of %.1f MB", std::clamp(percent, 0, 100),
                              static_cast<double>(bytes) / kMegabyte, static_cast<double>(total) / kMegabyte);
    if (secondsLeft >= 0) line += ", " + TimeLeft(secondsLeft);
    return line + ")";
}
