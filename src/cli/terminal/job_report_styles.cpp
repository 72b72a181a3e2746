/*
 * Turns the events of a running job into terminal output in one of three styles. The events carry
 * at most a text; percent, bytes and time left are pulled from the base class at the moment
 * something is printed, so a line shows the state of that instant. The bar style writes to two
 * streams and must clear its line before a log text and redraw it after. The other two write to
 * stdout and remember what they last printed, to hold back repeats. Finish comes last: it calls
 * EndEstimate before it prints the closing state.
 */
#include "cli/terminal/job_report_styles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/console.h"
#include "cli/terminal/cli_output.h"
#include "cli/terminal/progress_bar.h"

namespace {

constexpr int kDefaultWidth = 80;

int TerminalWidth() {
    // Descriptor 2, because the bar is drawn on stderr while stdout may be redirected.
    const int columns = TerminalColumns(2);
    return columns > 0 ? columns : kDefaultWidth;
}

// `steps` is the number of steps per unit: 1000 keeps three decimals, so 12.3456 becomes 12346 /
// 1000 = 12.346.
double Rounded(double value, double steps) { return std::round(value * steps) / steps; }

void PrintLog(std::string_view text) {
    const std::string lines = TerminalText(text);
    std::fputs(lines.c_str(), stdout);
    // Flushed at once, so the log text is out before the bar is redrawn on the other stream.
    std::fflush(stdout);
}

}  // namespace

void ProgressBarReporter::OnStatus(std::string_view text, bool) {
    status_.assign(text);
    Redraw();
}

void ProgressBarReporter::OnLog(std::string_view text) {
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
    figures.percent = static_cast<int>(JobPercent());
    figures.bytes = BytesWritten();
    figures.total = TotalBytes();
    figures.status = status_;
    figures.bytesPerSecond = BytesPerSecond();
    figures.secondsLeft = SecondsLeft();
    // One column stays free: a line that fills the last column can wrap on some terminals, and the
    // carriage return of the next redraw would then start on the wrong row.
    const std::string line = FormatProgressBar(figures, TerminalWidth() - 1);
    std::fputs(RedrawText(line, shownColumns_, escapes_).c_str(), stderr);
    std::fflush(stderr);
    // Keeps the widest line since the last clear, which is how far blanks must reach without
    // escapes: after 60 columns, a line of 50 gets 10 blanks.
    shownColumns_ = std::max(shownColumns_, TextColumns(line));
    barShown_ = true;
}

void ProgressBarReporter::ClearBar() {
    if (!barShown_) return;
    std::fputs(RedrawText("", shownColumns_, escapes_).c_str(), stderr);
    std::fflush(stderr);
    shownColumns_ = 0;
    barShown_ = false;
}

void ProgressBarReporter::Finish() {
    EndEstimate();
    if (barShown_) Redraw();
    // The newline leaves the final bar on the screen and puts later output below it. A job that
    // never drew a bar gets neither.
    if (barShown_) std::fputc('\n', stderr);
    barShown_ = false;
}

void PlainLinesReporter::OnLog(std::string_view text) { PrintLog(text); }

void PlainLinesReporter::OnProgress() {
    // Nothing before the job told its bytes: the share would be of nothing.
    if (TotalBytes() <= 0) return;
    const double percent = JobPercent();
    // 37.5 percent gives tenth 3, and 39 gives 3 again and prints nothing. A jump from 19 to 42
    // prints one line, not two. As lastTenth_ starts at 0, nothing appears below 10 percent.
    const int tenth = static_cast<int>(percent / 10);
    if (tenth <= lastTenth_) return;
    lastTenth_ = tenth;
    PrintProgress(percent);
}

void PlainLinesReporter::PrintProgress(double percent, bool timeLeft) {
    // Finish compares with this exact value to avoid printing the same share twice. Its start of
    // -1 lets a job that ended at 0 percent still get a closing line.
    lastPrinted_ = percent;
    const std::string line =
        FormatProgressLine(static_cast<int>(percent), BytesWritten(), TotalBytes(), timeLeft ? SecondsLeft() : -1) +
        "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

void PlainLinesReporter::Finish() {
    EndEstimate();
    if (TotalBytes() <= 0) return;
    // Where the job ended: the whole, or how far a stopped one came, which
    // has no time left.
    if (const double percent = JobPercent(); percent != lastPrinted_) PrintProgress(percent, !Stopped());
}

// Doubling before the cut makes half percent steps: 45.3 gives 90, 45.5 gives 91. The step index
// makes a new phase count as a change even when the percent stands still.
std::pair<int, int> JsonLinesReporter::Mark() { return {static_cast<int>(JobPercent() * 2), StepIndex()}; }

void JsonLinesReporter::OnStatus(std::string_view text, bool counter) {
    if (text == status_) return;
    status_.assign(text);
    // A counter text within the same mark is only kept in status_; a later one replaces it, or
    // Finish emits it. Other texts go out at once.
    if (!counter || Mark() != statusMark_) EmitStatus();
    OnProgress();
}

void JsonLinesReporter::EmitStatus() {
    statusMark_ = Mark();
    statusShown_ = status_;
    EmitJsonLine({{"type", "status"}, {"t", Rounded(Elapsed(), 1000)}, {"text", status_}});
}

void JsonLinesReporter::OnLog(std::string_view text) {
    EmitJsonLine({{"type", "log"}, {"t", Rounded(Elapsed(), 1000)}, {"text", std::string(text)}});
    OnProgress();
}

void JsonLinesReporter::OnProgress() {
    if (Mark() != progressMark_) EmitProgress(false);
}

void JsonLinesReporter::EmitProgress(bool last) {
    progressMark_ = Mark();
    progressShown_ = true;
    const ProgressRange range = Range();
    JsonLine line{{"type", "progress"},
                  {"t", Rounded(Elapsed(), 1000)},
                  {"percent", Rounded(JobPercent(), 10)},
                  {"secondsLeft", nullptr},
                  {"bytes", BytesWritten()},
                  {"total", TotalBytes()},
                  {"position", Position()},
                  {"lower", range.lower},
                  {"upper", range.upper}};
    // The key is in the line from the start as null and gets a number only once there is an
    // estimate, so readers find it in every progress event.
    if (const double left = SecondsLeft(); left >= 0) line["secondsLeft"] = Rounded(left, 10);
    if (last) line["last"] = true;
    EmitJsonLine(line);
}

void JsonLinesReporter::Finish() {
    EndEstimate();
    // A counter text held back earlier goes out now, so the last status is not lost. The progress
    // event after it ignores the mark and is sent even if nothing moved.
    if (!status_.empty() && status_ != statusShown_) EmitStatus();
    EmitProgress(true);
}

std::unique_ptr<CliJobReporter> MakeJobReporter(ReportStyle style) {
    switch (style) {
        case ReportStyle::ProgressBar: return std::make_unique<ProgressBarReporter>();
        case ReportStyle::PlainLines: return std::make_unique<PlainLinesReporter>();
        case ReportStyle::JsonLines: return std::make_unique<JsonLinesReporter>();
    }
    // Reached only by a value outside the enumerators; the plain style needs no terminal.
    return std::make_unique<PlainLinesReporter>();
}
