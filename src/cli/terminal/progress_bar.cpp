#include "cli/terminal/progress_bar.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"

namespace {

constexpr int kBarCells = 20;
constexpr double kMegabyte = 1e6;

// Shorter words for the job's long status texts, taken only when the line
// would not fit otherwise: a narrow terminal loses words, never a digit.
constexpr std::pair<std::string_view, std::string_view> kShortWords[] = {
    {"this part ", "part "},   {" / total ", " total "}, {"Erasing block # ", "erasing #"},
    {"Waiting for completion", "finishing"}, {"Completed in ", "done in "}, {" seconds", " s"},
    {" of ", "/"},
};

std::string TimeLeft(double secondsLeft) {
    const long seconds = static_cast<long>(secondsLeft + 0.5);
    return Format("%ld:%02ld left", seconds / 60, seconds % 60);
}

std::string ShortStatus(std::string status) {
    for (const auto& [word, shorter] : kShortWords) {
        for (size_t at = status.find(word); at != std::string::npos; at = status.find(word, at + shorter.size()))
            status.replace(at, word.size(), shorter);
    }
    return status;
}

bool HasDigit(std::string_view text) { return text.find_first_of("0123456789") != std::string_view::npos; }

// The status's leading whole words that fit in `room` characters; words
// that only lead up to a number cut off go with it ("total" without its
// count says nothing).
std::string WholeWords(const std::string& status, size_t room) {
    if (status.size() <= room) return status;
    size_t cut = status.rfind(' ', room);
    if (cut == std::string::npos) return {};
    if (HasDigit(std::string_view(status).substr(cut))) {
        while (cut != std::string::npos && cut > 0) {
            const size_t start = status.rfind(' ', cut - 1);
            const std::string_view word =
                std::string_view(status).substr(start == std::string::npos ? 0 : start + 1, cut - (start == std::string::npos ? 0 : start + 1));
            if (HasDigit(word)) break;
            cut = start;
        }
    }
    return cut == std::string::npos ? std::string() : status.substr(0, cut);
}

size_t Length(const std::vector<std::string>& parts) {
    size_t length = 0;
    for (const std::string& part : parts) length += part.empty() ? 0 : part.size() + 2;
    return length;
}

}  // namespace

std::string FormatProgressBar(const ProgressFigures& figures, int width) {
    const int percent = std::clamp(figures.percent, 0, 100);
    const int filled = percent * kBarCells / 100;
    std::string head = "[" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarCells - filled), '-') + "]" + Format(" %3d%%", percent);
    // In the order they give way when the terminal is narrow: the status's
    // long words first, then its last words (while writing, its byte counts
    // only repeat the bytes), then the rate, then the bytes; the share and
    // the time left stay.
    std::string bytes = figures.total > 0 ? Format("%.1f/%.1f MB", static_cast<double>(figures.bytes) / kMegabyte,
                                                   static_cast<double>(figures.total) / kMegabyte)
                                          : std::string();
    std::string rate = figures.bytesPerSecond > 0 ? Format("%.1f MB/s", figures.bytesPerSecond / kMegabyte) : "";
    const std::string left = figures.secondsLeft >= 0 ? TimeLeft(figures.secondsLeft) : "";
    std::string status = figures.status;
    const size_t room = width > 0 ? static_cast<size_t>(width) : std::string::npos;
    const auto fits = [&] { return head.size() + Length({bytes, rate, left, status}) <= room; };
    if (!fits()) status = ShortStatus(status);
    if (!fits()) {
        const size_t used = head.size() + Length({bytes, rate, left}) + 2;
        status = used < room ? WholeWords(status, room - used) : std::string();
    }
    if (!fits()) rate.clear();
    if (!fits()) bytes.clear();
    std::string line = head;
    for (const std::string& part : {bytes, rate, left, status})
        if (!part.empty()) line += "  " + part;
    // A terminal narrower than the bar itself: the bar gives way, the share
    // stays whole at its end.
    if (line.size() > room) line = Format("%d%%", percent);
    return line;
}

std::string FormatProgressLine(int percent, int64_t bytes, int64_t total, double secondsLeft) {
    std::string line = Format("progress %d%% (%.1f of %.1f MB", std::clamp(percent, 0, 100),
                              static_cast<double>(bytes) / kMegabyte, static_cast<double>(total) / kMegabyte);
    if (secondsLeft >= 0) line += ", " + TimeLeft(secondsLeft);
    return line + ")";
}

int TextColumns(const std::string& line) {
    int columns = 0;
    for (const char c : line)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
    return columns;
}

std::string RedrawText(const std::string& line, int shownColumns, bool escapes) {
    if (escapes) return "\r\033[K" + line;
    const int columns = TextColumns(line);
    std::string text = "\r" + line;
    if (shownColumns > columns) {
        text.append(static_cast<size_t>(shownColumns - columns), ' ');
        // Back to the line's end, where the next log line or the last newline
        // begins.
        if (line.empty()) text += '\r';
    }
    return text;
}
