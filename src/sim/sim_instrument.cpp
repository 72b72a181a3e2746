/*
 * Carries out a host's transfers against one simulated instrument and lets tests inspect and
 * disturb it. An OUT transfer passes the admission checks, is parsed as a request, acts on
 * registers or FIFO data, and leaves its reply in one of two queues, where a later IN transfer
 * collects it. Before a transfer or a time-dependent query acts, the state is brought up to the
 * clock under one mutex, so drops, reboots and flash work happen lazily. Transfers only compute
 * their waiting time under that mutex and sleep after releasing it. The presence count ties a
 * handle to one stay on the bus.
 */
#include "sim/sim_instrument.h"

#include <algorithm>
#include <cstring>

#include "base/clock.h"
#include "base/little_endian.h"
#include "base/model_names.h"
#include "sim/sim_firmware.h"
#include "sim/sim_instrument_state.h"
#include "sim/sim_state_file.h"
#include "sim/sim_trace.h"

using namespace kpx;

namespace {

// Out sets the direction bit on its endpoint before calling this, so a request and the IN that
// fetches its reply meet in the same queue: 0x03 becomes 0x83 and gives 1. Every endpoint but the
// data one gives 0.
int QueueIndexOf(uint8_t inEndpoint) { return inEndpoint == wire::kDataInEndpoint ? 1 : 0; }

// Writes the four header words of a reply into a slot.
void PutHeader(SimReplyQueue::Slot& slot, uint32_t tns, uint32_t address, uint32_t count) {
    wire::WriteMessageHeader(slot.bytes, wire::kTagAck, tns, address, count);
    // Covers the header alone; a caller that adds payload must raise the length afterwards, or In
    // delivers only the header.
    slot.length = wire::kHeaderBytes;
}

}  // namespace

// ---- reply queue ----

SimReplyQueue::Slot& SimReplyQueue::Push() {
    // A full ring gives up its oldest reply, so a push cannot fail. The slot is handed out with
    // whatever its last use left in it, so the caller must set both bytes and length.
    if (count == kSlots) Pop();
    Slot& slot = slots[(head + count) % kSlots];
    ++count;
    return slot;
}

void SimReplyQueue::Pop() {
    if (count == 0) return;
    head = (head + 1) % kSlots;
    --count;
}

// ---- state ----

void SimInstrumentState::Drop(uint64_t at) {
    // Times here count from `at`, the moment of the drop, which may lie well before the call.
    // Raising presence kills the open handles, and clearing the queues keeps old replies from the
    // next one. `unplugged` must be set beforehand when the cable is out, since it decides whether
    // a return is scheduled.
    onBus = false;
    dropPending = false;
    ++presence;
    for (SimReplyQueue& queue : replies) queue.Clear();
    ispMode = false;
    ispEnterPending = false;
    op = SimOperation{};
    rebooting = !unplugged;
    bootFromFlash = true;
    backAtUs = at + config.timing.rebootUs;
}

void SimInstrumentState::CyclePower(uint64_t at) {
    // Cleared before Drop, which would otherwise schedule no return.
    unplugged = false;
    if (onBus) {
        Drop(at);
        return;
    }
    // Already off the bus, so presence was raised at the departure and only the wait restarts:
    // with rebootUs 500, a reboot begun at 1000 and cycled at 1200 ends at 1700, not 1500.
    rebooting = true;
    bootFromFlash = true;
    backAtUs = at + config.timing.rebootUs;
}

// The return without a boot, taken when CyclePort cleared bootFromFlash. Link, ISP and operation
// state start afresh, but nothing is read from flash and rebootCount stays as it was.
void SimInstrumentState::Reenumerate() {
    onBus = true;
    rebooting = false;
    dropPending = false;
    ++presence;
    for (SimReplyQueue& queue : replies) queue.Clear();
    ispMode = false;
    ispEnterPending = false;
    ispCtrl = 0;
    ispAddr = ispSize = 0;
    op = SimOperation{};
}

