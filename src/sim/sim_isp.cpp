// The ISP programming state machine: start, erase, data FIFO, completion,
// errors. Worked out lazily from the clock on every access.

#include <algorithm>

#include "sim/sim_firmware.h"
#include "sim/sim_instrument_state.h"

using namespace kpx;

namespace {

struct DestinationEntry {
    uint8_t code;
    uint64_t capacity;  // bytes
    // The FPGA flash is addressed modulo 2^32 (its bitstream sits at
    // -FPGA_BASE), so only the size is checked there.
    bool addressWraps;
};

// Codes absent from this table are refused as invalid commands. The capacities are held in 64 bits
// so that the end of a range can be compared without wrapping.
constexpr DestinationEntry kDestinations[] = {
    {isp::kDestUx, 512 * 1024, false},           {isp::kDestUf, 4 * 1024 * 1024, false},
    {isp::kDestFpga, 128 * 1024 * 1024, true},   {isp::kDestPd, 256 * 1024, false},
    {isp::kDestHeader, 64 * 1024 * 1024, false}, {isp::kDestPx, 64 * 1024, false},
};

// Gives a pointer into the constant table, or null for an unknown code; the caller has to test for
// null before it reads the capacity.
const DestinationEntry* FindDestination(uint32_t code) {
    for (const DestinationEntry& entry : kDestinations) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

constexpr uint64_t kUsPerSecond = 1'000'000;

}  // namespace

// Freezes the operation but leaves its state and counter as they are, so a status read still shows
// where it stopped. AdvanceOperation and TakeFifoData then change nothing until StartOperation
// replaces op. Before the first start the record index is SIZE_MAX, and the bounds test skips the
// log.
void SimInstrumentState::Fail(uint8_t code) {
    op.error = true;
    op.errorCode = code;
    op.frozen = true;
    if (op.record < records.size()) {
        records[op.record].error = true;
        records[op.record].errorCode = code;
    }
    // A refused start changed nothing; a stopped operation left its flash.
    if (op.active) Persist();
}

// Reached from AdvanceOperation for an active operation only, so op.record is a valid index:
// StartOperation pushed that record before it set active.
void SimInstrumentState::CompleteOperation() {
    op.state = isp::kStateIdle;
    op.active = false;
    SimOperationRecord& record = records[op.record];
    record.completed = true;
    // The memory this operation covered is whole again.
    const uint64_t begin = op.target;
    const uint64_t end = op.target + op.size;
    // This has to come before the version and package reads below, which depend on the range
    // counting as intact. Only entries wholly inside the completed range go: after an abandoned
    // write of 0 to 0x30000, completing 0 to 0x20000 leaves the old entry in place.
    std::erase_if(unfinished, [&](const SimUnfinished& u) {
        return u.destination == op.destination && u.begin >= begin && u.end <= end;
    });
    // The device programs the power-delivery controllers itself and asks
    // them for their version at once; the package header is re-read once
    // the operation that covers it is complete. The rest waits for a reboot.
    switch (op.destination) {
        case isp::kDestPd: pdVersion = ImageVersion(isp::kDestPd); break;
        case isp::kDestPx: pxVersion = ImageVersion(isp::kDestPx); break;
        case isp::kDestFpga:
        case isp::kDestHeader:
            // The package header lives in the header memory on series 7/8 and in the FPGA flash
            // otherwise, so the comparison picks the one that counts for this model. An operation
            // that begins past the header leaves the information as it was.
            if ((op.destination == isp::kDestHeader) == series78 && begin < sim::kPackageHeaderBytes) LoadPackageInfo();
            break;
        default: break;
    }
    Persist();
}

void SimInstrumentState::NoteStatusRead(uint64_t now) {
    // A negative echoReadUs means no status read yet, so only the first read after a start is
    // timed.
    if (op.record < records.size() && records[op.record].echoReadUs < 0 && !records[op.record].refused)
        records[op.record].echoReadUs = static_cast<int64_t>(now - op.startUs);
    // For a size-0 operation this flag is what lets AdvanceOperation go on to finishing, and
    // moving drainFromUs makes the finish time count from this read instead of from the end of the
    // erase.
    if (op.active && !op.frozen && op.state == isp::kStateTakingData && !op.takingDataSeen) {
        op.takingDataSeen = true;
        // A size-0 operation finishes from here.
        if (op.size == 0) op.drainFromUs = now;
    }
}

// Takes the address and size from the registers as they stand now. The log entry is pushed before
// the checks, so refused starts are recorded too, and active is set only once every check has
// passed.
void SimInstrumentState::StartOperation(uint32_t destinationWord, uint64_t now) {
    const SimFaults& faults = config.faults;
    const uint8_t destination = static_cast<uint8_t>(destinationWord);
    // Whatever ran before is abandoned.
    op = SimOperation{};
    op.destination = destination;
    op.address = ispAddr;
    op.size = ispSize;
    op.startUs = now;
    op.record = records.size();
    SimOperationRecord record;
    record.destination = destination;
    record.address = ispAddr;
    record.size = ispSize;
    record.target = ispAddr;
    records.push_back(record);

    // A refused start: no operation in progress, so nothing to echo.
    const auto refuse = [this](uint8_t code) {
        // Marks the record as refused before failing. Since active is still false here, Fail saves
        // nothing.
        op.echo = 0;
        op.state = isp::kStateIdle;
        records[op.record].refused = true;
        Fail(code);
    };
    // The whole word is tested, not just the truncated byte: 0x101 would otherwise pass as
    // destination 0x01.
    const DestinationEntry* entry = destinationWord <= 0xFF ? FindDestination(destination) : nullptr;
    const bool fpgaSeries6Only =
        destination == isp::kDestUx || destination == isp::kDestUf || destination == isp::kDestFpga;
    // A null entry returns here, which the capacity check below relies on.
    if (!ispMode || !entry || (series78 && fpgaSeries6Only) || (!series78 && destination == isp::kDestHeader)) {
        return refuse(isp::kErrInvalidCommand);
    }
    if ((destination == isp::kDestPd && !pdModel) || (destination == isp::kDestPx && !pxModel)) {
        return refuse(isp::kErrNoPdController);
    }
    // The sum is made in 64 bits so that a high address cannot wrap to a small end. With 512 KiB
    // (0x80000), address 0x7F000 and size 0x1000 just fit, while size 0x2000 ends at 0x81000 and
    // is refused.
    if (ispSize > entry->capacity || (!entry->addressWraps && uint64_t{ispAddr} + ispSize > entry->capacity)) {
        return refuse(isp::kErrSizeTooLarge);
    }
    if (faults.errorAt == SimErrorPoint::Start) return refuse(faults.errorCode);

    op.target = ispAddr;
    if (destination == isp::kDestFpga) {
        // A short write to address 0 that follows a body is the body's header and is redirected to
        // where the body began. The pending mark is used up at the start, whatever becomes of this
        // operation.
        if (ispAddr == 0 && ispSize <= isp::kFpgaHeaderBytes && fpgaHeaderPending) {
            op.target = fpgaBodyAddress;
            fpgaHeaderPending = false;
        } else if (ispSize >= isp::kFpgaHeaderBytes) {
            fpgaHeaderPending = true;
            fpgaBodyAddress = ispAddr;
        }
    }
    records[op.record].target = op.target;
    op.active = true;
    op.echo = faults.echoMismatch ? destination ^ 0x01 : destination;
    // Counts the 64 KiB blocks touched, not size divided by block size. Target 0x1F000 with size
    // 0x2000 gives (0x30FFF >> 16) - (0x1F000 >> 16) = 3 - 1 = 2, because the range crosses a
    // block boundary.
    op.blocks =
        ispSize == 0
            ? 0
            : static_cast<uint32_t>(((op.target + ispSize + isp::kEraseBlockBytes - 1) >> 16) - (op.target >> 16));
    op.state = isp::kStateErasing;
    ++operations;
    if (ispSize > 0) unfinished.push_back({destination, op.target, op.target + ispSize});
    // With no erase time configured, this call already erases everything and reaches the data
    // state.
    AdvanceOperation(now);
    // From here a restart finds the range unfinished, as a real device
    // would after losing power in the middle of the erase.
    Persist();
}

namespace {

// Moves FIFO bytes into flash for the time that passed; bytes reach the
// flash memory when they are taken, the FIFO level only sets the pace.
void Drain(SimOperation& op, const SimTiming& timing, const SimFaults& faults, uint64_t now) {
    const uint32_t level = op.received - op.programmed;
    if (level == 0 || faults.fifoNeverDrains) return;
    // A rate of zero stands for instant programming, and also keeps the division below from
    // dividing by zero.
    if (timing.programBytesPerSecond == 0) {
        op.programmed = op.received;
        return;
    }
    if (now <= op.drainFromUs) return;
    // Only whole bytes are moved, and the clock advances by their cost rounded up, so the
    // remainder is kept for the next call. At 300,000 bytes per second, 5 us allow 1 byte, which
    // costs 4 us; 1 us is carried over. If the FIFO runs empty first, drainFromUs stops at that
    // moment.
    const uint64_t can = (now - op.drainFromUs) * timing.programBytesPerSecond / kUsPerSecond;
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(can, level));
    op.programmed += take;
    op.drainFromUs += (uint64_t{take} * kUsPerSecond + timing.programBytesPerSecond - 1) / timing.programBytesPerSecond;
}

}  // namespace

