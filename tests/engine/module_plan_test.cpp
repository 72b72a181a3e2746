// The update plan and the installed report, read from the simulated
// instrument.

#include "devicelink/endpoint_pair.h"
#include "engine_sim_fixture.h"
#include "firmware/image_table.h"
#include "session/wizard_session.h"

namespace {

class ModulePlanTest : public EngineSimTest {};

struct PlanCase {
    const char* name;
    const char* model;
    // Changes the fixture's default installed versions before the instrument is added. A plain
    // function pointer, so the lambdas in the table cannot capture anything.
    void (*installed)(SimInstalled&);
    const char* module;
    const char* existing;
    const char* comment;
    bool checked;
};

// Versions are packed one byte to a part: 0x020300 reads as 2.3.0. A module is offered when the
// installed version is lower than the new one, but an engineering build is offered although its
// 251.0.0 is the higher number. An empty lambda tests the defaults, such as 1.1.2/1.4.2 for BF.
TEST_F(ModulePlanTest, RowsCompareInstalledWithEmbeddedVersions) {
    const PlanCase cases[] = {
        {"equal", "KPX-630", [](SimInstalled& in) { in.ux = 0x020300; }, "UX", "2.3.0", "No update needed", false},
        {"smaller", "KPX-630", [](SimInstalled& in) { in.ux = 0x020200; }, "UX", "2.2.0", "To be updated", true},
        {"larger", "KPX-630", [](SimInstalled& in) { in.ux = 0x030000; }, "UX", "3.0.0", "No update needed", false},
        {"BF from registers 3 and 2", "KPX-630", [](SimInstalled&) {}, "BF", "1.1.2/1.4.2", "To be updated", true},
        {"BF second version behind", "KPX-630", [](SimInstalled& in) { in.fpga = 0x010103; }, "BF", "1.1.3/1.4.2",
         "To be updated", true},
        {"BF up to date", "KPX-630",
         [](SimInstalled& in) {
             // Both halves have to be current: 0x010103 is 1.1.3 and 0x010403 is 1.4.3. The case
             // before this one raises only the first half and is still offered the update.
             in.fpga = 0x010103;
             in.fpgaSecond = 0x010403;
         },
         "BF", "1.1.3/1.4.3", "No update needed", false},
        {"engineering build", "KPX-630", [](SimInstalled& in) { in.packageVersion = 0xFB0000; }, "MC",
         "engineering FW 251.0.0", "To be updated", true},
        {"package newer", "KPX-630", [](SimInstalled& in) { in.packageVersion = 0x156A; }, "MC", "0.21.106",
         "No update needed", false},
        {"no package", "KPX-630", [](SimInstalled& in) { in.packageInstalled = false; }, "MC", "0.0.0", "To be updated",
         true},
        {"PD listed on a PD model", "KPX-655", [](SimInstalled&) {}, "PD", "0.0.14", "To be updated", true},
        {"DP group below the HDMI minimum keeps Main", "KPX-710", [](SimInstalled& in) { in.fpga = 0x000204; }, "Main",
         "0.2.4/1.9.34", "Can be updated", true},
        {"HDMI group at the minimum", "KPX-736", [](SimInstalled&) {}, "Main", "0.2.5/1.9.34", "Can be updated", true},
    };
    int serial = 0;
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts from an empty session and uses a serial of its own, so that no plan or
        // device of the round before can satisfy the checks.
        ResetSession();
        SimInstrumentConfig config = Instrument(c.model, "PLAN000" + std::to_string(serial++));
        // Has to come before Add, which is handed the finished configuration.
        c.installed(config.installed);
        Add(config);
        ASSERT_TRUE(LoadAndOpen(config));
        const std::vector<ModulePlanRow> rows = Plan();
        const ModulePlanRow* row = Row(rows, c.module);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->existing, c.existing);
        EXPECT_EQ(row->comment, c.comment);
        EXPECT_EQ(row->checked, c.checked);
        // The list shows the same row.
        const int index = static_cast<int>(row - rows.data());
        EXPECT_EQ(modules.RowText(index, 2), c.existing);
        EXPECT_EQ(modules.IsChecked(index), c.checked);
        // The session points at the fixture's own list and does not hold a copy of it.
        EXPECT_EQ(Session().moduleList, &modules);
    }
}

