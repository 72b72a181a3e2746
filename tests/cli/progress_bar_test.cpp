#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/terminal/progress_bar.h"

TEST(ProgressBar, ShowsPercentBytesRateAndTimeLeft) {
    ProgressFigures figures;
    figures.percent = 45;
    figures.bytes = 11'900'000;
    figures.total = 26'300'000;
    figures.bytesPerSecond = 2'000'000;
    figures.secondsLeft = 7.2;
    figures.status = "this part 1 of 2";
    EXPECT_EQ(FormatProgressBar(figures, 200),
              "[#########-----------]  45%  11.9/26.3 MB  2.0 MB/s  0:07 left  this part 1 of 2");

    // Before any byte has moved there is no rate and no time left.
    ProgressFigures start;
    start.total = 1'000'000;
    EXPECT_EQ(FormatProgressBar(start, 200), "[--------------------]   0%  0.0/1.0 MB");

    // An erase moves no bytes, yet the time left is known.
    ProgressFigures erasing = figures;
    erasing.bytesPerSecond = 0;
    erasing.secondsLeft = 75;
    erasing.status = "Erasing block # 245";
    EXPECT_EQ(FormatProgressBar(erasing, 200),
              "[#########-----------]  45%  11.9/26.3 MB  1:15 left  Erasing block # 245");

    figures.percent = 140;
    EXPECT_EQ(FormatProgressBar(figures, 200).substr(0, 27), "[####################] 100%");
    EXPECT_LE(FormatProgressBar(figures, 30).size(), 30u);
}

// The runs of digits in a text.
std::vector<std::string> Numbers(const std::string& text) {
    std::vector<std::string> numbers;
    std::string run;
    for (const char c : text + " ") {
        if (c >= '0' && c <= '9') {
            run += c;
        } else if (!run.empty()) {
            numbers.push_back(run);
            run.clear();
        }
    }
    return numbers;
}

// At 80 columns (and narrower) the longest texts lose words, never a digit:
// every number on the line is whole, as the job gave it.
TEST(ProgressBar, ANarrowTerminalNeverCutsANumber) {
    const char* kStatuses[] = {
        "Erasing block # 245",
        "this part 2424832 of 3408627 / total 24243520 of 30300000",
        "Completed in 264.0 seconds",
        "Waiting for completion",
    };
    for (const char* status : kStatuses) {
        for (const int width : {80, 60, 40, 28}) {
            SCOPED_TRACE(std::string(status) + " at " + std::to_string(width));
            ProgressFigures figures;
            figures.percent = 60;
            figures.bytes = 24'243'520;
            figures.total = 30'300'000;
            figures.bytesPerSecond = 2'100'000;
            figures.secondsLeft = 72;
            figures.status = status;
            const std::string line = FormatProgressBar(figures, width);
            EXPECT_LE(line.size(), static_cast<size_t>(width)) << line;
            const std::string whole = FormatProgressBar(figures, 1000);
            std::vector<std::string> known = Numbers(whole);
            for (const std::string& number : Numbers(line))
                EXPECT_NE(std::find(known.begin(), known.end(), number), known.end()) << number << " in " << line;
            EXPECT_NE(line.find("60%"), std::string::npos) << line;
        }
    }
    ProgressFigures erasing;
    erasing.percent = 60;
    erasing.total = 30'300'000;
    erasing.secondsLeft = 72;
    erasing.status = "Erasing block # 245";
    EXPECT_NE(FormatProgressBar(erasing, 80).find("Erasing block # 245"), std::string::npos)
        << "the number stays while there is room";

    // While writing, on 80 columns, the bytes and the rate stay: the
    // status's counts give way first.
    ProgressFigures writing;
    writing.percent = 45;
    writing.bytes = 11'900'000;
    writing.total = 26'300'000;
    writing.bytesPerSecond = 2'000'000;
    writing.secondsLeft = 72;
    writing.status = "this part 1234567 of 3408628 / total 11900000 of 26300000";
    const std::string line = FormatProgressBar(writing, 80);
    EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(line.find("11.9/26.3 MB  2.0 MB/s  1:12 left"), std::string::npos) << line;
}

TEST(ProgressBar, TheLineForLogsTellsTheShareTheBytesAndTheTimeLeftOnceKnown) {
    struct Case {
        int percent;
        int64_t bytes;
        int64_t total;
        double secondsLeft;
        const char* line;
    };
    const Case kCases[] = {
        {40, 4'000'000, 30'300'000, 83.4, "progress 40% (4.0 of 30.3 MB, 1:23 left)"},
        // An erase or a wait: the share moves while the bytes stand still.
        {50, 4'000'000, 30'300'000, 61, "progress 50% (4.0 of 30.3 MB, 1:01 left)"},
        {10, 0, 1'000'000, -1, "progress 10% (0.0 of 1.0 MB)"},
        {100, 1'000'000, 1'000'000, 0, "progress 100% (1.0 of 1.0 MB, 0:00 left)"},
        {130, 1'000'000, 1'000'000, 0, "progress 100% (1.0 of 1.0 MB, 0:00 left)"},
    };
    for (const Case& c : kCases) EXPECT_EQ(FormatProgressLine(c.percent, c.bytes, c.total, c.secondsLeft), c.line);
}

TEST(ProgressBar, ARedrawStaysOnItsLineWithAndWithoutEscapes) {
    struct Case {
        const char* line;
        int shownColumns;
        bool escapes;
        const char* text;
    };
    const Case kCases[] = {
        {"[##--] 45%", 0, true, "\r\033[K[##--] 45%"},
        {"[##--] 45%", 20, true, "\r\033[K[##--] 45%"},
        {"", 12, true, "\r\033[K"},
        // A console without escapes: blanks over the longer line before, so
        // nothing of it is left and no ESC byte is printed.
        {"[##--] 45%", 0, false, "\r[##--] 45%"},
        {"[##--] 45%", 14, false, "\r[##--] 45%    "},
        {"[##--] 5%", 9, false, "\r[##--] 5%"},
        {"", 5, false, "\r     \r"},
        // Columns are characters: the en dash is one, not three bytes.
        {"a \xE2\x80\x93 b", 7, false, "\ra \xE2\x80\x93 b  "},
    };
    for (const Case& c : kCases) {
        const std::string text = RedrawText(c.line, c.shownColumns, c.escapes);
        EXPECT_EQ(text, c.text) << c.line;
        if (!c.escapes) {
            EXPECT_EQ(text.find('\033'), std::string::npos) << c.line;
        }
        EXPECT_EQ(text.find('\n'), std::string::npos) << c.line;
    }
}
