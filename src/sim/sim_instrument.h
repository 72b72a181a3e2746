#pragma once
// One simulated KPX instrument: the device's side of the wire protocol, its
// registers, ISP mode, the programming state machine, its flash memories and
// its reboots. It has no threads; its state follows ProcessClock() and is
// brought up to date on every access.
//
// Flash memories, one per destination code (kpx::isp::kDest* in
// base/wire_protocol.h):
//   0x01 UX, 0x02 UF, 0x15 PD, 0x20 PX, 0x18 (series 7/8) main package header
//   file, 0x03 FPGA flash, holding the series-6 main package at address 0 and
//   the BF bitstream at address -FPGA_BASE.
//
// What the instrument runs after a reboot is read from its flash:
//   - UX, UF, PD, PX (registers 0, 1, 0xE40, 0x1140): the word after the
//     first "KVER" in that destination's flash, as LE32 (the image generator
//     writes "KVER" and the packed version once into each such image); with
//     no marker the version is 0x000001 (0.0.1).
//   - Registers 3 and 2 on series 6: the id word of the bitstream at
//     -FPGA_BASE in the FPGA flash, read as ExtractBitstreamVersion reads it
//     (bits 20-21, 16-19, 12-15 -> register 3; bits 8-9, 4-7, 0-3 ->
//     register 2); 0 when that flash holds no bitstream.
//   - The installed main package: the header at address 0 of the FPGA flash
//     (series 6) or of destination 0x18 (series 7/8), when its header-words
//     field is at least 4 and its component count 1..20. It gives the
//     information blocks (INFO_COUNT = component count, INFO_READY = 1,
//     FIFO_RD = the first 4096 bytes of the package from its start). Series
//     7/8: registers 3 and 2 are the F and N triples of component 0 (packed)
//     when the header has records; otherwise they keep their values.
//
// Boot-time image check: the device runs an image only when the last
// operation that wrote over it completed. An operation's range stays
// "unfinished" from its start until it completes (state 0 with every byte
// programmed); an interruption, an error, an early end or a restart leaves
// it so. After a reboot, a UX, UF, PD or PX memory, or the series-7/8 header
// memory, that an unfinished range touches reports 0.0.1 (and no package);
// in the FPGA flash, an unfinished range over the first 64 KiB of the BF
// bitstream makes registers 3 and 2 read 0.0.1, one over the first 64 KiB
// at address 0 leaves no package installed (no roles). The first chunk of an
// image already carries its version marker, so without this check a write
// cut short after one chunk would pass for the new version.
//
// Without a reboot the running firmware keeps reporting what it booted
// with, except where the device itself looks again once an operation has
// completed: a PD or PX operation makes registers 0xE40 / 0x1140 report the
// new controller version (the device programs those controllers directly),
// and an operation over the package header (FPGA flash address 0 on series
// 6, destination 0x18 on series 7/8) re-reads the information blocks from
// flash, so the report right after a job without a power cycle is true.
//
// FPGA flash addresses are 64-bit and do not wrap: a bitstream at -FPGA_BASE
// with FPGA_BASE 0x1000 (address 0xFFFFF000) runs on past 2^32 instead of
// over the package at address 0. Erasing clears only the bytes an
// operation covers, block by block (the counter still counts the 64 KiB
// blocks touched), so an unaligned image leaves its neighbours alone.
//
// FPGA header window: the update job writes an FPGA image as its body (the
// first 64 KiB blank) at the image address, then the first 64 KiB at
// address 0. A destination-3 operation of 64 KiB or more is a body; the next
// destination-3 operation at address 0 of at most 64 KiB is that body's
// header and is placed at the body's address, so the BF header lands on its
// body and leaves the package header at address 0 alone (a body of exactly
// 64 KiB at address 0 and its header both land at 0). With no body waiting
// for its header since power-on, address 0 is address 0.
//
// Every ISP_STS write is recorded (Operations()): destination, ISP_ADDR,
// ISP_SIZE, where the bytes went, the largest FIFO write, the leading 0xFF
// bytes of the data, the time from the write to the first status read, and
// whether it completed; so tests see how a host programmed, not only the
// flash it left.
//
// ISP_STS write refusals (the status word then shows echo 0, state 0, the
// error bit and the code; the write itself is acknowledged):
//   not in ISP mode, an unknown destination or one this model lacks (UX, UF,
//   FPGA on series 7/8; 0x18 on series 6)    -> 1 "Invalid requested CMD"
//   PD on a model other than KPX-655/KPX-555, PX on a model other than
//   KPX-738                                   -> 11 "No Power Delivery Controller"
//   ISP_SIZE (or ISP_ADDR + ISP_SIZE, outside the FPGA flash) beyond the
//   destination's capacity                    -> 6 "Size too large"
// During an operation: FIFO data beyond the FIFO's free space -> 2 "Out of
// memory"; data beyond ISP_SIZE -> 6; data outside state 2 -> 1. An error
// freezes the operation where it stood (state and counter stay, so nothing
// that failed ever reads as complete; the FIFO stops draining) until the
// next ISP_STS write or reboot.
//
// Programming: writing a destination to ISP_STS starts the erase of the 64
// KiB blocks that [ISP_ADDR, ISP_ADDR + ISP_SIZE) touches (state 1, counter
// = block being erased, wrapping at 255), then state 2: the FIFO takes data
// (STS_NF while it has room, ISP_SPACE = free words) and drains into flash
// at the program rate; once ISP_SIZE bytes are in and programmed, state 3
// for finishUs, then state 0 (the counter then counts programmed 64 KiB
// blocks). An operation of size 0 has nothing to erase or take: it reaches
// state 2 at once and completes (state 3, then 0) once a status read has
// shown state 2, so a host that waits for the end of the erase and then for
// completion sees both.
//
// Reboot: clearing ISP_CTRL bit 0 (the instrument drops off the bus
// leaveIspDropUs later), the port-cycle request or PowerCycle() take it off
// the bus; it comes back rebootUs later in normal mode, booted from flash.
// Every departure ends the presence: transfers through a handle opened
// before it fail for good, as on a real bus.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_config.h"
#include "sim/sim_flash.h"

