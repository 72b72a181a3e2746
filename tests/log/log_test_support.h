#pragma once
// What the log's tests share: a fixture with a virtual clock and a loopback
// receiver, and counts of the process's threads and descriptors.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "base/clock.h"
#include "log/log.h"
#include "log/log_sender.h"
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

    // From a held sender, `count` datagrams in portions that fit the receive
    // buffer of any machine (the kernel may grant as little as ~200 KB);
    // the sender is held again afterwards.
    std::vector<ReceivedRecord> ReceiveFromHeldSender(size_t count);

    VirtualClock clock_{0, 1'700'000'000};
    ScopedProcessClock useClock_{clock_};
    UdpCollector receiver_;
};
