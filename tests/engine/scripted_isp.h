#pragma once
// A scripted instrument for the exact-behaviour tests of the status wait and
// the programming operation: ISP_STS reads follow a script (the last word
// repeats), every request is kept in a short trace ("W13=8", "R14", "F512").

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/scripted_prompter.h"
#include "base/wire_protocol.h"
#include "devicelink/endpoint_pair.h"
#include "devicelink/scripted_usb.h"
#include "devicelink/transaction_number.h"
#include "engine/recording_job_reporter.h"
#include "session/wizard_session.h"

class ScriptedIspTest : public ::testing::Test {
protected:
    ScriptedIspTest() : useClock_(clock), usePrompter_(prompter) {
        instrument.readHook = [this](uint32_t address, uint32_t stored) {
            if (address != kpx::reg::ISP_STS) return stored;
            if (statuses.empty()) return lastStatus;
            lastStatus = statuses.front();
            statuses.pop_front();
            return lastStatus;
        };
        instrument.registers[kpx::reg::ISP_SPACE] = 1024;
    }

    EndpointPair Pair() { return {&instrument.commandIn, &instrument.commandOut}; }

    // The session the operation works on: the test's own.
    WizardSession session;

    // The requests sent so far: "W<addr>=<value>" for register writes,
    // "R<addr>" for reads, "F<bytes>" for FIFO writes (addresses in hex).
    std::vector<std::string> Trace() const {
        std::vector<std::string> trace;
        for (const std::vector<uint8_t>& request : instrument.commandOut.sent) {
            const uint32_t tag = WordAt(request, 0);
            const uint32_t address = WordAt(request, 2);
            char text[48];
            if (tag == kpx::wire::kTagRegisterWrite) {
                std::snprintf(text, sizeof text, "W%X=%X", address, WordAt(request, 4));
            } else if (tag == kpx::wire::kTagRegisterRead) {
                std::snprintf(text, sizeof text, "R%X", address);
            } else {
                std::snprintf(text, sizeof text, "F%zu", request.size() - 16);
            }
            trace.push_back(text);
        }
        return trace;
    }
    // Data bytes of every FIFO write, in order.
    std::vector<uint8_t> FifoBytes() const { return instrument.fifoWritten; }

    VirtualClock clock{1'000'000'000};
    ScriptedPrompter prompter;
    ScriptedInstrument instrument{"KPX-630", u"A1B2C3D4"};
    std::deque<uint32_t> statuses;
    uint32_t lastStatus = 0;
    RecordingJobReporter reporter;

private:
    ScopedProcessClock useClock_;
    ScopedPrompter usePrompter_;
};

// An ISP status word: echo, state, flags, error code, counter.
constexpr uint32_t Sts(uint32_t echo, uint32_t state, bool notFull = true, uint32_t counter = 0, uint32_t code = 0,
                       bool error = false) {
    return echo | state << 8 | (error ? 0x2000u : 0u) | (notFull ? 0x4000u : 0u) | code << 16 | counter << 24;
}
