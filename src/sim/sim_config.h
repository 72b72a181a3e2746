#pragma once
// What a simulated instrument is built from: model, serial, endpoints, what
// its flash holds at power-on (installed versions and roles), its timing and
// the faults it is told to show. Plain records; DefaultInstrumentConfig fills
// one the way a model named alone in KPX_SIMULATOR starts.

#include <cstdint>
#include <string>
#include <vector>

// Every duration of the instrument, in microseconds of ProcessClock() time.
// The instrument has no threads: its state is worked out from the clock on
// every access (an erase of n blocks ends at start + n * eraseBlockUs).
struct SimTiming {
    uint64_t transferUs = 100;                   // added to every USB transfer, OUT and IN
    uint64_t eraseBlockUs = 160'000;             // per 64 KiB erase block
    uint64_t programBytesPerSecond = 2'000'000;  // FIFO drain into flash; 0 = instant
    uint64_t finishUs = 2'000;                   // after the last byte is programmed, before state 0
    uint64_t rebootUs = 1'500'000;               // off the bus after leaving ISP mode or a port cycle
    uint64_t ispEnterUs = 200'000;               // ISP_CTRL bit 0 reads back set after this long
    // Leaving ISP mode: the instrument stays on the bus this long, so the
    // ISP_EXIT write that follows is still answered, then drops off.
    uint64_t leaveIspDropUs = 10'000;
    // A transfer on a device that has left the bus fails after this long
    // (never 0, so a host that retries against a vanished device still sees
    // time pass on a virtual clock).
    uint64_t goneTransferUs = 1'000;
    uint32_t fifoBytes = 4096;  // ISP data FIFO capacity (a multiple of 4)

    // No latency at all, for tests and benchmarks; leaveIspDropUs and
    // goneTransferUs keep their values (they are protocol, not speed).
    static SimTiming ZeroLatency();
};

// When a counted fault applies: to `count` requests, starting after the
// first `afterRequests` requests the instrument has parsed since the fault
// was armed; `address` restricts it to requests for one register (-1: any).
struct SimFaultTrigger {
    uint32_t afterRequests = 0;
    uint32_t count = 0;  // 0 = off; kSimForever = every matching request
    int64_t address = -1;
};
namespace kpx::sim {

constexpr uint32_t kSimForever = 0xFFFFFFFFu;

}  // namespace kpx::sim

// The phase of an ISP operation at which an injected error code appears.
enum class SimErrorPoint : uint8_t {
    None,
    Start,       // at the ISP_STS write: shown like a refused start (echo 0, state 0)
    Erase,       // when the erase reaches block `block`
    Data,        // when `afterBytes` data bytes have been taken
    Completion,  // after the last byte, instead of reaching state 0
};

struct SimFaults {
    // Transfers fail (as USB time-outs: each failed transfer takes the
    // endpoint's time-out) for failForUs, from the transfer after the one
    // that carried request number failAfterRequests (so that request's
    // reply is lost too); with 0, from the arming on. failForUs 0 = off.
    uint32_t failAfterRequests = 0;
    uint64_t failForUs = 0;

    // Before the right reply, an extra copy of it carrying tns - staleTnsAge
    // (an answer to an earlier, abandoned request) is queued.
    SimFaultTrigger staleReplies;
    uint32_t staleTnsAge = 1;
    // The reply is cut to shortReplyBytes bytes.
    SimFaultTrigger shortReplies;
    uint32_t shortReplyBytes = 12;
    // The reply carries wrongTag instead of the ACK tag.
    SimFaultTrigger wrongTag;
    uint32_t wrongTagValue = 0x0B4B4E0B;  // "NK"
    // The reply carries the request's address + 1.
    SimFaultTrigger wrongAddress;
    // A FIFO read reply announces overAnnounceWords more words than it carries.
    SimFaultTrigger fifoOverAnnounce;
    uint32_t overAnnounceWords = 4;

    // Old firmware: a write of ISP_STS is not answered at all.
    bool ispStsWriteRefused = false;
    // The status word echoes destination ^ 0x01 instead of the destination.
    bool echoMismatch = false;

