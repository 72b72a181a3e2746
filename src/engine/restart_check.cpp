/*
 * Decides after a power cycle whether the instrument came back with the image just written, and
 * words the job's stop message when it did not. CheckRestarted first compares connection ids, then
 * works out the expected versions from the slot and polls the registers until the two agree.
 * ExpectedRunningVersion and ReadRunningVersion must choose by the same test, the package header
 * against two fixed registers or the slot's own fields against its version register, or their
 * results could not be compared. No state is kept between calls.
 */
#include "engine/restart_check.h"

#include "base/clock.h"
#include "base/format.h"
#include "base/wire_protocol.h"
#include "devicelink/device_channel.h"
#include "devicelink/register_access.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "firmware/image_slot.h"
#include "firmware/image_table.h"
#include "firmware/package_format.h"
#include "firmware/version.h"

using namespace kpx;

namespace {

// Packs a version as one byte each for major, minor and patch, the form the register values are
// compared in: 1.1.3 becomes 0x010103. The masks keep a part above 255 from spilling into its
// neighbour.
uint32_t PackedTriple(const VersionTriple& t) {
    return (static_cast<uint32_t>(t.major) & 0xFF) << 16 | (static_cast<uint32_t>(t.minor) & 0xFF) << 8 |
           (static_cast<uint32_t>(t.patch) & 0xFF);
}

// A series-7/8 main package runs as the FPGA configuration of its first
// component: registers 3 and 2 report that component's two versions.
bool IsHeaderPackage(const ImageSlot& slot, bool series78) {
    return series78 && slot.resourceId == firmware::kMcResource;
}

// An instrument may answer before its version registers are settled (a
// register that reads 0 for a moment after a restart): a few more looks
// before it counts as running something else.
constexpr int kVersionLooks = 10;
constexpr uint32_t kVersionLookMs = 500;

// The module as the plan names it: a series-7/8 main package is "Main".
const char* ModuleName(const ImageSlot& slot, bool series78) {
    return IsHeaderPackage(slot, series78) ? "Main" : slot.name;
}

// A version register that reads 0 reports no version at all.
bool ReadsZero(const RunningVersion& version) { return version.first == 0 && (!version.hasSecond || version.second == 0); }

// One version against a pair is never the same, even when the first values agree. Without a second
// version on either side, the second fields are ignored.
bool Same(const RunningVersion& a, const RunningVersion& b) {
    return a.first == b.first && a.hasSecond == b.hasSecond && (!a.hasSecond || a.second == b.second);
}

}  // namespace

std::optional<RunningVersion> ExpectedRunningVersion(const ImageSlot& slot, bool series78) {
    if (IsHeaderPackage(slot, series78)) {
        const PackageHeader header = ReadPackageHeader(slot.Bytes());
        // A header too short or without components has no first record to compare. Widening before
        // the multiplication keeps a huge word count from wrapping round in 32 bits and passing
        // for a small size.
        if (uint64_t{header.headerWords} * 4 < package::kHeaderSize || header.componentCount == 0) return std::nullopt;
        return RunningVersion{PackedTriple(header.records[0].first), PackedTriple(header.records[0].second), true};
    }
    // No version register or no version in the slot leaves nothing to compare, so CheckRestarted
    // then goes by the connection id alone.
    if (slot.versionRegister < 0 || slot.version == 0) return std::nullopt;
    return RunningVersion{slot.version, slot.secondVersion, slot.secondVersion != 0};
}

std::optional<RunningVersion> ReadRunningVersion(const DeviceChannel& channel, const ImageSlot& slot, bool series78) {
    RunningVersion running;
    if (IsHeaderPackage(slot, series78)) {
        const EndpointPair pair = channel.CommandPair();
        // Both registers must be read; one failed read discards the pair, so half a version is
        // never compared.
        if (!ReadWordRegister(pair, reg::BF_VERSION, running.first) ||
            !ReadWordRegister(pair, reg::FPGA_VERSION2, running.second))
            return std::nullopt;
        running.hasSecond = true;
        return running;
    }
    if (slot.versionRegister < 0) return std::nullopt;
    const EndpointPair pair = channel.PairFor(slot.destination);
    const auto address = static_cast<uint32_t>(slot.versionRegister);
    if (!ReadWordRegister(pair, address, running.first)) return std::nullopt;
    // The image decides whether a second register is read, so hasSecond agrees with the expected
    // version. That register lies one address below the first: for register 3 it is 2.
    if (slot.secondVersion != 0) {
        if (!ReadWordRegister(pair, address - 1, running.second)) return std::nullopt;
        running.hasSecond = true;
    }
    return running;
}

std::string RunningVersionText(const RunningVersion& version) {
    return version.hasSecond ? FormatVersion(version.first) + "/" + FormatVersion(version.second)
                             : FormatVersion(version.first);
}

std::string CheckRestarted(const DeviceChannel& channel, const ImageSlot& slot, bool series78,
                           uint64_t connectionBefore) {
    // Without a device the id is 0, which never equals a known earlier id; the version check below
    // then has to decide.
    const uint64_t connectionNow = channel.device ? channel.device->ConnectionId() : 0;
    if (connectionBefore != 0 && connectionNow == connectionBefore)
        return "*** Fatal error: the device did not restart after the power cycle. Power it off and on, then run "
               "the update again.";
    const std::optional<RunningVersion> expected = ExpectedRunningVersion(slot, series78);
    if (!expected) return {};
    std::optional<RunningVersion> running;
    for (int look = 0; look < kVersionLooks; ++look) {
        // No wait before the first look, so ten looks sleep nine times: 4.5 seconds at most, plus
        // the reads.
        if (look > 0) ProcessClock().SleepMs(kVersionLookMs);
        // Each look replaces the one before, even with a failed read, so the messages below
        // describe the last look only.
        running = ReadRunningVersion(channel, slot, series78);
        if (running && Same(*running, *expected)) return {};
    }
    const char* module = ModuleName(slot, series78);
    if (!running)
        return Format("*** Fatal error: after the power cycle the version of %s cannot be read. Power the device off "
                      "and on, then run the update again.",
                      module);
    // Keeps a zero from being shown as a version still running. With two registers both must be 0;
    // a single zero goes to the last message.
    if (ReadsZero(*running))
        return Format("*** Fatal error: after the power cycle %s reports no version (%s 0), not the %s just written. "
                      "Power the device off and on, then run the update again.",
                      module, running->hasSecond ? "its version registers read" : "its version register reads",
                      RunningVersionText(*expected).c_str());
    return Format("*** Fatal error: after the power cycle %s still runs %s, not the %s just written. Power the "
                  "device off and on, then run the update again.",
                  module, RunningVersionText(*running).c_str(), RunningVersionText(*expected).c_str());
}
