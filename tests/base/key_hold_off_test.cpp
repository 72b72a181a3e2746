#include "base/key_hold_off.h"

#include <gtest/gtest.h>

using std::chrono::milliseconds;

TEST(KeyHoldOff, AKeyReachesAConfirmationOnlyAfterHalfASecond) {
    struct Case {
        PromptId id;
        int sinceShownMs;
        bool reaches;
    };
    const Case cases[] = {
        {PromptId::BfConfirmation, 0, false},   // the bounce queued before the box came up
        {PromptId::BfConfirmation, 120, false}, // the same key pressed again at once
        {PromptId::BfConfirmation, 499, false},
        {PromptId::BfConfirmation, 500, true},
        {PromptId::PowerCycle, 80, false},
        {PromptId::PowerCycle, 2000, true},
        {PromptId::JobRunning, 0, true},        // "please wait" confirms nothing
        {PromptId::UpToDate, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyReachesBox(c.id, milliseconds(c.sinceShownMs)), c.reaches)
            << PromptIdName(c.id) << " after " << c.sinceShownMs << " ms";
}
