#pragma once
// The three forms of the job's reports on a command line.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/console.h"
#include "cli/terminal/cli_job_reporter.h"

// On a terminal: log lines on stdout, and below them one progress bar line on
// stderr, redrawn in place.
class ProgressBarReporter final : public CliJobReporter {
public:
    void Finish() override;

private:
    void OnStatus(std::string_view text, bool counter) override;
    void OnLog(std::string_view text) override;
    void OnProgress() override;
    void OnBeep() override;
    void Redraw();
    void ClearBar();

    std::string status_;
    bool barShown_ = false;
    int shownColumns_ = 0;  // of the line on the terminal
    bool escapes_ = TerminalTakesEscapes(2);
};

// For logs and pipes: the job's log lines as they come, and the whole job's
// share done (the bar's and the JSON events' meaning) each time it passes a
// tenth, with the time left, and once more at the end.
class PlainLinesReporter final : public CliJobReporter {
public:
    void Finish() override;

private:
    void OnStatus(std::string_view, bool) override { OnProgress(); }
    void OnLog(std::string_view text) override;
    void OnProgress() override;
    void PrintProgress(double percent, bool timeLeft = true);

    int lastTenth_ = 0;
    double lastPrinted_ = -1;
};

// One JSON object per event on stdout, each with "t", the seconds since the
// job started: "log" per appended text; "status" when the text changes, the
// counters of an erase or a write at most once per half percent of the job
// or per phase; "progress" at most once per half percent of the job or per
// phase, and always the last one.
class JsonLinesReporter final : public CliJobReporter {
public:
    void Finish() override;

private:
    void OnStatus(std::string_view text, bool counter) override;
    void OnLog(std::string_view text) override;
    void OnProgress() override;
    void EmitStatus();
    void EmitProgress(bool last);
    // The half percent of the job and the phase, as one mark.
    std::pair<int, int> Mark();

    std::string status_;
    std::string statusShown_;
    std::pair<int, int> statusMark_{-1, -1};
    std::pair<int, int> progressMark_{-1, -1};
    bool progressShown_ = false;
};

std::unique_ptr<CliJobReporter> MakeJobReporter(ReportStyle style);
