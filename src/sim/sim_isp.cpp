// The ISP programming state machine: start, erase, data FIFO, completion,
// errors. Worked out lazily from the clock on every access.

#include <algorithm>

#include "sim/sim_instrument_state.h"

namespace {

struct DestinationEntry {
    uint8_t code;
    uint64_t capacity;  // bytes
    // The FPGA flash is addressed modulo 2^32 (its bitstream sits at
    // -FPGA_BASE), so only the size is checked there.
    bool addressWraps;
};

constexpr DestinationEntry kDestinations[] = {
    {kDestUx, 512 * 1024, false},         {kDestUf, 4 * 1024 * 1024, false},
    {kDestFpga, 128 * 1024 * 1024, true}, {kDestPd, 256 * 1024, false},
    {kDestHeader, 64 * 1024 * 1024, false}, {kDestPx, 64 * 1024, false},
};

const DestinationEntry* FindDestination(uint32_t code) {
    for (const DestinationEntry& entry : kDestinations) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

constexpr uint64_t kUsPerSecond = 1'000'000;

}  // namespace

void SimInstrumentState::Fail(uint8_t code) {
    op.error = true;
    op.errorCode = code;
    op.frozen = true;
}

void SimInstrumentState::StartOperation(uint32_t destinationWord, uint64_t now) {
    const SimFaults& faults = config.faults;
    const uint8_t destination = static_cast<uint8_t>(destinationWord);
    // Whatever ran before is abandoned.
    op = SimOperation{};
    op.destination = destination;
    op.address = ispAddr;
    op.size = ispSize;

    // A refused start: no operation in progress, so nothing to echo.
    const auto refuse = [this](uint8_t code) {
        op.echo = 0;
        op.state = kStateIdle;
        Fail(code);
    };
    const DestinationEntry* entry = destinationWord <= 0xFF ? FindDestination(destination) : nullptr;
    const bool fpgaSeries6Only = destination == kDestUx || destination == kDestUf || destination == kDestFpga;
    if (!ispMode || !entry || (series78 && fpgaSeries6Only) || (!series78 && destination == kDestHeader)) {
        return refuse(kErrInvalidCommand);
    }
    if ((destination == kDestPd && !pdModel) || (destination == kDestPx && !pxModel)) {
        return refuse(kErrNoPdController);
    }
    if (ispSize > entry->capacity || (!entry->addressWraps && uint64_t{ispAddr} + ispSize > entry->capacity)) {
        return refuse(kErrSizeTooLarge);
    }
    if (faults.errorAt == SimErrorPoint::Start) return refuse(faults.errorCode);

    op.target = ispAddr;
    if (destination == kDestFpga) {
        if (ispAddr == 0 && ispSize <= kFpgaHeaderBytes && fpgaBodySinceBoot) op.target = fpgaBodyAddress;
        if (ispSize > kFpgaHeaderBytes) {
            fpgaBodySinceBoot = true;
            fpgaBodyAddress = ispAddr;
        }
    }
    op.active = true;
    op.echo = faults.echoMismatch ? destination ^ 0x01 : destination;
    op.startUs = now;
    op.blocks = ispSize == 0 ? 0
                             : static_cast<uint32_t>(((uint64_t{op.target} + ispSize + kEraseBlockBytes - 1) >> 16) -
                                                     (op.target >> 16));
    op.state = kStateErasing;
    ++operations;
    AdvanceOperation(now);
}

namespace {

// Moves FIFO bytes into flash for the time that passed; bytes reach the
// flash memory when they are taken, the FIFO level only sets the pace.
void Drain(SimOperation& op, const SimTiming& timing, const SimFaults& faults, uint64_t now) {
    const uint32_t level = op.received - op.programmed;
    if (level == 0 || faults.fifoNeverDrains) return;
    if (timing.programBytesPerSecond == 0) {
        op.programmed = op.received;
        return;
    }
    if (now <= op.drainFromUs) return;
    const uint64_t can = (now - op.drainFromUs) * timing.programBytesPerSecond / kUsPerSecond;
    const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(can, level));
    op.programmed += take;
    op.drainFromUs += (uint64_t{take} * kUsPerSecond + timing.programBytesPerSecond - 1) / timing.programBytesPerSecond;
}

}  // namespace