class SimTrace;
struct SimInstrumentState;

enum class SimTransferStatus : uint8_t {
    Ok,
    TimedOut,    // nothing to read, or an injected failure: took the time-out
    Gone,        // the instrument left the bus since the handle was opened
    Overflow,    // the reply is longer than the room given (the reply is lost)
    NoEndpoint,  // the instrument has no such endpoint
};

struct SimTransferResult {
    SimTransferStatus status = SimTransferStatus::Ok;
    uint32_t length = 0;  // bytes moved
};

// What a test can see of the programming state machine.
struct SimIspView {
    uint32_t status = 0;          // the status word a read would return now
    uint32_t state = 0;           // bits 8-9
    uint8_t destination = 0;      // of the current or last operation
    uint32_t address = 0;         // ISP_ADDR of that operation
    uint32_t size = 0;            // ISP_SIZE of that operation
    uint32_t received = 0;        // data bytes taken
    uint32_t fifoLevelBytes = 0;  // taken but not yet programmed
    bool error = false;
    uint8_t errorCode = 0;
    uint32_t operations = 0;  // ISP_STS writes that started an operation
};

// One ISP_STS write and what became of the operation it started, kept for
// every operation since power-on so that tests can check how a host
// programmed, not only what the flash holds afterwards.
struct SimOperationRecord {
    uint8_t destination = 0;
    uint32_t address = 0;           // ISP_ADDR
    uint32_t size = 0;              // ISP_SIZE
    uint64_t target = 0;            // where the bytes went (FPGA header window applied)
    bool refused = false;           // the start was refused (error code, no echo)
    uint32_t received = 0;          // data bytes taken
    uint32_t largestFifoWrite = 0;  // bytes of the largest FIFO write
    uint32_t leadingOnes = 0;       // leading 0xFF data bytes, counted up to 64 KiB
    int64_t echoReadUs = -1;        // from the ISP_STS write to the first status read; -1: never read
    bool completed = false;         // reached state 0 with every byte programmed
    bool error = false;
    uint8_t errorCode = 0;
};