void SimInstrumentState::Advance(uint64_t now) {
    // The steps run in the order they would have happened and use their scheduled times, so a late
    // call gives the same result as frequent ones. With a drop due at 1000 and rebootUs 500, one
    // call at 5000 drops at 1000 and boots as of 1500.
    if (dropPending && now >= dropAtUs) Drop(dropAtUs);
    if (!onBus && rebooting && !config.faults.notBackAfterReboot && now >= backAtUs) {
        if (bootFromFlash)
            Boot(backAtUs);
        else
            Reenumerate();
    }
    if (!onBus) return;
    if (ispEnterPending && now >= ispOnAtUs) {
        ispEnterPending = false;
        ispMode = true;
    }
    AdvanceOperation(now);
}

void SimInstrumentState::ArmFaults(uint64_t now) {
    // The baseline for every "after so many requests" count. Resetting failUntilUs below also ends
    // a window opened by FailTransfersFor.
    requestsAtArm = requests;
    stale = shortReply = wrongTag = wrongAddress = overAnnounce = SimTriggerUse{};
    failArmed = false;
    failUntilUs = 0;
    if (config.faults.failForUs == 0) return;
    if (config.faults.failAfterRequests == 0) {
        failUntilUs = now + config.faults.failForUs;
    } else {
        // The window opens later, in HandleRequest, when enough requests have been counted.
        failArmed = true;
    }
}

// Decides whether a fault hits this reply and, if so, spends one use. A negative trigger address
// matches any register. With afterRequests 2, the third request since arming is the first that can
// be hit. A kSimForever trigger is never used up.
bool SimInstrumentState::Triggered(const SimFaultTrigger& trigger, SimTriggerUse& use, uint32_t address) const {
    if (trigger.count == 0 || use.used >= trigger.count) return false;
    if (trigger.address >= 0 && static_cast<uint32_t>(trigger.address) != address) return false;
    // `requests` already counts the request being answered.
    if (requests - requestsAtArm <= trigger.afterRequests) return false;
    if (trigger.count != sim::kSimForever) ++use.used;
    return true;
}