void SimInstrumentState::AdvanceOperation(uint64_t now) {
    if (!op.active || op.frozen) return;
    const SimTiming& timing = config.timing;
    const SimFaults& faults = config.faults;

    if (op.state == kStateErasing) {
        uint64_t done = timing.eraseBlockUs ? (now - op.startUs) / timing.eraseBlockUs : op.blocks;
        done = std::min<uint64_t>(done, op.blocks);
        bool stalled = false;
        if (faults.stallEraseAtBlock >= 0 && faults.stallEraseAtBlock < op.blocks && done >= uint64_t(faults.stallEraseAtBlock)) {
            done = static_cast<uint64_t>(faults.stallEraseAtBlock);
            stalled = true;
        }
        bool failed = false;
        if (faults.errorAt == SimErrorPoint::Erase && faults.errorBlock < op.blocks && done >= faults.errorBlock) {
            done = faults.errorBlock;
            failed = true;
        }
        SimFlash& flash = *FlashOf(op.destination);
        const uint32_t base = op.target & ~(kEraseBlockBytes - 1);
        for (uint32_t block = op.erasedBlocks; block < done; ++block) {
            flash.Erase(base + block * kEraseBlockBytes, kEraseBlockBytes);
        }
        op.erasedBlocks = static_cast<uint32_t>(done);
        op.counter = static_cast<uint32_t>(done);
        if (failed) return Fail(faults.errorCode);
        if (stalled || done < op.blocks) return;
        op.state = kStateTakingData;
        op.counter = 0;
        op.drainFromUs = std::min(now, op.startUs + uint64_t{op.blocks} * timing.eraseBlockUs);
    }

    Drain(op, timing, faults, now);
    if (!op.completedEarly && faults.completeEarlyAfterBytes >= 0 &&
        op.received >= uint64_t(faults.completeEarlyAfterBytes) && op.received < op.size) {
        op.completedEarly = true;
        op.state = kStateIdle;
        op.active = false;
        return;
    }
    if (op.state == kStateTakingData && op.received == op.size && op.programmed == op.received) {
        op.state = kStateFinishing;
        if (faults.errorAt == SimErrorPoint::Completion) return Fail(faults.errorCode);
        // drainFromUs is now the moment the FIFO ran empty.
        op.finishAtUs = std::max(op.drainFromUs, op.startUs) + timing.finishUs;
    }
    op.counter = op.programmed >> 16;
    if (op.state == kStateFinishing && now >= op.finishAtUs) {
        op.state = kStateIdle;
        op.active = false;
    }
}

uint32_t SimInstrumentState::FreeFifoBytes() const {
    const uint32_t fifo = config.timing.fifoBytes;
    if (!op.active && !op.frozen) return fifo;
    const uint32_t level = op.received - op.programmed;
    return level >= fifo ? 0 : fifo - level;
}

uint32_t SimInstrumentState::StatusWord() const {
    uint32_t status = op.echo | (op.state & 3) << kStsStateShift | (op.counter & 0xFF) << kStsCounterShift;
    if (op.error) status |= kStsError | uint32_t{op.errorCode} << kStsCodeShift;
    if (FreeFifoBytes() > 0) status |= kStsNotFull;
    return status;
}

uint32_t SimInstrumentState::TakeFifoData(std::span<const uint8_t> data, uint64_t now) {
    AdvanceOperation(now);
    if (op.frozen) return 0;
    if (!op.active || op.state == kStateErasing) {
        Fail(kErrInvalidCommand);
        return 0;
    }
    if (op.state != kStateTakingData) {
        Fail(kErrSizeTooLarge);
        return 0;
    }
    const SimTiming& timing = config.timing;
    const SimFaults& faults = config.faults;
    Drain(op, timing, faults, now);
    if (op.received == op.programmed) op.drainFromUs = now;

    const uint32_t free = FreeFifoBytes();
    const uint32_t remaining = op.size - op.received;
    const uint32_t offered = static_cast<uint32_t>(data.size());
    const uint32_t accepted = std::min({offered, free, remaining});
    FlashOf(op.destination)->Program(op.target + op.received, data.first(accepted));
    op.received += accepted;
    if (timing.programBytesPerSecond == 0 && !faults.fifoNeverDrains) op.programmed = op.received;

    if (offered > remaining) {
        Fail(kErrSizeTooLarge);
    } else if (offered > free) {
        Fail(kErrOutOfMemory);
    } else if (faults.errorAt == SimErrorPoint::Data && op.received >= faults.errorAfterBytes) {
        Fail(faults.errorCode);
    }
    AdvanceOperation(now);
    return accepted / 4;
}