// May be called at any interval: progress is computed from the stored times, and one call can pass
// through several states when enough time has gone by.
void SimInstrumentState::AdvanceOperation(uint64_t now) {
    if (!op.active || op.frozen) return;
    const SimTiming& timing = config.timing;
    const SimFaults& faults = config.faults;

    if (op.state == isp::kStateErasing) {
        uint64_t done = timing.eraseBlockUs ? (now - op.startUs) / timing.eraseBlockUs : op.blocks;
        done = std::min<uint64_t>(done, op.blocks);
        bool stalled = false;
        // A negative block number turns the stall off. The operation is not frozen, so later calls
        // come back here and stay at the same block.
        if (faults.stallEraseAtBlock >= 0 && faults.stallEraseAtBlock < op.blocks &&
            done >= uint64_t(faults.stallEraseAtBlock)) {
            done = static_cast<uint64_t>(faults.stallEraseAtBlock);
            stalled = true;
        }
        bool failed = false;
        // Tested after the stall, so an error block beyond a stalled one is not reached. The
        // blocks before errorBlock are still erased below, and the counter shows how many.
        if (faults.errorAt == SimErrorPoint::Erase && faults.errorBlock < op.blocks && done >= faults.errorBlock) {
            done = faults.errorBlock;
            failed = true;
        }
        // Block by block, but only the bytes the operation covers: an
        // unaligned image leaves its neighbours in the same block alone.
        SimFlash& flash = *FlashOf(op.destination);
        const uint64_t base = op.target & ~uint64_t{isp::kEraseBlockBytes - 1};
        const uint64_t end = op.target + op.size;
        // Starting at erasedBlocks erases each block once, however often this runs; a second pass
        // would wipe data. For target 0x1F000 and size 0x2000, block 0 covers 0x1F000 to 0x20000
        // and block 1 covers 0x20000 to 0x21000.
        for (uint32_t block = op.erasedBlocks; block < done; ++block) {
            const uint64_t from = std::max(base + uint64_t{block} * isp::kEraseBlockBytes, op.target);
            const uint64_t to = std::min(base + uint64_t{block + 1} * isp::kEraseBlockBytes, end);
            flash.Erase(from, to - from);
        }
        op.erasedBlocks = static_cast<uint32_t>(done);
        op.counter = static_cast<uint32_t>(done);
        if (failed) return Fail(faults.errorCode);
        if (stalled || done < op.blocks) return;
        op.state = isp::kStateTakingData;
        op.counter = 0;
        op.drainFromUs = std::min(now, op.startUs + uint64_t{op.blocks} * timing.eraseBlockUs);
    }

    Drain(op, timing, faults, now);
    // Looks like success to the host, idle and without an error, but the record is not marked
    // completed and the range stays in the unfinished list.
    if (!op.completedEarly && faults.completeEarlyAfterBytes >= 0 &&
        op.received >= uint64_t(faults.completeEarlyAfterBytes) && op.received < op.size) {
        op.completedEarly = true;
        op.state = isp::kStateIdle;
        op.active = false;
        Persist();
        return;
    }
    // Both conditions matter: all bytes taken and all of them programmed. A FIFO that does not
    // drain therefore keeps a non-empty operation in the data state.
    if (op.state == isp::kStateTakingData && op.received == op.size && op.programmed == op.received &&
        (op.size > 0 || op.takingDataSeen)) {
        op.state = isp::kStateFinishing;
        if (faults.errorAt == SimErrorPoint::Completion) return Fail(faults.errorCode);
        // drainFromUs is now the moment the FIFO ran empty.
        op.finishAtUs = std::max(op.drainFromUs, op.startUs) + timing.finishUs;
    }
    op.counter = op.programmed >> 16;
    if (op.state == isp::kStateFinishing && now >= op.finishAtUs) CompleteOperation();
}

