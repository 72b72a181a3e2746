#pragma once
// Waiting until a running ISP operation of the device reaches a state, by
// polling ISP_STS and showing its progress counter. Gives up only when the
// counter stops moving for 150 polls, never on total time.

#include <cstdint>

#include "base/wire_protocol.h"
#include "engine/job_reporter.h"

struct EndpointPair;

// What a wait shows: the status line's label, and the step and total the
// reporter is told the counter as.
struct IspWaitCounter {
    const char* label;
    JobStep step;
    uint32_t total = 0;
};

// Polls per stall limit; the poll interval is operationTimeoutMs / this.
inline constexpr int kIspStallPolls = 150;

// The poll interval for a session's operationTimeoutMs.
constexpr uint32_t IspPollMs(int32_t operationTimeoutMs) {
    return static_cast<uint32_t>(operationTimeoutMs) / kIspStallPolls;
}

constexpr uint32_t IspState(uint32_t status) { return status >> kpx::isp::kStsStateShift & kpx::isp::kStsStateMask; }
constexpr uint32_t IspErrorCode(uint32_t status) { return status >> kpx::isp::kStsCodeShift & 0xFF; }

// True once bits 8-9 equal wantedState, polling every pollMs. The status
// line shows the counter's label, a blank and the counter (wraps unfolded),
// each time after the reporter was told the count. Failures are
// logged to the pane. lastStatus, when given, receives the last status word
// read.
bool WaitForIspState(JobReporter& reporter, const EndpointPair& pair, uint32_t wantedState,
                     const IspWaitCounter& counter, uint32_t pollMs, uint32_t* lastStatus = nullptr);
