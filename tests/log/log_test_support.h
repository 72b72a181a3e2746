#pragma once
// What the log's tests share: a fixture with a virtual clock and a loopback
// receiver, and counts of the process's threads and descriptors.

#include <gtest/gtest.h>

#include <cstddef>

#include "base/clock.h"
#include "log/log.h"
#include "log/log_sender_hold.h"
#include "log/udp_collector.h"

size_t ThreadCount();
size_t OpenDescriptorCount();

class LogOverUdpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(receiver_.Ok()); }
    void TearDown() override {
        StopLog();
        HoldLogSender(false);
    }

    int Start(int32_t level, const char* localInterface = "") {
        return StartLogTransmitter(localInterface, "127.0.0.1", receiver_.Port(), level);
    }

    VirtualClock clock_{0, 1'700'000'000};
    ScopedProcessClock useClock_{clock_};
    UdpCollector receiver_;
};