void SimInstrumentState::HandleRequest(std::span<const uint8_t> request, SimReplyQueue& queue, uint64_t now) {
    // Guarantees that the four header words can be read; a request of 18 bytes, not a whole number
    // of words, is dropped without a reply.
    if (request.size() < wire::kHeaderBytes || request.size() % wire::kWordBytes != 0) return;
    const uint32_t tag = ReadLe32(request, wire::kTagAt);
    const uint32_t tns = ReadLe32(request, wire::kTnsAt);
    const uint32_t address = ReadLe32(request, wire::kAddressAt);
    const uint32_t count = ReadLe32(request, wire::kCountAt);
    const size_t words = request.size() / wire::kWordBytes;

    // A request the firmware does not recognise is ignored: no reply.
    bool wellFormed = false;
    // The exact length checks let the second switch read payload words without testing the size
    // again.
    switch (tag) {
        case wire::kTagRegisterWrite: wellFormed = count == 1 && words == wire::kRegisterWriteWords; break;
        case wire::kTagRegisterRead: wellFormed = count == 0 && words == wire::kRegisterReadWords; break;
        case wire::kTagFifoWrite: wellFormed = words == wire::kHeaderWords + uint64_t{count}; break;
        case wire::kTagFifoRead: wellFormed = count == 1 && words == wire::kFifoReadRequestWords; break;
        default: break;
    }
    if (!wellFormed) return;
    ++requests;
    // With failAfterRequests 3, the third request opens the window but is still carried out and
    // its reply queued. The IN that would fetch it times out, and the reply stays queued until the
    // window has passed.
    if (failArmed && requests - requestsAtArm >= config.faults.failAfterRequests) {
        failArmed = false;
        failUntilUs = now + config.faults.failForUs;
    }

    SimReplyQueue::Slot* reply = nullptr;
    switch (tag) {
        case wire::kTagRegisterWrite: {
            // A refused register write has been counted as a request but gets no reply, so the
            // host sees only a time-out on its IN.
            if (!WriteRegister(address, ReadLe32(request, wire::kPayloadAt), now)) return;
            reply = &queue.Push();
            PutHeader(*reply, tns, address, 1);
            break;
        }
        case wire::kTagRegisterRead: {
            const uint32_t value = ReadRegister(address, now, false);
            reply = &queue.Push();
            PutHeader(*reply, tns, address, 1);
            WriteLe32(reply->bytes, wire::kPayloadAt, value);
            reply->length = wire::kRegisterReadReplyWords * wire::kWordBytes;
            break;
        }
        case wire::kTagFifoWrite: {
            // The reply's count tells the host how many words were taken; a FIFO write to any
            // other address is acknowledged with 0.
            const uint32_t accepted =
                address == reg::ISP_SPACE ? TakeFifoData(request.subspan(wire::kHeaderBytes), now) : 0;
            reply = &queue.Push();
            PutHeader(*reply, tns, address, accepted);
            break;
        }
        case wire::kTagFifoRead: {
            const uint32_t wanted = ReadLe32(request, wire::kPayloadAt);
            uint32_t m = 0;
            if (address == reg::FIFO_RD && packageInstalled) {
                // What remains of the information block limits the read: with 4096 bytes and
                // infoPosition 4000, 24 words are left, so m is at most 24. At the end m is 0 and
                // the reply is a bare header.
                const uint32_t left = (static_cast<uint32_t>(info.size()) - infoPosition) / 4;
                m = std::min({wanted, wire::kFifoReadReplyMaxWords, left});
            }
            reply = &queue.Push();
            PutHeader(*reply, tns, address, m);
            std::memcpy(reply->bytes.data() + wire::kHeaderBytes, info.data() + infoPosition, size_t{m} * 4);
            infoPosition += m * 4;
            reply->length = wire::kHeaderBytes + m * 4;
            // Only the announced count grows, not the length or infoPosition: with m 10 and
            // overAnnounceWords 2, the header promises 12 words and 10 follow.
            if (Triggered(config.faults.fifoOverAnnounce, overAnnounce, address)) {
                WriteLe32(reply->bytes, wire::kCountAt, m + config.faults.overAnnounceWords);
            }
            break;
        }
        default: return;
    }

    // Faults alter the finished reply, after the request has taken effect, so the instrument's
    // state is what a faultless exchange would leave. Several can hit the same reply.
    const SimFaults& faults = config.faults;
    if (Triggered(faults.wrongTag, wrongTag, address)) WriteLe32(reply->bytes, wire::kTagAt, faults.wrongTagValue);
    if (Triggered(faults.wrongAddress, wrongAddress, address)) WriteLe32(reply->bytes, wire::kAddressAt, address + 1);
    if (Triggered(faults.shortReplies, shortReply, address)) {
        reply->length = std::min(reply->length, faults.shortReplyBytes);
    }
    if (Triggered(faults.staleReplies, stale, address)) {
        // The stale copy must come out first: move the real reply behind it.
        SimReplyQueue::Slot real = *reply;
        // Rewritten only after `real` was copied, so the second reply keeps the true number. For
        // tns 50 and age 1 the host first reads 49, then 50.
        WriteLe32(reply->bytes, wire::kTnsAt, tns - faults.staleTnsAge);
        queue.Push() = real;
    }
}

// ---- the instrument ----

SimInstrument::SimInstrument(const SimInstrumentConfig& config, SimTrace* trace)
    : config_(config),
      series78_(IsSeries78Model(config.model)),
      trace_(trace),
      state_(std::make_unique<SimInstrumentState>()) {
    SimInstrumentState& s = *state_;
    s.config = config;
    s.series78 = series78_;
    s.pdModel = IsPdModel(config.model);
    s.pxModel = IsKpx738Model(config.model);
    s.PowerOn();
    s.Boot(ProcessClock().NowUs());
    // Power-on is not a reboot: no reboot count, no reboot faults.
    s.rebootCount = 0;
    s.register0ZeroUntilUs = 0;
    s.ArmFaults(ProcessClock().NowUs());
    // Current dates a power cycle no later than the last access; left at 0, the first one would be
    // dated at the clock's zero.
    s.lastAccessUs = ProcessClock().NowUs();
    if (!config.stateFile.empty()) s.powerWatch.Start(config.stateFile);
}

