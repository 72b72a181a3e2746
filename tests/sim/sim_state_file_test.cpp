// Simulated instruments that keep their flash between runs: a second "run"
// (a new bus from the same configuration) boots from what the first left.

#include <filesystem>
#include <fstream>

#include "sim/sim_firmware.h"
#include "sim/sim_state_file.h"
#include "sim_test_support.h"
#include "support/scratch_folder.h"

using namespace kpx;

namespace {

namespace fs = std::filesystem;

class SimStateFileTest : public SimFixture {
protected:
    SimInstrumentConfig Config(const std::string& model = "KPX-630", const std::string& serial = "A1B2C3D4") {
        SimInstrumentConfig config = DefaultInstrumentConfig(model, serial);
        config.timing = SimTiming::ZeroLatency();
        config.stateFile = SimStateFilePath(folder_.Path().string(), serial);
        return config;
    }

    // The next run: a bus of its own, built from the same configuration.
    SimInstrument& NextRun(SimulatedUsbBus& next, const SimInstrumentConfig& config) {
        SimInstrument& kpx = next.AddInstrument(config);
        std::string error;
        EXPECT_TRUE(next.Sim().RestoreStates(error)) << error;
        return kpx;
    }

    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.Path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    ScratchFolder folder_{"kpx-simstate-"};
};

Bytes MarkedUx(uint32_t version) {
    Bytes image = MakeMarkedImage(version);
    image.resize(181800, 0x11);
    return image;
}

}  // namespace

TEST_F(SimStateFileTest, WhatOneRunInstalledTheNextRunBootsFrom) {
    const SimInstrumentConfig config = Config();
    SimInstrument& first = Add(config);
    EXPECT_EQ(first.PeekRegister(reg::FW_VERSION), 0x020200u);
    EnterIsp();
    ASSERT_EQ(Program(isp::kDestUx, 0, MarkedUx(0x020300)) & 0x2300u, 0u);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"A1B2C3D4.kpxsim"}) << "no temporary file stays behind";

    SimulatedUsbBus next;
    SimInstrument& second = NextRun(next, config);
    EXPECT_EQ(second.PeekRegister(reg::FW_VERSION), 0x020300u);
    EXPECT_EQ(second.FlashBytes(isp::kDestUx, 0, 181800), first.FlashBytes(isp::kDestUx, 0, 181800));
    // The rest of the flash came along unchanged: the package and its roles.
    EXPECT_EQ(second.InstalledRoles(), first.InstalledRoles());
    EXPECT_EQ(second.InstalledPackageVersion(), first.InstalledPackageVersion());

    // Without a state file an instrument starts as configured.
    SimulatedUsbBus fresh;
    SimInstrumentConfig other = Config("KPX-630", "B2C3D4E5");
    EXPECT_EQ(NextRun(fresh, other).PeekRegister(reg::FW_VERSION), 0x020200u);
}

TEST_F(SimStateFileTest, AnOperationCutShortLeavesTheImageUnfinishedForTheNextRun) {
    const SimInstrumentConfig config = Config();
    Add(config);
    EnterIsp();
    const Bytes image = MarkedUx(0x020300);
    Write(reg::ISP_SIZE, static_cast<uint32_t>(image.size() + 3) & ~3u);
    Write(reg::ISP_ADDR, 0);
    Write(reg::ISP_STS, isp::kDestUx);
    clock.AdvanceMs(1000);
    ASSERT_EQ((Status() >> 8) & 3, 2u);
    // The first chunk already carries the new version's marker; the process
    // stops here, as a killed one would.
    WriteFifo(Bytes(image.begin(), image.begin() + 512));

    SimulatedUsbBus next;
    SimInstrument& second = NextRun(next, config);
    EXPECT_EQ(second.PeekRegister(reg::FW_VERSION), 0x000001u) << "the device refuses an unfinished image";
}

TEST_F(SimStateFileTest, AFileOfAnotherInstrumentOrNoStateAtAllIsRefused) {
    const SimInstrumentConfig config = Config();
    Add(config);
    EnterIsp();
    ASSERT_EQ(Program(isp::kDestUx, 0, MarkedUx(0x020300)) & 0x2300u, 0u);

    // The same file offered to another model.
    SimInstrumentConfig otherModel = Config("KPX-655");
    SimulatedUsbBus next;
    next.AddInstrument(otherModel);
    std::string error;
    EXPECT_FALSE(next.Sim().RestoreStates(error));
    EXPECT_NE(error.find("KPX-630 A1B2C3D4"), std::string::npos) << error;

    for (const std::string& garbage : {std::string("not a state file"), std::string("KPXSIMST\x01\0\0\0", 12)}) {
        std::ofstream(config.stateFile, std::ios::binary | std::ios::trunc) << garbage;
        SimulatedUsbBus damaged;
        damaged.AddInstrument(config);
        EXPECT_FALSE(damaged.Sim().RestoreStates(error));
        EXPECT_NE(error.find(config.stateFile), std::string::npos) << error;
    }
}

TEST_F(SimStateFileTest, TheFolderIsMadeWithItsParents) {
    SimInstrumentConfig config = Config();
    config.stateFile = SimStateFilePath((folder_.Path() / "not" / "yet" / "there").string(), "A1B2C3D4");
    Add(config);
    EnterIsp();
    ASSERT_EQ(Program(isp::kDestUx, 0, MarkedUx(0x020300)) & 0x2300u, 0u);
    EXPECT_TRUE(fs::is_regular_file(config.stateFile));
}

// An instrument that cannot keep its state runs on, but says so: once, not
// at every operation, and not at all once saving works again.
TEST_F(SimStateFileTest, AStateFileThatCannotBeSavedIsSaid) {
    std::ofstream(folder_.Path() / "plain") << "a file where the folder should be";
    SimInstrumentConfig config = Config();
    config.stateFile = SimStateFilePath((folder_.Path() / "plain" / "state").string(), "A1B2C3D4");
    Add(config);
    EnterIsp();
    testing::internal::CaptureStderr();
    EXPECT_EQ(Program(isp::kDestUx, 0, MarkedUx(0x020300)) & 0x2300u, 0u);
    EXPECT_EQ(Program(isp::kDestUx, 0, MarkedUx(0x020301)) & 0x2300u, 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "simulated KPX-630 A1B2C3D4: cannot write " + config.stateFile + ": Not a directory\n");

    fs::remove(folder_.Path() / "plain");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Program(isp::kDestUx, 0, MarkedUx(0x020302)) & 0x2300u, 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_regular_file(config.stateFile));
}

TEST(SimStateFilePath, SerialsNeverNameAnotherFolder) {
    EXPECT_EQ(SimStateFilePath("/s", "A1B2C3D4"), "/s/A1B2C3D4.kpxsim");
    EXPECT_EQ(SimStateFilePath("/s", "../../x1"), "/s/%2E%2E%2F%2E%2E%2Fx1.kpxsim");
    EXPECT_EQ(SimStateFilePath("/s", "A.B/C:D_"), "/s/A%2EB%2FC%3AD_.kpxsim");
}
