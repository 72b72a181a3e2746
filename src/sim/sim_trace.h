#pragma once
// KPX_SIM_TRACE: every transfer appended to a file, one line each:
//   <ms of ProcessClock()> <endpoint hex> OUT|IN <bytes in hex, a blank every 4>
// A failed transfer is written with the word "failed" in place of the bytes.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class SimTrace {
public:
    SimTrace() = default;
    ~SimTrace();
    SimTrace(const SimTrace&) = delete;
    SimTrace& operator=(const SimTrace&) = delete;

    // Appends to path; false with a message when it cannot be opened.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool Enabled() const { return file_ != nullptr; }

    void Transfer(uint8_t endpoint, const uint8_t* bytes, uint32_t length, bool ok);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};