SimInstrument::~SimInstrument() = default;

bool SimInstrument::RestoreState(std::string& error) {
    // Locks directly instead of going through Current, so the state is not advanced before the
    // file replaces it. A missing file counts as success and skips the boot.
    std::lock_guard lock(mutex_);
    SimInstrumentState& s = *state_;
    bool found = false;
    if (!LoadSimState(s, found, error)) return false;
    if (!found) return true;
    const uint64_t now = ProcessClock().NowUs();
    s.Boot(now);
    s.rebootCount = 0;
    s.register0ZeroUntilUs = 0;
    return true;
}

template <typename F>
auto SimInstrument::Current(F&& f) {
    // The lock is held while f runs and is not recursive, so f must not call another public method
    // that locks.
    std::lock_guard lock(mutex_);
    const uint64_t now = ProcessClock().NowUs();
    // The request is noticed only now, so the cycle is dated back to the last access. With that at
    // 1000, rebootUs 500 and now 2000, Advance finds the return at 1500 already due and the
    // instrument is back within this call, under a new presence.
    if (state_->powerWatch.NewRequest(now)) state_->CyclePower(std::min(state_->lastAccessUs, now));
    state_->Advance(now);
    state_->lastAccessUs = now;
    return f(*state_, now);
}

namespace {

struct TransferOutcome {
    SimTransferResult result;
    uint64_t waitUs = 0;  // slept after the lock is released
};

// The checks both directions make first: a handle from an earlier presence
// or an endpoint the instrument lacks never reaches it, and an injected
// failure times out. False when the transfer ends there.
bool Admit(const SimInstrumentState& s, uint64_t presence, bool endpointExists, uint64_t now, uint64_t timeoutUs,
           TransferOutcome& out) {
    const SimTiming& timing = s.config.timing;
    out.waitUs = timing.transferUs;
    // Tested first, so a dead handle reports Gone even while an injected failure lasts.
    if (!s.onBus || presence != s.presence) {
        out.result.status = SimTransferStatus::Gone;
        out.waitUs = std::max(out.waitUs, timing.goneTransferUs);
        return false;
    }
    if (!endpointExists) {
        out.result.status = SimTransferStatus::NoEndpoint;
        return false;
    }
    if (now < s.failUntilUs) {
        out.result.status = SimTransferStatus::TimedOut;
        // Replaces the ordinary transfer time rather than adding to it.
        out.waitUs = timeoutUs;
        return false;
    }
    return true;
}

}  // namespace

uint64_t SimInstrument::TimeOutUs(uint32_t timeoutMs) const {
    // Never 0, so that a host retrying against a failing link still sees
    // time pass on a virtual clock.
    return std::max<uint64_t>(uint64_t{timeoutMs} * 1000, state_->config.timing.goneTransferUs);
}

void SimInstrument::Trace(uint8_t endpoint, const uint8_t* bytes, uint32_t length, const SimTransferResult& result) {
    // Both directions call this under the lock, so the trace keeps the order in which transfers
    // were handled. Out passes the offered length even on failure, while In passes 0 then.
    if (trace_ && trace_->Enabled()) trace_->Transfer(endpoint, bytes, length, result.status == SimTransferStatus::Ok);
}

