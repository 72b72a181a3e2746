/*
 * Each poll reads one status word that carries both the state ending the wait and the counter that
 * shows progress and restarts the stall limit.
 */
#include "engine/isp_wait.h"

#include "base/clock.h"
#include "base/format.h"
#include "base/wire_protocol.h"
#include "devicelink/register_access.h"
#include "engine/job_reporter.h"

using namespace kpx;

bool WaitForIspState(JobReporter& reporter, const EndpointPair& pair, uint32_t wantedState,
                     const IspWaitCounter& counter, uint32_t pollMs, uint32_t* lastStatus) {
    const char* label = counter.label;
    uint32_t lastCounter = 0;
    uint32_t wrapOffset = 0;
    int stalls = 0;
    for (;;) {
        uint32_t status = 0;
        if (!ReadWordRegister(pair, reg::ISP_STS, status)) {
            reporter.AppendLog(
                Format("Error reading status while waiting for operation %i\r\n", static_cast<int>(wantedState)));
            return false;
        }
        // Stored before the state check, so the caller has it on success and after a stall; a
        // failed read leaves the previous value.
        if (lastStatus) *lastStatus = status;
        if (IspState(status) == wantedState) return true;
        const uint32_t count = status >> isp::kStsCounterShift;
        if (count != lastCounter) {
            // A lower count means the counter wrapped: 250 followed by 4 is reported as 260.
            if (count < lastCounter) wrapOffset += 256;
            lastCounter = count;
            stalls = 0;
        }
        reporter.StepCounted(counter.step, count + wrapOffset, counter.total);
        reporter.SetStatusLine(Format("%s %i", label, static_cast<int>(count + wrapOffset)));
        ProcessClock().SleepMs(pollMs);
        // The poll that saw the counter move counts as the first of the 150: with pollMs 200,
        // about 30 s.
        if (++stalls == kIspStallPolls) {
            reporter.AppendLog(Format("%s Timeout waiting for operation %i\r\n", label, static_cast<int>(wantedState)));
            return false;
        }
    }
}
