#pragma once
// Common ground of the device-link tests: virtual time, a log capture, the
// transaction counter and bound-device record reset, a fresh session and a
// private lock folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/wizard_session.h"
#include "base/clock.h"
#include "devicelink/cypress_report.h"
#include "devicelink/transaction_number.h"
#include "log/log_capture.h"

class DeviceLinkTest : public ::testing::Test {
protected:
    DeviceLinkTest() : useClock_(clock) {
        SetTransactionNumberForTest(0);
        ResetBoundDeviceForTest();
        ResetSession();
        char pattern[] = "/tmp/kpx-dltest-XXXXXX";
        runtimeDir = mkdtemp(pattern);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
    ~DeviceLinkTest() override {
        ResetSession();
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir, ignored);
    }

    uint64_t ElapsedMs() const { return clock.ElapsedUs() / 1000; }

    VirtualClock clock{1'000'000'000};
    std::string runtimeDir;
    ScopedLogCapture log;

private:
    ScopedProcessClock useClock_;
};

// The lines of a capture as "level text" strings, for whole-sequence checks.
inline std::vector<std::string> LevelTexts(const ScopedLogCapture& log) {
    std::vector<std::string> lines;
    for (const CapturedLogLine& line : log.Lines()) lines.push_back(std::to_string(line.level) + " " + line.text);
    return lines;
}