// The order counts as well as the names: PD comes before MC, and PX before Main.
TEST_F(ModulePlanTest, ListedModulesPerModelAndTheirNewTexts) {
    const struct {
        const char* model;
        std::vector<std::string> modules;
    } cases[] = {
        {"KPX-630", {"UX", "UF", "BF", "MC"}},
        {"KPX-655", {"UX", "UF", "BF", "PD", "MC"}},
        {"KPX-738", {"PX", "Main"}},
        {"KPX-810", {"Main"}},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ResetSession();
        const SimInstrumentConfig config = Instrument(c.model, "LIST000" + std::to_string(serial++));
        Add(config);
        ASSERT_TRUE(LoadAndOpen(config));
        std::vector<std::string> listed;
        for (const ModulePlanRow& row : Plan()) {
            listed.push_back(row.module);
            if (row.module == "UX") {
                EXPECT_EQ(row.newText, "2.3.0");
            }
            if (row.module == "Main") {
                // The expected text is read from the header file itself, so the test does not
                // depend on the version in that file. The DP file fits here because both models
                // with a Main row, KPX-738 and KPX-810, belong to that group.
                EXPECT_EQ(row.newText, HeaderFileVersionText("a10_dptrx_hdr.rbf"));
            }
        }
        EXPECT_EQ(listed, c.modules);
    }
}

// 0x000204 is 0.2.4, one step below the 0.2.5 at which a KPX-736 is still offered Main. The
// minimum removes the row altogether, where a KPX-710 of the DP group with the same 0.2.4 keeps
// it.
TEST_F(ModulePlanTest, HdmiGroupBelowTheMinimumHasNoMainRow) {
    SimInstrumentConfig config = Instrument("KPX-736");
    config.installed.fpga = 0x000204;
    Add(config);
    ASSERT_TRUE(LoadAndOpen(config));
    EXPECT_TRUE(Plan().empty());
    EXPECT_EQ(modules.RowCount(), 0);
}

// PX needs no update here and would be left unchecked by its own version, yet it is checked
// because Main is. The comment still tells the state of PX alone, so comment and check mark may
// disagree.
TEST_F(ModulePlanTest, Kpx738PxFollowsTheMainCheckMark) {
    SimInstrumentConfig config = Instrument("KPX-738");
    config.installed.px = 0x000002;  // up to date by itself
    Add(config);
    ASSERT_TRUE(LoadAndOpen(config));
    const std::vector<ModulePlanRow> rows = Plan();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].comment, "No update needed");
    EXPECT_TRUE(rows[0].checked);
    EXPECT_TRUE(rows[1].checked);
}

