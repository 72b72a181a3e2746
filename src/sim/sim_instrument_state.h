#pragma once
// The inside of a SimInstrument, shared by its source files only: wire and
// reply queues (sim_instrument.cpp), registers and boot (sim_registers.cpp),
// the ISP programming state machine (sim_isp.cpp). Guarded by the
// instrument's mutex; every function takes the current time `now` (us).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/wire_protocol.h"
#include "sim/sim_config.h"
#include "sim/sim_flash.h"
#include "sim/sim_instrument.h"
#include "sim/sim_power_request.h"

// Replies waiting for IN transfers on one endpoint. Fixed storage, so the
// transfer path never allocates; when the host does not read, the oldest
// reply is lost, as a full device buffer would lose it.
struct SimReplyQueue {
    static constexpr uint32_t kSlots = 8;
    struct Slot {
        uint32_t length = 0;
        std::array<uint8_t, kpx::wire::kFifoReadReplyBytes> bytes{};
    };
    std::array<Slot, kSlots> slots;
    uint32_t head = 0;
    uint32_t count = 0;

    Slot& Push();  // drops the oldest when full
    Slot& Front() { return slots[head]; }
    void Pop();
    void Clear() { head = count = 0; }
};

struct SimOperation {
    bool active = false;  // erasing, taking data or finishing
    bool frozen = false;  // stopped by an error
    uint8_t destination = 0;
    uint8_t echo = 0;
    uint32_t state = kpx::isp::kStateIdle;
    uint32_t counter = 0;
    bool error = false;
    uint8_t errorCode = 0;
    uint32_t address = 0;  // ISP_ADDR as written
    uint64_t target = 0;   // where the bytes land (FPGA header window applied)
    uint32_t size = 0;
    uint64_t startUs = 0;
    uint32_t blocks = 0;
    uint32_t erasedBlocks = 0;
    uint32_t received = 0;
    uint32_t programmed = 0;
    uint64_t drainFromUs = 0;  // programming of the FIFO's bytes runs from here
    uint64_t finishAtUs = 0;
    bool completedEarly = false;
    // A size-0 operation completes only after a status read has shown its
    // erase finished (state 2), as the host's erase wait needs to see it.
    bool takingDataSeen = false;
    size_t record = SIZE_MAX;  // index in SimInstrumentState::records
};

// Flash left by an operation that has not completed: the device's boot-time
// image check rejects any image that overlaps it.
struct SimUnfinished {
    uint8_t destination;
    uint64_t begin;
    uint64_t end;
};

// One counted fault's use so far.
struct SimTriggerUse {
    uint32_t used = 0;
};

struct SimInstrumentState {
    SimInstrumentConfig config;
    bool series78 = false;
    bool pdModel = false;
    bool pxModel = false;

    SimFlash ux, uf, fpga, pd, px, header;

    // Presence on the bus.
    bool onBus = true;
    bool unplugged = false;
    bool dropPending = false;
    uint64_t dropAtUs = 0;
    bool rebooting = false;
    uint64_t backAtUs = 0;
    uint64_t presence = 1;
    uint32_t rebootCount = 0;
    uint64_t register0ZeroUntilUs = 0;
    // Coming back from this departure runs what the flash holds (a reboot);
    // false: it only re-enumerates, running what it booted with.
    bool bootFromFlash = true;
    // Requests from outside the process to cycle the power, and when the
    // host last touched the instrument: a power cycle seen now happened
    // while nobody looked, so it counts from then.
    SimPowerWatch powerWatch;
    uint64_t lastAccessUs = 0;

    // What the running firmware reports (set at boot from flash).
    uint32_t fwVersion = 0, ufVersion = 0, fpgaVersion = 0, fpgaSecondVersion = 0, pdVersion = 0, pxVersion = 0;
    bool packageInstalled = false;
    uint32_t infoCount = 0;
    std::array<uint8_t, kpx::wire::kFifoReadReplyBytes> info{};  // first bytes of the installed package
    uint32_t infoPosition = 0;

    // ISP mode and registers.
    uint32_t ispCtrl = 0;  // bits other than bit 0, as written
    bool ispMode = false;
    bool ispEnterPending = false;
    uint64_t ispOnAtUs = 0;
    uint32_t ispAddr = 0;
    uint32_t ispSize = 0;
    SimOperation op;
    uint32_t operations = 0;
    std::vector<SimOperationRecord> records;  // every ISP_STS write since power-on
    std::vector<SimUnfinished> unfinished;
    bool fpgaHeaderPending = false;  // a body was written and its header not yet
    uint64_t fpgaBodyAddress = 0;

    std::array<SimReplyQueue, 2> replies;  // 0x81, 0x83

    // Faults.
    uint64_t requests = 0;
    uint64_t requestsAtArm = 0;
    bool failArmed = false;
    uint64_t failUntilUs = 0;
    SimTriggerUse stale, shortReply, wrongTag, wrongAddress, overAnnounce;

    // sim_instrument.cpp
    void Advance(uint64_t now);
    void Drop(uint64_t at);
    // Power off at `at`, on again: back rebootUs later, booted from flash.
    void CyclePower(uint64_t at);
    void HandleRequest(std::span<const uint8_t> request, SimReplyQueue& queue, uint64_t now);
    void ArmFaults(uint64_t now);
    bool Triggered(const SimFaultTrigger& trigger, SimTriggerUse& use, uint32_t address) const;

    // sim_registers.cpp
    void PowerOn();
    void Boot(uint64_t now);
    // Back on the bus without a reboot: the USB side starts afresh, the
    // firmware keeps running (and reporting) what it booted with.
    void Reenumerate();
    uint32_t ReadRegister(uint32_t address, uint64_t now, bool peek);
    // False when the write must go unanswered.
    bool WriteRegister(uint32_t address, uint32_t value, uint64_t now);
    SimFlash* FlashOf(uint8_t destination);
    // False when an unfinished operation overlaps [begin, end) of that memory.
    bool ImageIntact(uint8_t destination, uint64_t begin, uint64_t end) const;
    // The version a UX, UF, PD or PX memory reports: its marker when intact.
    uint32_t ImageVersion(uint8_t destination) const;
    // The information blocks from the package header in flash.
    void LoadPackageInfo();

    // sim_state_file.cpp: writes the state file, when the instrument has one
    // (after an operation starts, completes or stops), making its folder
    // with the parents it needs. A failure is reported on stderr once until
    // a save succeeds again; the instrument goes on without its file.
    void Persist();
    bool persistFailed = false;

    // sim_isp.cpp
    void StartOperation(uint32_t destinationWord, uint64_t now);
    void AdvanceOperation(uint64_t now);
    uint32_t StatusWord() const;
    uint32_t FreeFifoBytes() const;
    // Takes FIFO data; returns the words accepted.
    uint32_t TakeFifoData(std::span<const uint8_t> data, uint64_t now);
    void Fail(uint8_t code);
    void CompleteOperation();
    // A status read by the host (not a test's peek).
    void NoteStatusRead(uint64_t now);
};
