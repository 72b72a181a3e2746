#pragma once
// What the job is about to do, part by part, so a front end can weigh the
// whole job by its expected time: blocks to erase, bytes to program and the
// fixed waits the job keeps.

#include <cstdint>
#include <string>
#include <vector>

class CheckList;

struct JobPart {
    std::string name;             // the slot name, as ModuleStarted tells it
    uint32_t bytes = 0;           // sent to the device (the image, padded to words)
    uint32_t eraseBlocks = 0;     // 64 KiB blocks the image covers
    bool separateHeader = false;  // an FPGA image: the header block is erased and written again last
    bool powerCycle = false;      // the part ends in a power cycle and reconnect
    int row = 0;                  // the plan row it programs
};

// The job's fixed waits, in seconds: after entering ISP mode for a part, and
// of a power cycle once the operator confirmed it (the pause and the wait
// after reconnecting).
inline constexpr double kPartSettleSeconds = 0.5;
inline constexpr double kPowerCycleWaitSeconds = 8.5;

// The checked rows of the list in job order: the job runs exactly these.
std::vector<JobPart> PlanJobParts(const CheckList& list, bool series78);
