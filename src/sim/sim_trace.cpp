/*
 * Appends USB-style transfers to a text file, under one mutex so that lines from several threads
 * do not mix. Until Open succeeds, and after Close, Transfer writes nothing.
 */
#include "sim/sim_trace.h"

#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "base/diagnostic_file.h"
#include "base/file_access.h"
#include "base/format.h"

SimTrace::~SimTrace() { Close(); }

bool SimTrace::Open(const std::string& path, std::string& error) {
    std::lock_guard lock(mutex_);
    // The old file is closed before the new path is checked, so a failed Open leaves tracing off.
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (std::string reason; !CheckDiagnosticOutput(path, reason)) {
        error = Format("the simulator trace file %s %s", path.c_str(), reason.c_str());
        return false;
    }
    file_ = OpenFile(path, "a");
    if (!file_) {
        error = Format("cannot open the simulator trace file %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

void SimTrace::Close() {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void SimTrace::Transfer(uint8_t endpoint, const uint8_t* bytes, uint32_t length, bool ok) {
    std::lock_guard lock(mutex_);
    if (!file_) return;
    const unsigned long long ms = ProcessClock().NowUs() / 1000;
    std::fprintf(file_, "%llu %02X %s", ms, endpoint, (endpoint & 0x80) ? "IN" : "OUT");
    if (!ok) {
        std::fputs(" failed\n", file_);
    } else {
        // Five bytes 01 to 05 print as " 01020304 05".
        for (uint32_t i = 0; i < length; ++i) std::fprintf(file_, i % 4 == 0 ? " %02x" : "%02x", bytes[i]);
        std::fputc('\n', file_);
    }
    // Flushed per line, so the trace is complete up to the last transfer if the process dies.
    std::fflush(file_);
}
