#include "log/log_sender.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "log/log.h"
#include "log/log_transmitter.h"

namespace {

constexpr int kIdleSleepMs = 10;

// Datagrams the sender may still send: kUnlimited unless a test holds it.
constexpr int64_t kUnlimited = -1;
std::atomic<int64_t> gSendBudget{kUnlimited};
std::mutex gSendHookMutex;
LogSendHook gSendHook = nullptr;
void* gSendHookContext = nullptr;

// The sender idles on real time, not on the process clock: under a virtual
// clock its sleeps would advance the time every other thread sees.
void IdleSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(kIdleSleepMs)); }

// Takes one datagram from the budget before it is sent, so that a test that
// has seen the last datagram of a portion never races the count down.
bool MaySend() {
    int64_t budget = gSendBudget.load(std::memory_order_acquire);
    for (;;) {
        if (budget == kUnlimited) return true;
        if (budget == 0) return false;
        if (gSendBudget.compare_exchange_weak(budget, budget - 1, std::memory_order_acq_rel)) return true;
    }
}

uint16_t TakeSequence(LogTransmitter& transmitter) {
    return static_cast<uint16_t>(transmitter.sent.fetch_add(1, std::memory_order_relaxed));
}

bool Send(const LogTransmitter& transmitter, const LogRecord& record) {
    if (transmitter.sendHook) return transmitter.sendHook(record, transmitter.sendHookContext);
    if (!transmitter.receiverValid) return false;
    const auto bytes = LogRecordBytes(record);
    return transmitter.socket.SendTo(bytes, transmitter.receiverAddress, transmitter.receiverPort);
}

void SendOldest(LogTransmitter& transmitter, LogRecord& record) {
    SetLogRecordSequence(record, TakeSequence(transmitter));
    if (!Send(transmitter, record)) transmitter.lost.fetch_add(1, std::memory_order_relaxed);
    transmitter.queue.Pop();
}

// Reports `lost` drops. Producers may add more meanwhile, so only the
// reported number is taken off the count.
bool SendLossNotice(LogTransmitter& transmitter, uint32_t lost) {
    LogRecord notice{};
    SetLogRecordLevel(notice, kLogError);
    SetLogRecordSequence(notice, TakeSequence(transmitter));
    SetLogRecordFileTime(notice, ProcessClock().FileTimeNow());
    std::snprintf(notice.text, sizeof notice.text, "%d messages were lost", static_cast<int>(lost));
    if (!Send(transmitter, notice)) {
        transmitter.lost.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    transmitter.lost.fetch_sub(lost, std::memory_order_relaxed);
    return true;
}

}  // namespace

void RunLogSender(LogTransmitter& transmitter) {
    for (;;) {
        LogRecord* record = transmitter.queue.Front();
        const uint32_t lost = record ? 0 : transmitter.lost.load(std::memory_order_relaxed);
        if ((record || lost) && !MaySend()) {
            IdleSleep();
            continue;
        }
        if (record) {
            SendOldest(transmitter, *record);
        } else if (lost) {
            // A network that refuses every send would otherwise keep the
            // sender retrying the notice at full speed.
            if (!SendLossNotice(transmitter, lost)) IdleSleep();
        } else {
            IdleSleep();
        }
        if (transmitter.stop.load(std::memory_order_acquire) && transmitter.queue.Empty()) {
            // Drops since the last notice would otherwise vanish without a
            // trace at exit; one attempt, the process is ending.
            if (const uint32_t unreported = transmitter.lost.load(std::memory_order_relaxed))
                SendLossNotice(transmitter, unreported);
            return;
        }
    }
}

void HoldLogSender(bool hold) { gSendBudget.store(hold ? 0 : kUnlimited, std::memory_order_release); }

void LetLogSenderSend(uint32_t datagrams) { gSendBudget.store(datagrams, std::memory_order_release); }

bool LogSenderHeld() { return gSendBudget.load(std::memory_order_acquire) != kUnlimited; }

void SetLogSendHook(LogSendHook hook, void* context) {
    std::lock_guard lock(gSendHookMutex);
    gSendHook = hook;
    gSendHookContext = context;
}

void TakeLogSendHook(LogSendHook& hook, void*& context) {
    std::lock_guard lock(gSendHookMutex);
    hook = gSendHook;
    context = gSendHookContext;
}
