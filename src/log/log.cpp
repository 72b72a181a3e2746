/*
 * Carries a log call from any thread into the queue that the sender thread empties, and starts and
 * stops the transmitter holding that queue. gTransmitter is both the on/off switch and the owner
 * of the running transmitter: a start releases it into the pointer, and StopLocked takes it back
 * into a unique_ptr.
 */
#include "log/log.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "base/clock.h"
#include "log/log_capture.h"
#include "log/log_record.h"
#include "log/log_sender.h"
#include "log/log_transmitter.h"

namespace {

// The process's transmitter; null while the log is off.
std::atomic<LogTransmitter*> gTransmitter{nullptr};
// Producers hold it shared while they use the transmitter, so that a stop
// never frees it under a LogMessage on another thread.
std::shared_mutex gTransmitterInUse;
// Serialises start, stop and the test hooks.
std::mutex gControl;

// Outside the paced level, a threshold of 2 drops kLogTrace (1) and keeps kLogError (2).
bool Kept(const LogTransmitter& transmitter, int level) {
    return transmitter.level == kLogLevelPaced || static_cast<int16_t>(level) >= transmitter.level;
}

void WriteMessage(int level, const char* format, va_list args, ScopedLogCapture* capture) {
    // Locked before the pointer is loaded; the other way round, a stop could free the transmitter
    // between the two steps.
    std::shared_lock inUse(gTransmitterInUse);
    LogTransmitter* transmitter = gTransmitter.load(std::memory_order_acquire);
    const bool kept = transmitter && Kept(*transmitter, level);
    if (!kept && !capture) return;

    LogRecord record{};
    SetLogRecordLevel(record, static_cast<uint16_t>(level));
    SetLogRecordFileTime(record, ProcessClock().FileTimeNow());
    FormatLogRecordText(record, format, args);
    // A capture gets the text even when the level filter keeps it from the transmitter.
    if (capture) capture->Record(level, record.text);
    if (!kept) return;
    QueueLogRecord(*transmitter, record);
    const bool paced = transmitter->level == kLogLevelPaced;
    // Released before the pause so that a stop need not wait out the sleep. The level is read
    // beforehand because the transmitter may be gone once the lock is.
    inUse.unlock();
    if (paced) ProcessClock().SleepMs(kLogPacedPauseMs);
}

void StopLocked() {
    // Null goes in before the drain, so producers arriving later find the log off and the wait
    // below covers only those already inside.
    LogTransmitter* transmitter = gTransmitter.exchange(nullptr, std::memory_order_acq_rel);
    if (!transmitter) return;
    // Waits for every producer that still saw the transmitter.
    { std::unique_lock drained(gTransmitterInUse); }
    // Lifts a test's hold first: with a budget of 0 and a record queued, RunLogSender loops
    // without reaching its stop test.
    HoldLogSender(false);
    CloseLogTransmitter(std::unique_ptr<LogTransmitter>(transmitter));
}

}  // namespace

bool LogActive() { return ActiveLogCapture() != nullptr || gTransmitter.load(std::memory_order_acquire) != nullptr; }

bool LogTransmitterRunning() { return gTransmitter.load(std::memory_order_acquire) != nullptr; }

void LogMessage(int level, const char* format, ...) {
    ScopedLogCapture* capture = ActiveLogCapture();
    // A test without the lock; WriteMessage loads the pointer again under it, because a stop may
    // come in between.
    if (!capture && !gTransmitter.load(std::memory_order_acquire)) return;
    va_list args;
    va_start(args, format);
    WriteMessage(level, format, args, capture);
    va_end(args);
}

int StartLogTransmitter(const char* localInterface, const char* remoteAddress, uint32_t remotePort, int32_t level) {
    std::unique_lock control(gControl);
    if (gTransmitter.load(std::memory_order_acquire)) {
        if (level != kLogLevelOff) return kLogStartAlreadyRunning;
        // Queued while the transmitter is still published, so it goes out before the sender ends.
        // LogMessage does not take gControl, which is held here.
        LogMessage(kLogTrace, "Log message transmission disabled");
        StopLocked();
        return 0;
    }
    if (level == kLogLevelOff) return 0;
    if (!localInterface || !remoteAddress) return kLogStartAddressMissing;

    std::unique_ptr<LogTransmitter> transmitter;
    const int result = OpenLogTransmitter(localInterface, remoteAddress, remotePort, level, transmitter);
    if (result != 0) return result;
    // Copied while this thread still owns the transmitter: after the store and the unlock, another
    // thread may stop and free it.
    char label[sizeof transmitter->interfaceLabel];
    std::memcpy(label, transmitter->interfaceLabel, sizeof label);
    gTransmitter.store(transmitter.release(), std::memory_order_release);
    control.unlock();

    LogMessage(kLogTrace, "Log message transmission enabled to %s via interface %s at level %d", remoteAddress, label,
               level);
    ProcessClock().SleepMs(100);
    return 0;
}

void StopLog() {
    std::lock_guard control(gControl);
    StopLocked();
}

size_t QueuedLogRecords() {
    // Holding gControl keeps the transmitter alive, since StopLocked runs only under it.
    std::lock_guard control(gControl);
    const LogTransmitter* transmitter = gTransmitter.load(std::memory_order_acquire);
    return transmitter ? transmitter->queue.Size() : 0;
}

void PresetLogSenderCount(uint32_t count) {
    std::lock_guard control(gControl);
    if (LogTransmitter* transmitter = gTransmitter.load(std::memory_order_acquire))
        transmitter->sent.store(count, std::memory_order_relaxed);
}