class SimInstrument {
public:
    // trace may be null; it must outlive the instrument.
    explicit SimInstrument(const SimInstrumentConfig& config, SimTrace* trace = nullptr);
    ~SimInstrument();
    SimInstrument(const SimInstrument&) = delete;
    SimInstrument& operator=(const SimInstrument&) = delete;

    const std::string& Model() const { return config_.model; }
    const std::string& Serial() const { return config_.serial; }
    bool HasDataEndpoints() const { return config_.dataEndpoints; }
    const std::string& Port() const { return config_.port; }
    bool IsSeries78() const { return series78_; }

    // ---- the bus side (used by the backend adapter) ----

    bool OnBus();
    // Counts departures from the bus; a handle remembers the value it
    // opened under and is dead once it changes.
    uint64_t Presence();

    // One bulk transfer on a handle opened under `presence`. OUT to 0x01 (or
    // 0x03) carries a request, whose reply is queued for the next IN on 0x81
    // (or 0x83). An IN with no reply queued, and any transfer while an
    // injected failure lasts, fails after timeoutMs (at least
    // goneTransferUs). Every transfer takes timing.transferUs. Thread-safe;
    // the waits happen outside the instrument's lock.
    SimTransferResult Out(uint64_t presence, uint8_t endpoint, const uint8_t* data, uint32_t length,
                          uint32_t timeoutMs);
    SimTransferResult In(uint64_t presence, uint8_t endpoint, uint8_t* buffer, uint32_t room, uint32_t timeoutMs);
    // The port-cycle request: drops off the bus at once and reboots.
    bool CyclePort(uint64_t presence);

    // ---- inspection (tests) ----

    bool InIspMode();
    bool Rebooting();         // off the bus and due to come back
    uint32_t RebootCount();   // completed boots after power-on
    uint64_t RequestCount();  // requests parsed since power-on
    // The value a register read would answer now, without its side effects
    // (a peek of INFO_COUNT does not restart the information block).
    uint32_t PeekRegister(uint32_t address);
    SimIspView Isp();
    std::vector<SimOperationRecord> Operations();
    std::vector<uint8_t> FlashBytes(uint8_t destination, uint64_t address, size_t length);
    bool FlashBlank(uint8_t destination);
    // Installed main package as the instrument reports it now.
    uint32_t InstalledPackageVersion();
    std::vector<uint32_t> InstalledRoles();
    // Replies waiting for an IN transfer on that endpoint.
    size_t PendingReplies(uint8_t inEndpoint);

    // Loads the flash the instrument kept in its state file (config
    // stateFile) and boots from it, as after a power cycle; a missing file
    // leaves the instrument as configured. False with the reason for a file
    // that cannot be read or belongs to another instrument.
    bool RestoreState(std::string& error);

    // ---- physical actions and faults (tests, profiles) ----

    // Power off, wait, power on: off the bus now, back after rebootUs.
    void PowerCycle();
    // Unplugged instruments stay off the bus until Plug (which boots them).
    void Unplug();
    void Plug();

    // Replaces the faults; counted faults count requests from now on.
    void SetFaults(const SimFaults& faults);
    SimFaults Faults();
    // Every transfer fails (as a time-out) for this long from now.
    void FailTransfersFor(uint64_t us);
    void SetTiming(const SimTiming& timing);

private:
    // Runs f(state, now) under the lock, the state first brought up to the
    // clock's now: every entry point starts this way.
    template <typename F>
    auto Current(F&& f);
    // A transfer's time-out in microseconds; called under the lock.
    uint64_t TimeOutUs(uint32_t timeoutMs) const;
    void Trace(uint8_t endpoint, const uint8_t* bytes, uint32_t length, const SimTransferResult& result);

    const SimInstrumentConfig config_;  // identity; the state keeps its own copy
    const bool series78_;
    SimTrace* const trace_;
    std::mutex mutex_;
    std::unique_ptr<SimInstrumentState> state_;  // guarded by mutex_
};