uint32_t SimInstrumentState::FreeFifoBytes() const {
    const uint32_t fifo = config.timing.fifoBytes;
    // A frozen operation keeps reporting its level at the time of the error.
    if (!op.active && !op.frozen) return fifo;
    const uint32_t level = op.received - op.programmed;
    return level >= fifo ? 0 : fifo - level;
}

// The counter field holds eight bits and wraps: 300 blocks show as 44.
uint32_t SimInstrumentState::StatusWord() const {
    uint32_t status = op.echo | (op.state & 3) << isp::kStsStateShift | (op.counter & 0xFF) << isp::kStsCounterShift;
    if (op.error) status |= isp::kStsError | uint32_t{op.errorCode} << isp::kStsCodeShift;
    if (FreeFifoBytes() > 0) status |= isp::kStsNotFull;
    return status;
}

uint32_t SimInstrumentState::TakeFifoData(std::span<const uint8_t> data, uint64_t now) {
    AdvanceOperation(now);
    if (op.frozen) return 0;
    if (!op.active || op.state == isp::kStateErasing) {
        Fail(isp::kErrInvalidCommand);
        return 0;
    }
    // The remaining state is finishing, where all announced bytes have arrived, so further data is
    // too much.
    if (op.state != isp::kStateTakingData) {
        Fail(isp::kErrSizeTooLarge);
        return 0;
    }
    const SimTiming& timing = config.timing;
    const SimFaults& faults = config.faults;
    Drain(op, timing, faults, now);
    // Restarts the pace when the FIFO is empty. Otherwise the idle time before this write would be
    // credited to the new bytes and they would be programmed at once.
    if (op.received == op.programmed) op.drainFromUs = now;

    const uint32_t free = FreeFifoBytes();
    const uint32_t remaining = op.size - op.received;
    const uint32_t offered = static_cast<uint32_t>(data.size());
    const uint32_t accepted = std::min({offered, free, remaining});
    SimOperationRecord& record = records[op.record];
    record.largestFifoWrite = std::max(record.largestFifoWrite, offered);
    // The count equals received only while every byte so far was 0xFF, so a run may continue
    // across writes but does not resume once another byte has broken it.
    if (record.leadingOnes == op.received && op.received < isp::kFpgaHeaderBytes) {
        const size_t look = std::min<size_t>(accepted, isp::kFpgaHeaderBytes - op.received);
        size_t ones = 0;
        while (ones < look && data[ones] == 0xFF) ++ones;
        record.leadingOnes += static_cast<uint32_t>(ones);
    }
    FlashOf(op.destination)->Program(op.target + op.received, data.first(accepted));
    op.received += accepted;
    record.received = op.received;
    if (timing.programBytesPerSecond == 0 && !faults.fifoNeverDrains) op.programmed = op.received;

    // The accepted part is already in flash and counted when an error is raised. Exceeding the
    // announced size is reported ahead of a full FIFO when both apply.
    if (offered > remaining) {
        Fail(isp::kErrSizeTooLarge);
    } else if (offered > free) {
        Fail(isp::kErrOutOfMemory);
    } else if (faults.errorAt == SimErrorPoint::Data && op.received >= faults.errorAfterBytes) {
        Fail(faults.errorCode);
    }
    // Lets the last data complete the operation in this same call when the timing is zero; it does
    // nothing after a failure.
    AdvanceOperation(now);
    return accepted / 4;
}
