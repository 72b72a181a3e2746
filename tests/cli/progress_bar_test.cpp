#include <gtest/gtest.h>

#include "cli/progress_bar.h"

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
    EXPECT_EQ(FormatProgressBar(figures, 30).size(), 30u);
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
