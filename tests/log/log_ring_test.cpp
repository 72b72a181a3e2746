/*
 * Fills and partly drains a LogRing several times to show that it refuses records when full and
 * returns the others in the order they were pushed.
 */
#include "log/log_ring.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

LogRecord Numbered(int number) {
    LogRecord record{};
    std::snprintf(record.text, sizeof record.text, "record %d", number);
    return record;
}

}  // namespace

TEST(LogRing, HoldsAtMost8191AndStaysInOrderAcrossTheWrap) {
    LogRing ring;
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.Front(), nullptr);
    int written = 0;
    int read = 0;
    // Three passes over the 8192 slots, each filling the ring to the brim.
    for (int pass = 0; pass < 3; ++pass) {
        while (ring.Push(Numbered(written))) ++written;
        // A pass leaves 8191 - 5000 = 3191 records, so the next one adds 5000. After three passes
        // 18191 were written, which takes the positions past slot 8192 twice.
        ASSERT_EQ(ring.Size(), 8191u);
        ASSERT_FALSE(ring.Push(Numbered(-1)));
        for (int i = 0; i < 5000; ++i) {
            LogRecord* front = ring.Front();
            ASSERT_NE(front, nullptr);
            ASSERT_EQ(std::string(front->text), "record " + std::to_string(read++));
            ring.Pop();
        }
        ASSERT_EQ(ring.Size(), 3191u);
    }
    while (LogRecord* front = ring.Front()) {
        ASSERT_EQ(std::string(front->text), "record " + std::to_string(read++));
        ring.Pop();
    }
    EXPECT_EQ(read, written);
    EXPECT_TRUE(ring.Empty());
}
