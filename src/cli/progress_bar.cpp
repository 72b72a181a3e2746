#include "cli/progress_bar.h"

#include <algorithm>

#include "base/format.h"

namespace {

constexpr int kBarCells = 20;
constexpr double kMegabyte = 1e6;

}  // namespace

std::string FormatProgressBar(const ProgressFigures& figures, int width) {
    const int percent = std::clamp(figures.percent, 0, 100);
    const int filled = percent * kBarCells / 100;
    std::string line = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarCells - filled), '-') + "]";
    line += Format(" %3d%%", percent);
    if (figures.total > 0)
        line += Format("  %.1f/%.1f MB", static_cast<double>(figures.bytes) / kMegabyte,
                       static_cast<double>(figures.total) / kMegabyte);
    if (figures.bytesPerSecond > 0) line += Format("  %.1f MB/s", figures.bytesPerSecond / kMegabyte);
    if (figures.secondsLeft >= 0) {
        const long seconds = static_cast<long>(figures.secondsLeft + 0.5);
        line += Format("  %ld:%02ld left", seconds / 60, seconds % 60);
    }
    if (!figures.status.empty()) line += "  " + figures.status;
    // Status texts are ASCII; the cut never splits a character.
    if (width > 0 && line.size() > static_cast<size_t>(width)) line.resize(static_cast<size_t>(width));
    return line;
}
