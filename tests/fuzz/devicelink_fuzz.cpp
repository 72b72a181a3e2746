// An adversarial instrument against the register, FIFO and ISP operations:
// every IN transfer hands back arbitrary bytes (and an arbitrary reported
// length), OUT transfers succeed or fail at the input's whim, and transfers
// take arbitrary virtual time. Nothing may read or write outside its buffers,
// and every operation must end.

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>

#include "base/clock.h"
#include "devicelink/instrument.h"
#include "base/wire_protocol.h"
#include "devicelink/cypress_report.h"
#include "devicelink/isp_mode.h"
#include "devicelink/register_access.h"
#include "devicelink/scripted_usb.h"
#include "devicelink/transaction_number.h"
#include "devicelink/usbdriver/usb_driver.h"
#include "log/log_capture.h"
#include "session/wizard_session.h"

using namespace kpx;

namespace {

// Each run turns one string of bytes into both sides of a conversation: the register, FIFO and ISP
// calls made, and the instrument's answer to each transfer. LLVMFuzzerTestOneInput draws the
// starting state, hooks NextInStep and NextOutStep to the four endpoints, then picks operations in
// a loop. All of them draw from the same FuzzedDataProvider, so the transfers one operation makes
// decide which bytes the next one sees. When the bytes are used up, the generators answer
// Failure() and the loop stops.
TransferStep NextInStep(FuzzedDataProvider& input, uint32_t tns) {
    if (input.remaining_bytes() == 0) return Failure();
    TransferStep step;
    step.ok = input.ConsumeIntegralInRange<int>(0, 7) != 0;
    step.takesMs = input.ConsumeIntegralInRange<uint32_t>(0, 300);
    // Draws 1 to 3 all reach the default case, so raw bytes come up for one value in four.
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:  // raw bytes
            step.reply = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 4200));
            break;
        default: {  // a plausible acknowledge with fuzzed fields, so the deeper checks are reached
            // 1030 words make 4120 bytes, more than the largest buffer ReadFifoData is given below
            // (4100), so a reply can be longer than its destination.
            const uint32_t words = input.ConsumeIntegralInRange<uint32_t>(0, 1030);
            step.reply.resize(words * 4);
            if (words >= 1)
                WriteLe32(step.reply, 0, input.ConsumeBool() ? wire::kTagAck : input.ConsumeIntegral<uint32_t>());
            // The current number or one of the three before it, in unsigned arithmetic: 1 minus 3
            // gives 0xFFFFFFFE.
            if (words >= 2) WriteLe32(step.reply, 4, tns - input.ConsumeIntegralInRange<uint32_t>(0, 3));
            // Words not reached before the input runs out stay zero from the resize. The word at
            // byte 12 is kept to 0..1100, as a full 32-bit draw would seldom be that small.
            for (uint32_t i = 2; i < words && input.remaining_bytes() > 0; ++i)
                WriteLe32(step.reply, i * 4,
                          i == 3 ? input.ConsumeIntegralInRange<uint32_t>(0, 1100) : input.ConsumeIntegral<uint32_t>());
            break;
        }
    }
    // The reported length is drawn apart from the reply's size, so it may be negative or far
    // larger than the bytes present. On an exhausted input the provider returns the low end of
    // each range, so this draw is 0 and the length becomes INT32_MIN.
    if (input.ConsumeIntegralInRange<int>(0, 9) == 0) step.reportedLength = input.ConsumeIntegral<int32_t>();
    return step;
}

TransferStep NextOutStep(FuzzedDataProvider& input) {
    if (input.remaining_bytes() == 0) return Failure();
    TransferStep step;
    step.ok = input.ConsumeIntegralInRange<int>(0, 7) != 0;
    step.takesMs = input.ConsumeIntegralInRange<uint32_t>(0, 600);
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0) step.reportedLength = input.ConsumeIntegral<int32_t>();
    return step;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Declared ahead of everything that may ask for the time, and so destroyed after it.
    VirtualClock clock;
    ScopedProcessClock useClock(clock);
    std::unique_ptr<ScopedLogCapture> log;
    if (input.ConsumeBool()) log = std::make_unique<ScopedLogCapture>();
    if (input.ConsumeBool())
        RecordBoundDevice();
    else
        ResetBoundDeviceForTest();
    // Any 32-bit start is possible, so a run can begin just below the wrap to zero.
    SetTransactionNumberForTest(input.ConsumeIntegral<uint32_t>());

    ScriptedInstrument instrument("KPX-630", u"A1B2C3D4", input.ConsumeBool());
    instrument.answer = false;
    instrument.rebootMs = input.ConsumeIntegralInRange<uint32_t>(0, 12000);
    // The transaction number is read when the transfer happens, not here, so an acknowledge can
    // match the command that is waiting for it.
    for (ScriptedEndpoint* in : {&instrument.commandIn, &instrument.dataIn})
        in->generator = [&input] { return NextInStep(input, CurrentTransactionNumber()); };
    for (ScriptedEndpoint* out : {&instrument.commandOut, &instrument.dataOut})
        out->generator = [&input] { return NextOutStep(input); };
    ScriptedDevice device({&instrument});
    device.Open(0);
    const EndpointPair command{&instrument.commandIn, &instrument.commandOut};

    for (int operation = 0; operation < 8 && input.remaining_bytes() > 0; ++operation) {
        // Drawn for every operation, though just the two register cases use it.
        const uint32_t address = input.ConsumeIntegral<uint32_t>();
        switch (input.ConsumeIntegralInRange<int>(0, 6)) {
            case 0: WriteRegister(command, address, input.ConsumeIntegral<uint32_t>()); break;
            case 1: {
                uint32_t value = 0;
                ReadWordRegister(command, address, value);
                break;
            }
            case 2: {
                // A drawn size with a fixed fill: a payload of 16400 bytes costs the input a few
                // bytes and leaves the rest for the replies.
                std::vector<uint8_t> payload(input.ConsumeIntegralInRange<size_t>(0, 16400), 0xA5);
                WriteFifoRegister(command, payload);
                break;
            }
            case 3: {
                // An exact-size heap buffer: ASan sees any write past it.
                std::vector<uint8_t> buffer(input.ConsumeIntegralInRange<size_t>(0, 4100));
                uint32_t received = 0;
                // A successful read may not claim more bytes than the buffer holds, even if
                // nothing was written past its end.
                if (ReadFifoData(command, buffer, received) && received > buffer.size()) __builtin_trap();
                break;
            }
            case 4: ProbeDevice(command); break;
            case 5: EnterIspMode(command); break;
            case 6:
                LeaveIspMode(command, device, Instrument{.serial = "A1B2C3D4", .model = "KPX-630"});
                // Opened again so that the operations drawn after this one have an open device to
                // work on.
                device.Open(0);
                break;
        }
    }
    // The bound-device record outlives this call, and the fuzzer runs many inputs in one process.
    ResetBoundDeviceForTest();
    return 0;
}
