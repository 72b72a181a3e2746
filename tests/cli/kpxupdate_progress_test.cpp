// The progress of a whole update as a script reads it, in --json and in plain
// lines: one meaning from start to end, an honest time left, and few events.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "cli/program_run.h"

namespace {

// "progress 40% (10.5 of 26.3 MB, 1:05 left)", the time left optional.
struct ProgressLine {
    int percent = 0;
    std::string bytes;
    std::string total;
    int secondsLeft = -1;  // -1: none shown
};

// A number with one decimal, as the lines show megabytes.
bool OneDecimal(const std::string& text) {
    const size_t dot = text.find('.');
    return dot != std::string::npos && dot > 0 && dot + 2 == text.size() &&
           text.find_first_not_of("0123456789", dot + 1) == std::string::npos &&
           text.find_first_not_of("0123456789") == dot;
}

// True for a line of exactly that form: parsed, it prints back to itself.
bool ParseProgressLine(const std::string& text, ProgressLine& line) {
    char bytes[32] = {};
    char total[32] = {};
    int minutes = 0;
    int seconds = 0;
    std::string again;
    if (std::sscanf(text.c_str(), "progress %d%% (%31[0-9.] of %31[0-9.] MB, %d:%d left)", &line.percent, bytes, total,
                    &minutes, &seconds) == 5) {
        line.secondsLeft = minutes * 60 + seconds;
        again = Format("progress %d%% (%s of %s MB, %d:%02d left)", line.percent, bytes, total, minutes, seconds);
    } else if (std::sscanf(text.c_str(), "progress %d%% (%31[0-9.] of %31[0-9.] MB)", &line.percent, bytes, total) ==
               3) {
        line.secondsLeft = -1;
        again = Format("progress %d%% (%s of %s MB)", line.percent, bytes, total);
    }
    line.bytes = bytes;
    line.total = total;
    return !again.empty() && again == text && seconds < 60 && OneDecimal(line.bytes) && OneDecimal(line.total);
}

}  // namespace

TEST(KpxupdateProgress, AKpx630UpdateOnRealisticTimingTellsTheTimeLeftWithinAFifth) {
    // Realistic timing, in virtual seconds: a power cycle, erases of up to a
    // minute and writes at the device's rate.
    const ProgramRun run =
        RunKpxupdate({"update", "--yes", "--json"}, {"KPX_SIMULATOR=KPX-630@A1B2C3D4", "KPX_SIM_TIME=virtual"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto lines = run.JsonLines();
    std::vector<nlohmann::json> events;
    for (const auto& line : lines)
        if (line["type"] == "status" || line["type"] == "progress" || line["type"] == "log") events.push_back(line);
    ASSERT_FALSE(events.empty());
    double lastT = 0;
    for (const auto& event : events) {
        ASSERT_TRUE(event.contains("t")) << event.dump();
        EXPECT_GE(event["t"].get<double>(), lastT) << event.dump();
        lastT = event["t"].get<double>();
    }

    const auto progress = run.JsonLinesOfType("progress");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()["percent"], 100);
    EXPECT_EQ(progress.back()["secondsLeft"], 0);
    const double end = progress.back()["t"].get<double>();
    EXPECT_GT(end, 60.0) << "virtual seconds of a realistic update";

    double percent = 0;
    double worst = 0;
    std::string worstEvent;
    for (const auto& event : progress) {
        const double now = event["percent"].get<double>();
        EXPECT_GE(now, percent) << event.dump();
        percent = now;
        if (now < 10 || event["secondsLeft"].is_null()) continue;
        const double actual = end - event["t"].get<double>();
        const double error = std::abs(event["secondsLeft"].get<double>() - actual);
        // Within the last second, half a second (one status poll of the
        // device) is no error.
        const double relative = error <= 0.5 ? 0 : error / actual;
        if (relative > worst) {
            worst = relative;
            worstEvent = event.dump() + " actual " + std::to_string(actual);
        }
    }
    std::printf("worst time-left error from 10 %%: %.1f %% (%s)\n", worst * 100, worstEvent.c_str());
    EXPECT_LE(worst, 0.2) << worstEvent;

    // Throttled: one event per half percent or phase, not one per counter.
    EXPECT_LT(progress.size(), 400u);
    EXPECT_LT(run.JsonLinesOfType("status").size(), 400u);
}

// Without a terminal and without --json: a line each time the whole job
// passes a tenth, with the same meaning as the bar and the JSON events, so
// the long erase and the waits move it while the bytes stand still.
TEST(KpxupdateProgress, WithoutATerminalALineEachTenthOfTheWholeJobWithTheTimeLeft) {
    const ProgramRun run =
        RunKpxupdate({"update", "--yes"}, {"KPX_SIMULATOR=KPX-630@A1B2C3D4", "KPX_SIM_TIME=virtual"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<ProgressLine> lines;
    std::istringstream out(run.out);
    for (std::string text; std::getline(out, text);) {
        if (!text.starts_with("progress ")) continue;
        ProgressLine line;
        ASSERT_TRUE(ParseProgressLine(text, line)) << text;
        lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 8u) << run.out;
    int tenth = 0;
    bool stillBytes = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].percent);
        EXPECT_GT(lines[i].percent / 10, tenth) << "one line per tenth, never back";
        tenth = lines[i].percent / 10;
        EXPECT_GE(lines[i].secondsLeft, 0) << "the time left is known once the job is planned";
        if (i > 0 && lines[i].bytes == lines[i - 1].bytes) stillBytes = true;
    }
    EXPECT_TRUE(stillBytes) << "erases and waits count: " << run.out;
    EXPECT_EQ(lines.back().percent, 100);
    EXPECT_EQ(lines.back().bytes, lines.back().total);
    EXPECT_EQ(lines.back().secondsLeft, 0);

    // A job that stops ends its lines with how far it came, and no time left.
    const ProgramRun stopped = RunKpxupdate({"update", "--yes", "--power-cycle-command", "exit 3"},
                                            {"KPX_SIMULATOR=KPX-630@A1B2C3D4", "KPX_SIM_TIME=virtual"});
    EXPECT_EQ(stopped.exitStatus, 1);
    const size_t last = stopped.out.rfind("\nprogress ");
    ASSERT_NE(last, std::string::npos) << stopped.out;
    const std::string lastLine = stopped.out.substr(last + 1, stopped.out.find('\n', last + 1) - last - 1);
    ProgressLine line;
    ASSERT_TRUE(ParseProgressLine(lastLine, line)) << lastLine;
    EXPECT_LT(line.percent, 100) << lastLine;
    EXPECT_EQ(line.secondsLeft, -1) << lastLine;
}
