#pragma once
// The log queue: a ring of fixed records with many producers, serialised by
// the producers' lock, and one consumer, the sender thread, which takes no
// lock at all.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "log/log_record.h"

constexpr uint16_t kLogRingSlots = 8192;

class LogRing {
public:
    // Allocates and zero-fills every slot, once; nothing is allocated later.
    LogRing();
    LogRing(const LogRing&) = delete;
    LogRing& operator=(const LogRing&) = delete;

    // Producers. False when the ring is full (it holds at most 8191 records).
    bool Push(const LogRecord& record);

    // The sender only: the oldest record, or nullptr when the ring is empty.
    // The sender may write into it (the sequence number) until it pops it.
    LogRecord* Front();
    void Pop();

    bool Empty() const;
    size_t Size() const;

private:
    std::unique_ptr<LogRecord[]> slots_;
    std::mutex producers_;
    // A slot between read and write belongs to the sender, every other one
    // to the producers. Each side publishes its position with release and
    // reads the other's with acquire, so a slot changes hands only after the
    // copy into it (or the send from it) is complete.
    std::atomic<uint16_t> write_{0};
    std::atomic<uint16_t> read_{0};
};