SimTransferResult SimInstrument::Out(uint64_t presence, uint8_t endpoint, const uint8_t* data, uint32_t length,
                                     uint32_t timeoutMs) {
    const TransferOutcome outcome = Current([&](SimInstrumentState& s, uint64_t now) {
        TransferOutcome out;
        const bool exists =
            endpoint == wire::kCommandOutEndpoint || (endpoint == wire::kDataOutEndpoint && config_.dataEndpoints);
        if (Admit(s, presence, exists, now, TimeOutUs(timeoutMs), out)) {
            s.HandleRequest(std::span(data, length), s.replies[QueueIndexOf(endpoint | wire::kEndpointInBit)], now);
            // Set even when HandleRequest ignored the request: the transfer itself worked, and the
            // host learns of it only by getting no reply.
            out.result.length = length;
        }
        Trace(endpoint, data, length, out.result);
        return out;
    });
    if (outcome.waitUs) ProcessClock().SleepUs(outcome.waitUs);
    return outcome.result;
}

SimTransferResult SimInstrument::In(uint64_t presence, uint8_t endpoint, uint8_t* buffer, uint32_t room,
                                    uint32_t timeoutMs) {
    const TransferOutcome outcome = Current([&](SimInstrumentState& s, uint64_t now) {
        TransferOutcome out;
        const bool exists =
            endpoint == wire::kCommandInEndpoint || (endpoint == wire::kDataInEndpoint && config_.dataEndpoints);
        if (Admit(s, presence, exists, now, TimeOutUs(timeoutMs), out)) {
            SimReplyQueue& queue = s.replies[QueueIndexOf(endpoint)];
            // Judged once, before the wait: a reply queued by another thread while this call
            // sleeps is left for the next IN.
            if (queue.count == 0) {
                out.result.status = SimTransferStatus::TimedOut;
                out.waitUs = TimeOutUs(timeoutMs);
            } else if (queue.Front().length > room) {
                out.result.status = SimTransferStatus::Overflow;
                // The whole reply is discarded and the buffer left untouched: a 24-byte reply
                // offered 16 bytes of room yields length 0.
                queue.Pop();
            } else {
                const SimReplyQueue::Slot& slot = queue.Front();
                std::memcpy(buffer, slot.bytes.data(), slot.length);
                out.result.length = slot.length;
                queue.Pop();
            }
        }
        Trace(endpoint, buffer, out.result.length, out.result);
        return out;
    });
    if (outcome.waitUs) ProcessClock().SleepUs(outcome.waitUs);
    return outcome.result;
}

bool SimInstrument::CyclePort(uint64_t presence) {
    return Current([&](SimInstrumentState& s, uint64_t now) {
        if (!s.onBus || presence != s.presence || s.config.faults.portCycleRefused) return false;
        s.Drop(now);
        // Must follow Drop, which sets bootFromFlash to true.
        s.bootFromFlash = !s.config.rebootOnPowerCycleOnly;
        return true;
    });
}

bool SimInstrument::OnBus() {
    return Current([](SimInstrumentState& s, uint64_t) { return s.onBus; });
}

uint64_t SimInstrument::Presence() {
    return Current([](SimInstrumentState& s, uint64_t) { return s.presence; });
}

bool SimInstrument::InIspMode() {
    return Current([](SimInstrumentState& s, uint64_t) { return s.ispMode; });
}

bool SimInstrument::Rebooting() {
    return Current(
        [](SimInstrumentState& s, uint64_t) { return !s.onBus && s.rebooting && !s.config.faults.notBackAfterReboot; });
}

uint32_t SimInstrument::RebootCount() {
    return Current([](SimInstrumentState& s, uint64_t) { return s.rebootCount; });
}

uint64_t SimInstrument::RequestCount() {
    // The count does not depend on elapsed time, so the state is not advanced.
    std::lock_guard lock(mutex_);
    return state_->requests;
}

uint32_t SimInstrument::PeekRegister(uint32_t address) {
    return Current([&](SimInstrumentState& s, uint64_t now) { return s.ReadRegister(address, now, true); });
}

