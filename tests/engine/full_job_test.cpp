// Whole jobs against the simulated instrument: the plan, the job with its
// power cycles, how every module was programmed, and what the device
// reports afterwards.

#include <algorithm>

#include "base/wire_protocol.h"
#include "engine_sim_fixture.h"
#include "firmware/image_table.h"
#include "session/wizard_session.h"
#include "sim/sim_firmware.h"

using namespace kpx;

namespace {

struct FullJobCase {
    const char* model;
    std::vector<std::string> planned;   // modules of the plan, in order, all checked
    std::vector<uint8_t> destinations;  // the operations of the job, in order
    uint32_t reboots;                   // power cycles
    const char* reportAfter;            // the completion report, "" for series 6 (checked per module)
};

class FullJobTest : public EngineSimTest {};

TEST_F(FullJobTest, EveryModelFamilyUpdatesFully) {
    const FullJobCase cases[] = {
        {"KPX-630",
         {"UX", "UF", "BF", "MC"},
         {isp::kDestUx, isp::kDestUf, isp::kDestFpga, isp::kDestFpga, isp::kDestFpga, isp::kDestFpga},
         3,
         ""},
        {"KPX-655",
         {"UX", "UF", "BF", "PD", "MC"},
         {isp::kDestUx, isp::kDestUf, isp::kDestFpga, isp::kDestFpga, isp::kDestPd, isp::kDestFpga, isp::kDestFpga},
         3,
         ""},
        {"KPX-738", {"PX", "Main"}, {isp::kDestPx, isp::kDestHeader}, 1, ""},
        {"KPX-710", {"Main"}, {isp::kDestHeader}, 1, ""},
        {"KPX-736", {"Main"}, {isp::kDestHeader}, 1, ""},
    };
    for (const FullJobCase& c : cases) {
        SCOPED_TRACE(c.model);
        ResetSession();
        frontEnd.reporter.Clear();
        const SimInstrumentConfig config = Instrument(c.model, std::string("FULL") + (c.model + 4));
        SimInstrument& kpx = Add(config);
        ASSERT_TRUE(LoadAndOpen(config));
        const std::vector<ModulePlanRow> plan = Plan();
        std::vector<std::string> planned;
        for (const ModulePlanRow& row : plan) {
            planned.push_back(row.module);
            EXPECT_TRUE(row.checked) << row.module;
        }
        EXPECT_EQ(planned, c.planned);
        ChooseDefaultRoles();
        ASSERT_TRUE(RunJob());
        EXPECT_EQ(Session().jobError, "");
        EXPECT_EQ(kpx.RebootCount(), c.reboots);

        const std::vector<SimOperationRecord> ops = kpx.Operations();
        std::vector<uint8_t> destinations;
        for (const SimOperationRecord& op : ops) {
            destinations.push_back(op.destination);
            EXPECT_TRUE(op.completed);
            EXPECT_LE(op.largestFifoWrite, 512u);
            EXPECT_GE(op.echoReadUs, 500'000);
        }
        EXPECT_EQ(destinations, c.destinations);

        const std::string log = frontEnd.reporter.Log();
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::count(log.begin(), log.end(), '\r'))
            << "every line ends in \\r\\n";
        EXPECT_NE(log.find("Completed in "), std::string::npos);
        EXPECT_EQ(frontEnd.reporter.Texts(JobEventKind::Message).size(), c.reboots) << "only the power-cycle boxes";

        // The job's own account agrees: every module it wrote reads as its
        // new image, in the form the plan showed it.
        AccountInstalledVersions(Session(), ReadInstalledConfiguration(Session()), Session().jobOutcome);
        for (const ModuleOutcome& module : Session().jobOutcome.modules) {
            EXPECT_TRUE(module.current) << module.module << " reads " << module.after << ", planned " << module.planned;
            EXPECT_EQ(module.after, module.planned) << module.module;
        }
        EXPECT_EQ(Session().jobOutcome.result, JobResult::Success);

        bool reportOk = false;
        const std::string report = Report(&reportOk);
        EXPECT_TRUE(reportOk) << report;
        // Every programmed module now reads as up to date; series 7/8
        // report their installed header against the header file.
        const std::vector<ModulePlanRow> after = Plan();
        for (const ModulePlanRow& row : after) {
            if (row.module == "Main") continue;  // always offered
            EXPECT_EQ(row.comment, "No update needed") << row.module << " " << row.existing;
            // PX follows the check mark of "Main", which is always offered.
            const bool followsMain = row.module == "PX" && Row(after, "Main") != nullptr;
            EXPECT_EQ(row.checked, followsMain) << row.module;
            EXPECT_NE(report.find(row.slot->name + std::string(" ")), std::string::npos);
        }
        EXPECT_EQ(report.find("To be updated"), std::string::npos);
    }
}

TEST_F(FullJobTest, Kpx630JobProgramsFpgaImagesBodyFirstThenHeaderOnTheirBody) {
    const SimInstrumentConfig config = Instrument("KPX-630");
    SimInstrument& kpx = Add(config);
    ASSERT_TRUE(LoadAndOpen(config));
    Plan();
    ChooseDefaultRoles();
    ASSERT_TRUE(RunJob());
    const std::vector<SimOperationRecord> ops = kpx.Operations();
    ASSERT_EQ(ops.size(), 6u);
    const uint32_t bfAddress = 0u - config.installed.fpgaBase;
    const ImageSlot& bf = Session().images[2];
    // BF body: at -FPGA_BASE, first 64 KiB blank; header: 64 KiB at address 0, landing on the body.
    EXPECT_EQ(ops[2].address, bfAddress);
    EXPECT_EQ(ops[2].size, (bf.size + 3) / 4 * 4);
    EXPECT_EQ(ops[2].leadingOnes, 65536u);
    EXPECT_EQ(ops[3].address, 0u);
    EXPECT_EQ(ops[3].size, 65536u);
    EXPECT_EQ(ops[3].target, bfAddress);
    // MC: the package built from the roles, body then header at 0.
    EXPECT_EQ(ops[4].address, 0u);
    EXPECT_EQ(ops[4].leadingOnes, 65536u);
    EXPECT_EQ(ops[5].address, 0u);
    EXPECT_EQ(ops[5].size, 65536u);
    EXPECT_LT(ops[5].leadingOnes, 4u) << "the header itself, not blank";
    EXPECT_EQ(kpx.InstalledRoles(), (std::vector<uint32_t>{4, 11, 5, 8}));
    // Each header area counts once: what was sent is the job total plus
    // the padding of each image to whole words.
    EXPECT_GE(Session().bytesWritten, Session().jobTotalBytes);
    EXPECT_LT(Session().bytesWritten - Session().jobTotalBytes, 16);
    const std::vector<JobEvent> positions = frontEnd.reporter.Of(JobEventKind::Position);
    EXPECT_EQ(positions.back().first, Session().jobTotalBytes / Session().progressDivisor);
    EXPECT_EQ(Session().mcSlot->data, nullptr) << "the built package is released";
}

// The job runs on the session it is given: the process-wide one stays as it
// started, and what a front end needs comes to it as values (module starts
// and ends, the byte counts, the ids of the boxes).
TEST_F(FullJobTest, AWholeJobOnASessionOfItsOwnLeavesTheProcessWideOneAlone) {
    const SimInstrumentConfig config = Instrument("KPX-630");
    Add(config);
    ASSERT_TRUE(LoadAndOpen(config));
    Plan();
    ChooseDefaultRoles();
    ASSERT_TRUE(RunJob());
    EXPECT_EQ(Session().jobError, "");

    const WizardSession& processWide = ::Session();
    EXPECT_NE(&processWide, &Session());
    EXPECT_EQ(processWide.DeviceLabel(), "");
    EXPECT_FALSE(processWide.channel.device);
    EXPECT_FALSE(processWide.channel.deviceLock);
    EXPECT_FALSE(processWide.jobThread);
    EXPECT_EQ(processWide.moduleList, nullptr);
    EXPECT_EQ(processWide.rolesTree, nullptr);
    EXPECT_EQ(processWide.mcSlot, nullptr);
    EXPECT_EQ(processWide.bytesWritten, 0);
    EXPECT_EQ(processWide.jobTotalBytes, 0);
    for (const ImageSlot& row : ImageTable()) EXPECT_EQ(row.data, nullptr) << row.name << " in the process-wide table";

    std::vector<std::string> started;
    std::vector<std::string> ended;
    for (const JobEvent& event : frontEnd.reporter.Events()) {
        if (event.kind == JobEventKind::ModuleStart) started.push_back(event.text);
        if (event.kind == JobEventKind::ModuleEnd && event.first == 1) ended.push_back(event.text);
    }
    EXPECT_EQ(started, (std::vector<std::string>{"UX", "UF", "BF", "MC"}));
    EXPECT_EQ(ended, started) << "each written whole";
    EXPECT_EQ(frontEnd.reporter.BytesWritten(), Session().bytesWritten);
    EXPECT_EQ(frontEnd.reporter.TotalBytes(), Session().jobTotalBytes);
    const std::vector<JobEvent> boxes = frontEnd.reporter.Of(JobEventKind::Message);
    ASSERT_EQ(boxes.size(), 3u);
    for (const JobEvent& box : boxes) EXPECT_EQ(box.id, PromptId::PowerCycle);
    ASSERT_EQ(prompter.asked.size(), 3u);
    for (const Prompt& prompt : prompter.asked) EXPECT_EQ(prompt.id, PromptId::PowerCycle);
}

}  // namespace
