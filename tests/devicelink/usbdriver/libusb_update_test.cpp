// A whole KPX-630 update job over the libusb backend: the instrument on the
// umockdev bus, the job on its own thread as the wizard runs it, three
// power cycles in which the instrument leaves the bus and comes back at a
// new address. Small stand-in images keep every step of the job while the
// emulation's millisecond per exchange stays affordable: the BF bitstream
// is just over the 64 KiB header area, so it is still written body first.

#include <gmock/gmock.h>

#include <filesystem>
#include <memory>

#include "base/clock.h"
#include "devicelink/instrument.h"
#include "base/plain_text_pane.h"
#include "base/prompter.h"
#include "base/wire_protocol.h"
#include "devicelink/cypress_report.h"
#include "devicelink/device_label.h"
#include "devicelink/transaction_number.h"
#include "devicelink/usbdriver/libusb_usb_bus.h"
#include "emulated_usb_bus.h"
#include "engine/module_plan.h"
#include "engine/recording_job_reporter.h"
#include "engine/update_job.h"
#include "firmware/plain_check_list.h"
#include "firmware/plain_role_tree.h"
#include "firmware/program_resources.h"
#include "firmware_fixture.h"
#include "session/session_device.h"
#include "session/session_images.h"
#include "session/wizard_session.h"

using namespace kpx;
using ::testing::ElementsAre;

namespace {

// The operator at the bench: OK to the power-cycle instructions, Yes to
// "not ready, retry?" a few times. Before answering, the bus catches up
// with the instrument, as the kernel would have seen it leave and return
// while the box was up.
class OperatorAtTheBench final : public Prompter {
public:
    explicit OperatorAtTheBench(EmulatedUsbBus& bus) : bus_(bus) {}

    PromptAnswer Ask(const Prompt& prompt) override {
        bus_.Sync();
        asked.push_back(prompt.text);
        if (prompt.buttons != PromptButtons::YesNo) return PromptAnswer::Ok;
        return ++retries_ <= kRetries ? PromptAnswer::Yes : PromptAnswer::No;
    }

    std::vector<std::string> asked;

private:
    static constexpr int kRetries = 3;
    EmulatedUsbBus& bus_;
    int retries_ = 0;
};

constexpr size_t kBitstreamBytes = 65536 + 4096;

class LibusbUpdateTest : public FirmwareTest {
protected:
    LibusbUpdateTest()
        : mc_(MakePackage({{4, 0x100}, {11, 0x100}, {5, 0x100}, {8, 0x100}, {7, 0x100}, {9, 0x100}}, 0x000207)),
          bf_(MakeBitstream(0xFF113543, kBitstreamBytes)),
          table_(StandInResources(bf_, mc_)),
          resources_(table_),
          useClock_(clock),
          operator_(emulated),
          useOperator_(operator_) {
        SetTransactionNumberForTest(0);
        ResetBoundDeviceForTest();
        char pattern[] = "/tmp/kpx-libusbjob-XXXXXX";
        runtimeDir_ = mkdtemp(pattern);
        setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    }
    ~LibusbUpdateTest() override {
        // The session's device object goes before the bus it came from.
        ResetSession();
        SetProcessUsbBus(nullptr);
        libusbBus.reset();
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir_, ignored);
    }

    // libusb starts once the instrument is on the emulated bus.
    void StartLibusb() {
        libusbBus = std::make_unique<LibusbUsbBus>();
        SetProcessUsbBus(libusbBus.get());
    }

    VirtualClock clock{1'000'000'000};
    EmulatedUsbBus emulated;
    std::unique_ptr<LibusbUsbBus> libusbBus;
    PlainCheckList modules;
    PlainRoleTree roles;
    RecordingJobFrontEnd frontEnd;

private:
    const Bytes mc_;
    const Bytes bf_;
    const std::vector<ProgramResource> table_;
    ScopedProgramResources resources_;
    ScopedProcessClock useClock_;
    OperatorAtTheBench operator_;
    ScopedPrompter useOperator_;
    std::string runtimeDir_;

protected:
    const std::vector<std::string>& Asked() const { return operator_.asked; }
};

TEST_F(LibusbUpdateTest, Kpx630JobWithItsPowerCyclesRunsOverLibusb) {
    SimInstrumentConfig config = DefaultInstrumentConfig("KPX-630", "A1B2C3D4");
    config.timing = SimTiming::ZeroLatency();
    config.timing.rebootUs = 1'500'000;
    SimInstrument& kpx = emulated.Plug(config);
    const std::string firstNode = emulated.DeviceNode(1);
    StartLibusb();

    // The operation page, the device list, the modules and roles pages.
    PlainTextPane loading;
    ASSERT_TRUE(LoadImages(loading, "")) << loading.Text();
    ASSERT_TRUE(OpenSelectedDevice({.serial = "A1B2C3D4", .model = "KPX-630"}));
    const std::vector<ModulePlanRow> plan = BuildModulePlan(Session(), modules);
    std::vector<std::string> planned;
    for (int row = 0; row < modules.RowCount(); ++row) {
        modules.SetChecked(row, true);
        planned.push_back(modules.RowText(row, 0));
    }
    ASSERT_THAT(planned, ElementsAre("UX", "UF", "BF", "MC"));
    FillRoleTree(roles);

    // The review page's Next: the job on its own thread.
    Session().progressPage = &frontEnd;
    ASSERT_TRUE(StartJob(Session()));
    frontEnd.WaitForEnd();
    Session().jobThread->join();

    EXPECT_EQ(Session().jobError, "") << frontEnd.reporter.Log();
    std::vector<uint8_t> destinations;
    for (const SimOperationRecord& op : kpx.Operations()) {
        destinations.push_back(op.destination);
        EXPECT_TRUE(op.completed);
    }
    EXPECT_THAT(destinations, ElementsAre(isp::kDestUx, isp::kDestUf, isp::kDestFpga, isp::kDestFpga, isp::kDestFpga,
                                          isp::kDestFpga));
    // Each power cycle: the port-cycle request through libusb, the
    // instrument off the bus and back at a new address.
    EXPECT_EQ(kpx.RebootCount(), 3u);
    EXPECT_EQ(emulated.Log(1).resets, 3);
    EXPECT_NE(emulated.DeviceNode(1), firstNode);
    const std::string log = frontEnd.reporter.Log();
    size_t closed = 0;
    for (size_t at = log.find("Closed the device..."); at != std::string::npos;
         at = log.find("Closed the device...", at + 1))
        ++closed;
    EXPECT_EQ(closed, 3u);
    EXPECT_EQ(frontEnd.reporter.Texts(JobEventKind::Message).size(), 3u);
    EXPECT_THAT(Asked(), ::testing::Each(::testing::AnyOf(kPowerCycleInstructions, kNotReadyQuestion)));
    EXPECT_NE(log.find("Completed in "), std::string::npos);

    // The completion page opens the instrument again and reads it.
    ASSERT_TRUE(OpenSelectedDevice(Session().ChosenInstrument()));
    PlainTextPane report;
    EXPECT_TRUE(ReportInstalledConfiguration(Session(), report)) << report.Text();
    EXPECT_EQ(kpx.InstalledRoles(), (std::vector<uint32_t>{4, 11, 5, 8}));
}

}  // namespace