TEST_F(ModulePlanTest, UnreadableDeviceGivesErrorRowsLeftUnchecked) {
    const SimInstrumentConfig config = Instrument("KPX-630");
    SimInstrument& kpx = Add(config);
    ASSERT_TRUE(LoadAndOpen(config));
    // Set only after the device has been opened, since opening needs its answers. The failure
    // lasts an hour of simulated time, long enough to cover both the plan and the report below.
    kpx.FailTransfersFor(3'600'000'000);
    const std::vector<ModulePlanRow> rows = Plan();
    ASSERT_EQ(rows.size(), 4u);
    for (const ModulePlanRow& row : rows) {
        EXPECT_EQ(row.comment, "Error reading version") << row.module;
        EXPECT_FALSE(row.checked) << row.module;
    }
    // The reason stands in the column of the installed version, and it differs by module: the UX
    // read fails as a plain version read, the MC read at entering ISP mode.
    EXPECT_EQ(rows[0].existing, "Cannot read version");
    EXPECT_EQ(rows[3].existing, "The device cannot enter ISP mode. Power cycle the device.");
    bool ok = true;
    const std::string report = Report(&ok);
    EXPECT_FALSE(ok);
    // The report goes on past a module it cannot read: the line keeps the new version and gives
    // the error and its reason in the brackets, while the flag turns false.
    EXPECT_NE(report.find("UX 2.3.0 [Error reading version: Cannot read version]\r\n"), std::string::npos);
}

// A missing package is a valid reading and not an error: it counts as version 0.0.0, which is out
// of date, with failed left false. A count of zero ends the read after the first request.
TEST_F(ModulePlanTest, NoPackageIsReadWithoutAskingInfoReady) {
    SimInstrumentConfig config = Instrument("KPX-630");
    config.installed.packageInstalled = false;
    SimInstrument& kpx = Add(config);
    ASSERT_TRUE(LoadAndOpen(config));
    // Taken after the device has been opened, so that the difference below covers the version read
    // alone.
    const uint64_t before = kpx.RequestCount();
    const InstalledVersion version = ReadInstalledVersion(*Session().mcSlot, Session().channel.CommandPair());
    EXPECT_EQ(kpx.RequestCount() - before, 1u) << "INFO_COUNT only";
    EXPECT_EQ(version.text, "0.0.0");
    EXPECT_FALSE(version.upToDate);
    EXPECT_FALSE(version.failed);
}

// Each line gives the new version and then, in brackets, the installed one, or "No update needed"
// when the module is current, as UX is at 0x020300. Of the three installed roles only 4 and 5 get
// a line; 9 is left out without making the report fail.
TEST_F(ModulePlanTest, InstalledReportListsModulesAndTheRolesTheModelMayCarry) {
    SimInstrumentConfig config = Instrument("KPX-630");
    config.installed.ux = 0x020300;
    config.installed.roles = {4, 9, 5};  // 9 is a USB Type-C role: not on this model
    Add(config);
    ASSERT_TRUE(LoadAndOpen(config));
    bool ok = false;
    const std::string report = Report(&ok);
    EXPECT_TRUE(ok);
    // The BF text comes from the image table, so a new image does not break the test; substr(3)
    // drops the "BF " that SlotText puts in front, because the literal already has it.
    EXPECT_EQ(report,
              "UX 2.3.0 [No update needed]\r\n"
              "UF 1.3.4 [1.3.3]\r\n"
              "BF " +
                  std::string(SlotText(Session().images[2]).substr(3)) +
                  " [1.1.2/1.4.2]\r\n"
                  "MC 0.21.106 [0.21.105]\r\n"
                  "   DisplayPort Reference Sink (SST, HDCP 2.3) [MN1.9.71/MF1.0.21]\r\n"
                  "   HDMI Reference Sink (HDCP 2.3) [MN1.9.71/MF1.0.21]\r\n");
}

// The header line pairs the version in the group's header file with the installed one. On a
// KPX-738 the PX line follows it, the reverse of the plan's order, where PX comes first.
TEST_F(ModulePlanTest, Series78ReportIsTheHeaderLine) {
    const struct {
        const char* model;
        const char* header;
        bool pxLine;
    } cases[] = {{"KPX-736", "a10_hdtrx_hdr.rbf", false}, {"KPX-738", "a10_dptrx_hdr.rbf", true}};
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ResetSession();
        const SimInstrumentConfig config = Instrument(c.model, "REPT000" + std::to_string(serial++));
        Add(config);
        ASSERT_TRUE(LoadAndOpen(config));
        const std::string expected = HeaderFileVersionText(c.header) + " [0.2.5/1.9.34]\r\n" +
                                     (c.pxLine ? SlotText(Session().images[4]) + " [0.0.1]\r\n" : "");
        EXPECT_EQ(Report(), expected);
    }
}

}  // namespace