SimIspView SimInstrument::Isp() {
    return Current([](SimInstrumentState& s, uint64_t) {
        SimIspView view;
        view.status = s.StatusWord();
        view.state = s.op.state;
        view.destination = s.op.destination;
        view.address = s.op.address;
        view.size = s.op.size;
        view.received = s.op.received;
        // Relies on programmed never exceeding received: 300 bytes in and 256 programmed give a
        // level of 44.
        view.fifoLevelBytes = s.op.received - s.op.programmed;
        view.error = s.op.error;
        view.errorCode = s.op.errorCode;
        view.operations = s.operations;
        return view;
    });
}

std::vector<SimOperationRecord> SimInstrument::Operations() {
    return Current([](SimInstrumentState& s, uint64_t) { return s.records; });
}

std::vector<uint8_t> SimInstrument::FlashBytes(uint8_t destination, uint64_t address, size_t length) {
    return Current([&](SimInstrumentState& s, uint64_t) {
        const SimFlash* flash = s.FlashOf(destination);
        // A destination without flash reads as erased, which agrees with FlashBlank calling it
        // blank.
        return flash ? flash->Read(address, length) : std::vector<uint8_t>(length, 0xFF);
    });
}

bool SimInstrument::FlashBlank(uint8_t destination) {
    return Current([&](SimInstrumentState& s, uint64_t) {
        const SimFlash* flash = s.FlashOf(destination);
        return !flash || flash->IsBlank();
    });
}

uint32_t SimInstrument::InstalledPackageVersion() {
    return Current([](SimInstrumentState& s, uint64_t) {
        // Taken from the information block the instrument reports, not from flash, so newly
        // programmed bytes show only once that block has been read again.
        return s.packageInstalled ? ReadLe32(s.info, sim::kPackageVersionAt) : 0u;
    });
}

std::vector<uint32_t> SimInstrument::InstalledRoles() {
    return Current([](SimInstrumentState& s, uint64_t) {
        std::vector<uint32_t> roles;
        if (!s.packageInstalled) return roles;
        for (uint32_t i = 0; i < s.infoCount; ++i)
            roles.push_back(IdWordRoleCode(ReadLe32(s.info, sim::kPackageIdWordsAt + 4 * i)));
        return roles;
    });
}

size_t SimInstrument::PendingReplies(uint8_t inEndpoint) {
    return Current([&](SimInstrumentState& s, uint64_t) { return s.replies[QueueIndexOf(inEndpoint)].count; });
}

void SimInstrument::PowerCycle() {
    Current([](SimInstrumentState& s, uint64_t now) { s.CyclePower(now); });
}

void SimInstrument::Unplug() {
    Current([](SimInstrumentState& s, uint64_t now) {
        // Set before Drop so that no return is scheduled. Clearing `rebooting` afterwards covers
        // an instrument already off the bus, for which Drop is skipped.
        s.unplugged = true;
        if (s.onBus) s.Drop(now);
        s.rebooting = false;
    });
}

void SimInstrument::Plug() {
    Current([](SimInstrumentState& s, uint64_t now) {
        if (!s.unplugged) return;
        // Power comes back with the cable: an unplugged instrument is off the bus.
        s.CyclePower(now);
        // Current advanced the state before the cable came back; this second call lets a rebootUs
        // of 0 take effect at once.
        s.Advance(now);
    });
}

void SimInstrument::SetFaults(const SimFaults& faults) {
    Current([&](SimInstrumentState& s, uint64_t now) {
        // Must precede ArmFaults, which reads the new settings. config_ keeps the faults given at
        // construction, so Faults() reads the state's copy.
        s.config.faults = faults;
        s.ArmFaults(now);
    });
}

SimFaults SimInstrument::Faults() {
    std::lock_guard lock(mutex_);
    return state_->config.faults;
}

void SimInstrument::FailTransfersFor(uint64_t us) {
    std::lock_guard lock(mutex_);
    // Replaces any window already running, even a longer one.
    state_->failUntilUs = ProcessClock().NowUs() + us;
}

void SimInstrument::SetTiming(const SimTiming& timing) {
    // A return already scheduled keeps its backAtUs; a new rebootUs applies from the next
    // departure.
    Current([&](SimInstrumentState& s, uint64_t) { s.config.timing = timing; });
}
