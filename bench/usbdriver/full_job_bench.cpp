// The KPX-630 job with the full-size stored images, in real time, over two
// buses: the libusb backend on the umockdev-emulated bus, and the simulated
// bus; the instrument answers without latency on both. Prints for each the
// exchanges (a request and its reply), the transfers and bytes, the wall
// time, the part of it spent inside transfers, and exchanges per second of
// both. The job's own waits (status polls, the power cycles) are the same
// on both buses; the time inside transfers is the bus's cost.
//
//   full_job_bench [libusb|simulated|both]      (bench/usbdriver/full_job.sh)
//
// Not a test: a run over the emulation takes minutes.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "base/clock.h"
#include "devicelink/instrument.h"
#include "base/plain_text_pane.h"
#include "base/program_directory.h"
#include "base/prompter.h"
#include "devicelink/device_label.h"
#include "devicelink/transaction_number.h"
#include "devicelink/usbdriver/libusb_usb_bus.h"
#include "devicelink/usbdriver/simulated_usb_bus.h"
#include "emulated_usb_bus.h"
#include "engine/module_plan.h"
#include "engine/recording_job_reporter.h"
#include "engine/update_job.h"
#include "firmware/image_table.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"
#include "session/session_device.h"
#include "session/session_images.h"
#include "session/wizard_session.h"
#include "umockdev_restart.h"

namespace {

// The programs' folder of the build, where the image store lies.
const ScopedProgramDirectory kBuildPrograms(KPX_IMAGE_STORE_DIR);

// Totals over the CountingEndpoints, added to by whichever thread makes the transfer. Relaxed
// order is enough: RunJob zeroes them before it starts the job and reads them after joining the
// job's thread.
std::atomic<uint64_t> gTransfers{0};
std::atomic<uint64_t> gRequests{0};
std::atomic<uint64_t> gBytes{0};
std::atomic<uint64_t> gTransferNs{0};

// Counts the transfers of whatever bus is below.
class CountingEndpoint final : public UsbEndpoint {
public:
    explicit CountingEndpoint(UsbEndpoint& inner) : inner_(inner) {}
    uint8_t Address() const override { return inner_.Address(); }
    uint32_t TimeOutMs() const override { return inner_.TimeOutMs(); }
    void SetTimeOutMs(uint32_t ms) override { inner_.SetTimeOutMs(ms); }
    // Passes the transfer on unchanged and books it whatever its outcome, so a failed or timed-out
    // one still adds its time and counts as a transfer.
    UsbTransferResult Transfer(std::span<uint8_t> buffer) override {
        const auto start = std::chrono::steady_clock::now();
        const UsbTransferResult result = inner_.Transfer(buffer);
        gTransferNs.fetch_add(
            static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()),
            std::memory_order_relaxed);
        gTransfers.fetch_add(1, std::memory_order_relaxed);
        // Bit 7 of a USB endpoint address is the direction, set for IN. A transfer on 0x02 counts
        // here as a request; the reply on 0x81 does not, so the two make one exchange.
        if (!(inner_.Address() & 0x80)) gRequests.fetch_add(1, std::memory_order_relaxed);
        // The length the transfer reports, not the size of the buffer: a short reply counts for
        // what it brought.
        gBytes.fetch_add(result.length, std::memory_order_relaxed);
        return result;
    }

private:
    UsbEndpoint& inner_;
};

// Forwards each call to the device it owns, except that the endpoints it hands out are wrapped, so
// that transfers made through them are counted.
class CountingDevice final : public UsbDevice {
public:
    explicit CountingDevice(std::unique_ptr<UsbDevice> inner) : inner_(std::move(inner)) {}
    int DeviceCount() override { return inner_->DeviceCount(); }
    bool Open(int index) override { return inner_->Open(index); }
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    std::string FriendlyName() const override { return inner_->FriendlyName(); }
    std::u16string SerialNumber() const override { return inner_->SerialNumber(); }
    bool DeviceDescriptor(uint8_t (&descriptor)[18]) const override { return inner_->DeviceDescriptor(descriptor); }
    int EndpointCount() const override { return inner_->EndpointCount(); }
    UsbEndpoint* Endpoint(int index) override { return Wrap(inner_->Endpoint(index)); }
    UsbEndpoint* BulkInEndpoint() override { return Wrap(inner_->BulkInEndpoint()); }
    UsbEndpoint* BulkOutEndpoint() override { return Wrap(inner_->BulkOutEndpoint()); }
    bool CyclePort() override { return inner_->CyclePort(); }

private:
    // Gives back the same wrapper for the same inner endpoint, so one reached by index and again
    // through BulkInEndpoint is a single object to the caller. A missing endpoint stays null
    // instead of becoming a wrapper around nothing.
    UsbEndpoint* Wrap(UsbEndpoint* endpoint) {
        if (!endpoint) return nullptr;
        auto& wrapper = wrappers_[endpoint];
        if (!wrapper) wrapper = std::make_unique<CountingEndpoint>(*endpoint);
        return wrapper.get();
    }
    std::unique_ptr<UsbDevice> inner_;
    // Declared after inner_ and so destroyed before it: the wrappers hold references to endpoints
    // that the inner device handed out.
    std::map<UsbEndpoint*, std::unique_ptr<CountingEndpoint>> wrappers_;
};

