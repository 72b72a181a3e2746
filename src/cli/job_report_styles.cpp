/*
 * Turns the job's callbacks into one of three outputs: a bar redrawn in place, plain lines, or
 * JSON lines. The figures come from the base class, and each reporter keeps only what it needs to
 * redraw or to leave out repeats. The bar is on stderr and the log on stdout, so the bar is
 * cleared before a log line and drawn again after it.
 */
#include "cli/job_report_styles.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "base/clock.h"
#include "cli/cli_output.h"
#include "cli/progress_bar.h"

namespace {

constexpr int kDefaultWidth = 80;

// Falls back to 80 columns when stderr is no terminal or reports a width of zero.
int TerminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultWidth;
}

void PrintLog(std::string_view text) {
    const std::string lines = TerminalText(text);
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

void ProgressBarReporter::OnStatus(std::string_view text) {
    status_.assign(text);
    Redraw();
}

void ProgressBarReporter::OnLog(std::string_view text) {
    // Every step of the job logs a line: the rate counts within the step, so
    // an erase or a power cycle before it does not drag it down.
    rateStartBytes_ = -1;
    ClearBar();
    PrintLog(text);
    Redraw();
}

void ProgressBarReporter::OnProgress() { Redraw(); }

void ProgressBarReporter::OnBeep() {
    std::fputc('\a', stderr);
    std::fflush(stderr);
}

void ProgressBarReporter::Redraw() {
    ProgressFigures figures;
    figures.percent = Percent();
    figures.bytes = BytesWritten();
    figures.total = TotalBytes();
    figures.status = status_;
    const uint64_t now = ProcessClock().NowUs();
    // The first redraw with bytes written only sets the starting point, so a rate appears from a
    // later one on.
    if (rateStartBytes_ < 0 && figures.bytes > 0) {
        rateStartBytes_ = figures.bytes;
        rateStartUs_ = now;
    }
    // These checks rule out a division by zero and an unsigned wrap. From 1,000,000 to 3,000,000
    // bytes in 2,000,000 us gives 1,000,000 bytes per second.
    if (rateStartBytes_ >= 0 && now > rateStartUs_ && figures.bytes > rateStartBytes_) {
        figures.bytesPerSecond =
            static_cast<double>(figures.bytes - rateStartBytes_) * 1e6 / static_cast<double>(now - rateStartUs_);
    }
    // One column is left free so the line does not wrap; \r would then return only to the start of
    // the last row.
    const std::string line = FormatProgressBar(figures, TerminalWidth() - 1);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    barShown_ = true;
}

void ProgressBarReporter::ClearBar() {
    if (!barShown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    barShown_ = false;
}

// Unlike ClearBar, leaves the last bar visible and moves below it; a second call prints nothing.
void ProgressBarReporter::Finish() {
    if (barShown_) std::fputc('\n', stderr);
    barShown_ = false;
}

void PlainLinesReporter::OnLog(std::string_view text) { PrintLog(text); }

void PlainLinesReporter::OnProgress() {
    // The share of the job's bytes: the bar's own range also serves the
    // pause after a power cycle, which would read as the job starting over.
    const int64_t written = BytesWritten();
    const int64_t total = TotalBytes();
    if (total <= 0) return;
    // Rounds down: 37 of 100 bytes gives 3, printed as 30%. A tenth of 0 is remembered but not
    // printed.
    const int tenth = static_cast<int>(written * 10 / total);
    if (tenth == lastTenth_) return;
    lastTenth_ = tenth;
    if (tenth <= 0) return;
    std::printf("progress %d%% (%.1f of %.1f MB)\n", tenth * 10, static_cast<double>(written) / 1e6,
                static_cast<double>(total) / 1e6);
    std::fflush(stdout);
}

void JsonLinesReporter::OnStatus(std::string_view text) {
    if (text == status_) return;
    status_.assign(text);
    EmitJsonLine({{"type", "status"}, {"text", status_}});
}

void JsonLinesReporter::OnLog(std::string_view text) { EmitJsonLine({{"type", "log"}, {"text", std::string(text)}}); }

void JsonLinesReporter::OnProgress() {
    const ProgressRange range = GetProgressRange();
    const int percent = Percent();
    // A change in position or bytes alone emits nothing; the next line carries their current
    // values.
    if (percent == lastPercent_ && range.lower == lastRange_.lower && range.upper == lastRange_.upper) return;
    lastPercent_ = percent;
    lastRange_ = range;
    EmitJsonLine({{"type", "progress"},
                  {"percent", percent},
                  {"position", GetProgressPosition()},
                  {"lower", range.lower},
                  {"upper", range.upper},
                  {"bytes", BytesWritten()},
                  {"total", TotalBytes()}});
}

std::unique_ptr<CliJobReporter> MakeJobReporter(ReportStyle style) {
    switch (style) {
        case ReportStyle::ProgressBar: return std::make_unique<ProgressBarReporter>();
        case ReportStyle::PlainLines: return std::make_unique<PlainLinesReporter>();
        case ReportStyle::JsonLines: return std::make_unique<JsonLinesReporter>();
    }
    // Reached only by a value outside the enumerators.
    return std::make_unique<PlainLinesReporter>();
}
