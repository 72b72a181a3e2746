/*
 * Passes records by copy from the producers to the sender through a circular array. Equal
 * positions mean empty, so one slot stays unused: with write at 8191 and read at 0, Push refuses.
 */
#include "log/log_ring.h"

namespace {

uint16_t NextSlot(uint16_t position) { return static_cast<uint16_t>((position + 1) % kLogRingSlots); }

}  // namespace

LogRing::LogRing() : slots_(std::make_unique<LogRecord[]>(kLogRingSlots)) {}

bool LogRing::Push(const LogRecord& record) {
    std::lock_guard lock(producers_);
    // Relaxed is enough, as write_ changes only under this lock.
    const uint16_t write = write_.load(std::memory_order_relaxed);
    const uint16_t next = NextSlot(write);
    if (next == read_.load(std::memory_order_acquire)) return false;
    slots_[write] = record;
    write_.store(next, std::memory_order_release);
    return true;
}

LogRecord* LogRing::Front() {
    const uint16_t read = read_.load(std::memory_order_relaxed);
    if (read == write_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[read];
}

// Call only after Front returned a record; on an empty ring read would overtake write.
void LogRing::Pop() { read_.store(NextSlot(read_.load(std::memory_order_relaxed)), std::memory_order_release); }

bool LogRing::Empty() const { return read_.load(std::memory_order_acquire) == write_.load(std::memory_order_acquire); }

size_t LogRing::Size() const {
    const uint16_t read = read_.load(std::memory_order_acquire);
    const uint16_t write = write_.load(std::memory_order_acquire);
    // Adding the slot count covers the wrap: write 2 and read 8190 give 4.
    return (write + kLogRingSlots - read) % kLogRingSlots;
}