// Devices created through this bus come wrapped; everything else goes straight to the bus below,
// which is only referred to and must outlive this object.
class CountingBus final : public UsbBus {
public:
    explicit CountingBus(UsbBus& inner) : inner_(inner) {}
    std::unique_ptr<UsbDevice> CreateDevice(const char* guid) override {
        return std::make_unique<CountingDevice>(inner_.CreateDevice(guid));
    }
    bool InterfacePaths(const char* guid, std::vector<std::string>& paths) override {
        return inner_.InterfacePaths(guid, paths);
    }
    bool RequestDeviceName(const std::string& path, char (&name)[kpx::usb::kDeviceNameBufferSize]) override {
        return inner_.RequestDeviceName(path, name);
    }
    std::string Description() const override { return inner_.Description(); }
    bool IsSimulated() const override { return inner_.IsSimulated(); }

private:
    UsbBus& inner_;
};

// OK to every instruction, Yes to "not ready, retry?"; the emulated bus
// catches up with the instrument first.
class BenchOperator final : public Prompter {
public:
    explicit BenchOperator(EmulatedUsbBus* emulated) : emulated_(emulated) {}
    PromptAnswer Ask(const Prompt& prompt) override {
        if (emulated_) emulated_->Sync();
        return prompt.buttons == PromptButtons::YesNo ? PromptAnswer::Yes : PromptAnswer::Ok;
    }

private:
    EmulatedUsbBus* emulated_;
};

// Serial number and model must match those RunJob opens, or the run ends before the job.
SimInstrumentConfig Kpx630() {
    SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
    config.timing = SimTiming::ZeroLatency();
    return config;
}

// The wizard's road and the job, every module the plan offers. False with
// the reason on stderr.
bool RunJob(UsbBus& bus, EmulatedUsbBus* emulated, const char* name) {
    // With "both", two runs share the process: the second must not start from the session, images
    // or transaction number the first one left.
    ResetSession();
    ResetImageTable();
    SetTransactionNumberForTest(0);
    CountingBus counting(bus);
    // Installed before the device is opened, since only devices created through the counting bus
    // are counted.
    ScopedProcessUsbBus useBus(counting);
    BenchOperator atTheBench(emulated);
    ScopedPrompter useOperator(atTheBench);
    PlainTextPane loading;
    if (!LoadImages(loading, "") || !OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"})) {
        std::fprintf(stderr, "%s: the instrument did not open\n", name);
        return false;
    }
    PlainCheckList modules;
    BuildModulePlan(Session(), modules);
    std::string planned;
    for (int row = 0; row < modules.RowCount(); ++row) {
        modules.SetChecked(row, true);
        planned += (row ? "," : "") + modules.RowText(row, 0);
    }
    PlainRoleTree roles;
    FillRoleTree(roles);

    // Opening the device already went through the counting bus; zeroing here leaves the job's own
    // transfers in the figures.
    gTransfers = 0;
    gRequests = 0;
    gBytes = 0;
    gTransferNs = 0;
    RecordingJobFrontEnd frontEnd;
    Session().progressPage = &frontEnd;
    const auto start = std::chrono::steady_clock::now();
    if (!StartJob(Session())) {
        std::fprintf(stderr, "%s: the job did not start\n", name);
        return false;
    }
    frontEnd.WaitForEnd();
    // The front end has seen the end of the job, but its thread may still be running; after the
    // join the counters and jobError no longer change.
    Session().jobThread->join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = Session().jobError.empty();
    const double exchanges = static_cast<double>(gRequests.load());
    const double inTransfers = static_cast<double>(gTransferNs.load()) / 1e9;
    std::printf("%s: modules %s, %s\n", name, planned.c_str(), ok ? "SUCCESS" : "FAILURE");
    std::printf("  %.0f exchanges (%llu transfers, %.1f MB moved)\n", exchanges,
                static_cast<unsigned long long>(gTransfers.load()), static_cast<double>(gBytes.load()) / 1e6);
    std::printf("  wall time %.2f s: %.0f exchanges/s\n", seconds, exchanges / seconds);
    // Example: 10,000 exchanges with 2 s spent inside transfers print 5000 exchanges/s and 200.0
    // us per exchange. The rate above divides the same count by the wall time, which includes the
    // job's waits.
    std::printf("  inside transfers %.2f s: %.0f exchanges/s, %.1f us per exchange\n", inTransfers,
                exchanges / inTransfers, inTransfers * 1e6 / exchanges);
    if (!ok) std::fprintf(stderr, "%s: %s\n", name, Session().jobError.c_str());
    // frontEnd ends with this call, so its address is taken out of the session first.
    Session().progressPage = nullptr;
    ResetSession();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (!RestartUnderUmockdev(argv)) return 1;
    const std::string which = argc > 1 ? argv[1] : "both";
    bool ok = true;
    if (which == "simulated" || which == "both") {
        SimulatedUsbBus simulated;
        simulated.AddInstrument(Kpx630());
        ok = RunJob(simulated, nullptr, "simulated bus") && ok;
    }
    if (which == "libusb" || which == "both") {
        EmulatedUsbBus emulated;
        emulated.Plug(Kpx630());
        // Constructed after the instrument is plugged in and destroyed before the emulated bus, so
        // the backend has the emulation under it for its whole life.
        LibusbUsbBus libusb;
        // RunJob stands to the left of &&, so this bus is measured even when the simulated run
        // failed, and the earlier failure still decides the exit code.
        ok = RunJob(libusb, &emulated, "libusb on umockdev") && ok;
    }
    return ok ? 0 : 1;
}
