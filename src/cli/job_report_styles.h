#pragma once
// The three forms of the job's reports on a command line.

#include <cstdint>
#include <memory>
#include <string>

#include "cli/cli_job_reporter.h"

// On a terminal: log lines on stdout, and below them one progress bar line on
// stderr, redrawn in place.
class ProgressBarReporter final : public CliJobReporter {
public:
    void Finish() override;

private:
    void OnStatus(std::string_view text) override;
    void OnLog(std::string_view text) override;
    void OnProgress() override;
    void OnBeep() override;
    void Redraw();
    void ClearBar();

    std::string status_;
    bool barShown_ = false;
    uint64_t rateStartUs_ = 0;
    int64_t rateStartBytes_ = -1;
};

// For logs and pipes: the job's log lines as they come, and the share of the
// job's bytes written in steps of ten percent.
class PlainLinesReporter final : public CliJobReporter {
private:
    void OnStatus(std::string_view) override {}
    void OnLog(std::string_view text) override;
    void OnProgress() override;

    int lastTenth_ = -1;
};

// One JSON object per event on stdout: "status" when the text changes, "log"
// per appended text, "progress" when the percentage or the range changes.
class JsonLinesReporter final : public CliJobReporter {
private:
    void OnStatus(std::string_view text) override;
    void OnLog(std::string_view text) override;
    void OnProgress() override;

    std::string status_;
    int lastPercent_ = -1;
    ProgressRange lastRange_{0, 0};
};

std::unique_ptr<CliJobReporter> MakeJobReporter(ReportStyle style);
