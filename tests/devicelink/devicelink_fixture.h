#pragma once
// Common ground of the device-link tests: virtual time, a log capture, the
// transaction counter and bound-device record reset, a fresh session and a
// private lock folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/clock.h"
#include "devicelink/cypress_report.h"
#include "devicelink/endpoint_binding.h"
#include "devicelink/transaction_number.h"
#include "log/log_capture.h"
#include "session/wizard_session.h"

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

    // Keeps the endpoints of a binding in the fields below; false without one.
    bool Take(const std::optional<EndpointBinding>& binding) {
        if (!binding) return false;
        commandOut = binding->commandOut;
        commandIn = binding->commandIn;
        dataOut = binding->dataOut;
        dataIn = binding->dataIn;
        return true;
    }

    VirtualClock clock{1'000'000'000};
    std::string runtimeDir;
    ScopedLogCapture log;
    UsbEndpoint* commandOut = nullptr;
    UsbEndpoint* commandIn = nullptr;
    UsbEndpoint* dataOut = nullptr;
    UsbEndpoint* dataIn = nullptr;

private:
    ScopedProcessClock useClock_;
};

// The lines of a capture as "level text" strings, for whole-sequence checks.
inline std::vector<std::string> LevelTexts(const ScopedLogCapture& log) {
    std::vector<std::string> lines;
    for (const CapturedLogLine& line : log.Lines()) lines.push_back(std::to_string(line.level) + " " + line.text);
    return lines;
}
