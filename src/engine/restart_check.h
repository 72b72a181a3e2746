#pragma once
// Whether an instrument really restarted in a power cycle: a module that
// runs only after a restart is proven by the instrument having left the bus
// (where the bus can tell) and by its version registers reading what was
// just written. The job programs nothing more until both hold: a power
// cycle that was only assumed would have the next module written onto an
// instrument still running the old one, or cut by a switch that acts late.

#include <cstdint>
#include <optional>
#include <string>

struct DeviceChannel;
struct ImageSlot;

// The versions a module reports once it runs: register values, and the
// second one where the module has two.
struct RunningVersion {
    uint32_t first = 0;
    uint32_t second = 0;
    bool hasSecond = false;
};

// What the written image will report once it runs; nothing when the image
// says nothing checkable (a package header without records, version 0).
std::optional<RunningVersion> ExpectedRunningVersion(const ImageSlot& slot, bool series78);

// Reads what the module runs now; nothing when a read failed.
std::optional<RunningVersion> ReadRunningVersion(const DeviceChannel& channel, const ImageSlot& slot, bool series78);

// "1.1.3" or "1.1.3/1.4.3".
std::string RunningVersionText(const RunningVersion& version);

// Empty when the instrument restarted into the module just written; else
// the job's stop message. connectionBefore: the connection the module was
// written through (0: the bus cannot tell).
std::string CheckRestarted(const DeviceChannel& channel, const ImageSlot& slot, bool series78,
                           uint64_t connectionBefore);