    // Error bit and code at a chosen point of the next ISP operations.
    SimErrorPoint errorAt = SimErrorPoint::None;
    uint8_t errorCode = 3;         // "Erase timeout"
    uint32_t errorBlock = 0;       // for Erase
    uint32_t errorAfterBytes = 0;  // for Data

    // The erase hangs at this block: the counter stops there and the state
    // never reaches 2. -1 = off.
    int64_t stallEraseAtBlock = -1;
    // The data FIFO is never programmed: once full, STS_NF stays clear.
    bool fifoNeverDrains = false;
    // State 0 (complete) once this many data bytes were taken, although the
    // operation expects more. -1 = off.
    int64_t completeEarlyAfterBytes = -1;
    // After dropping off the bus (leaving ISP mode, port cycle, power cycle)
    // the instrument never comes back.
    bool notBackAfterReboot = false;
    // The port-cycle request is refused and the instrument stays on the bus,
    // in ISP mode, as behind a hub that cannot cycle its ports.
    bool portCycleRefused = false;
    // After coming back, register 0 reads 0 for this long (0 = off).
    uint64_t register0ZeroAfterRebootUs = 0;
};

// Installed state at power-on. Versions are packed words 0x00MMmmpp. The
// instrument writes them into its flash memories (version markers, a BF
// bitstream, a package header) and then boots from that flash, so the
// registers always reflect what the flash holds.
struct SimInstalled {
    uint32_t ux = 0x020200;  // register 0 (destination 1)
    uint32_t uf = 0x010303;  // register 1 (destination 2)
    // Series 6: the BF bitstream's id word versions (register 3 and 2); each
    // must fit the id word's short form (major 0..3, minor and patch 0..15).
    // Series 7/8: component 0 of the installed header (any values 0..255).
    uint32_t fpga = 0x010102;        // register 3
    uint32_t fpgaSecond = 0x010402;  // register 2
    uint32_t pd = 0x00000E;          // register 0xE40 (destination 0x15), PD models
    uint32_t px = 0x000001;          // register 0x1140 (destination 0x20), KPX-738
    bool packageInstalled = true;    // a main package header in flash
    uint32_t packageVersion = 0x1569;
    std::vector<uint32_t> roles;     // role codes of the installed package, in order
    uint32_t fpgaBase = 0xFC000000;  // FPGA_BASE; the BF bitstream lives at -fpgaBase
};

struct SimInstrumentConfig {
    std::string model = "KPX-630";
    std::string serial = "SIM00001";
    bool dataEndpoints = true;  // endpoints 0x03/0x83 besides 0x01/0x81
    SimInstalled installed;
    SimTiming timing;
    SimFaults faults;
    // Where the instrument keeps its flash between runs (KPX_SIM_STATE);
    // empty: it starts from `installed` every time.
    std::string stateFile;
    // The physical port it sits in, as sysfs names it ("1-4.2").
    std::string port;
    // The port-cycle request only re-enumerates it, still running what it
    // booted with: only a power cycle (PowerCycle, or a request through the
    // state folder) makes it run what its flash holds. Benches whose
    // instruments behave so need the power cycle done for real.
    bool rebootOnPowerCycleOnly = false;
};

// The port a simulated instrument sits in when its profile names none: one
// hub port per instrument in bus order, "1-1", "1-2"...
std::string DefaultSimPort(size_t position);

// "1-4.2": a bus number, a dash, port numbers separated by dots.
bool IsPortPath(const std::string& text);

// The instrument a model named alone starts as: firmware older than the
// embedded images (UX 2.2.0, UF 1.3.3, BF 1.1.2/1.4.2, PD 0.0.14, PX 0.0.1,
// package 0.21.105), so an update is proposed; roles 4, 11, 5, 8 on
// KPX-630, 9, 10 on KPX-655/KPX-555, 4, 5 on other series-6 models; series
// 7/8: FPGA 0.2.5 / 1.9.34 in one component of the installed header.
SimInstrumentConfig DefaultInstrumentConfig(const std::string& model, const std::string& serial);
