// KPX_SIMULATOR settings: inline lists, TOML profiles, their errors, and
// every profile shipped with the program.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "sim/sim_profile.h"

using namespace kpx;

namespace {

// Blanks around an item are dropped, a serial may be left out, and the model alone decides which
// roles and versions are installed.
TEST(SimProfileTest, InlineListNamesModelsAndSerials) {
    SimProfile profile;
    std::string error;
    ASSERT_TRUE(LoadSimulatorSetting("KPX-630@A1B2C3D4, KPX-655 ,KPX-736", profile, error)) << error;
    ASSERT_EQ(profile.instruments.size(), 3u);
    EXPECT_EQ(profile.instruments[0].model, "KPX-630");
    EXPECT_EQ(profile.instruments[0].serial, "A1B2C3D4");
    EXPECT_EQ(profile.instruments[0].installed.roles, (std::vector<uint32_t>{4, 11, 5, 8}));
    EXPECT_EQ(profile.instruments[1].model, "KPX-655");
    // The made-up serial carries the position in the list, so the second item gets number 2
    // although the first one has a serial of its own.
    EXPECT_EQ(profile.instruments[1].serial, "SIM00002");
    EXPECT_EQ(profile.instruments[1].installed.roles, (std::vector<uint32_t>{9, 10}));
    EXPECT_EQ(profile.instruments[2].installed.fpga, 0x000205u);
    EXPECT_EQ(profile.instruments[2].installed.fpgaSecond, 0x010922u);
    // One hub port each, in bus order.
    EXPECT_EQ(profile.instruments[0].port, "1-1");
    EXPECT_EQ(profile.instruments[2].port, "1-3");
    EXPECT_FALSE(profile.instruments[0].rebootOnPowerCycleOnly);
    EXPECT_FALSE(profile.virtualTime);
}

// Both keys belong to one instrument and leave the next one at its defaults. The default port
// follows the position in the file, so the second instrument gets 1-2 even though the first was
// moved elsewhere.
TEST(SimProfileTest, APortAndPowerCycleOnlyRebootsAreInstrumentKeys) {
    SimProfile profile;
    std::string error;
    ASSERT_TRUE(ParseSimProfileText(
        "[[instrument]]\nmodel = \"KPX-630\"\nport = \"3-10.2.4\"\nreboot_on_power_cycle_only = true\n"
        "[[instrument]]\nmodel = \"KPX-655\"\n",
        "test.toml", profile, error))
        << error;
    ASSERT_EQ(profile.instruments.size(), 2u);
    EXPECT_EQ(profile.instruments[0].port, "3-10.2.4");
    EXPECT_TRUE(profile.instruments[0].rebootOnPowerCycleOnly);
    EXPECT_EQ(profile.instruments[1].port, "1-2");
    EXPECT_FALSE(profile.instruments[1].rebootOnPowerCycleOnly);
}

// Items are counted from 1 and an empty item counts too, so the gap in the first case is item 2.
// The messages are compared in full, which makes their wording part of the check.
TEST(SimProfileTest, BadInlineListsAreRefused) {
    const struct {
        const char* value;
        const char* error;
    } cases[] = {
        {"KPX-630,,KPX-655", "KPX_SIMULATOR: item 2 \"\": expected MODEL or MODEL@SERIAL"},
        {"KPX 630", "KPX_SIMULATOR: item 1 \"KPX 630\": expected MODEL or MODEL@SERIAL"},
        {"KPX-630@",
         "KPX_SIMULATOR: item 1: the serial must be 8 printable characters without lower-case letters, blanks, #, \\, "
         ", or @"},
        {"KPX-630@A#B12345",
         "KPX_SIMULATOR: item 1: the serial must be 8 printable characters without lower-case letters, blanks, #, \\, "
         ", or @"},
        // Listed under eight upper-cased characters, reopened by the whole
        // serial: none of these could be opened again after a restart.
        {"KPX-630@A1B2C3D",
         "KPX_SIMULATOR: item 1: the serial must be 8 printable characters without lower-case letters, blanks, #, \\, "
         ", or @"},
        {"KPX-630@A1B2C3D4E",
         "KPX_SIMULATOR: item 1: the serial must be 8 printable characters without lower-case letters, blanks, #, \\, "
         ", or @"},
        {"KPX-630@a1b2c3d4",
         "KPX_SIMULATOR: item 1: the serial must be 8 printable characters without lower-case letters, blanks, #, \\, "
         ", or @"},
        {"KPX-630@X1X1X1X1,KPX-655@X1X1X1X1", "KPX_SIMULATOR: item 2: serial X1X1X1X1 is used twice"},
    };
    for (const auto& c : cases) {
        SimProfile profile;
        // One placeholder instrument goes in so that the last check can tell an untouched profile
        // from one that was cleared or partly filled.
        profile.instruments.resize(1);
        std::string error;
        EXPECT_FALSE(LoadSimulatorSetting(c.value, profile, error)) << c.value;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(profile.instruments.size(), 1u) << "left untouched";
    }
}

TEST(SimProfileTest, ProfileSetsEveryField) {
    // One instrument with values that differ from the defaults where it matters, so that a key the
    // parser ignored would show up below.
    const char* text = R"(time = "virtual"
[[instrument]]
model = "KPX-630"
serial = "A1B2C3D4"
data_endpoints = false
roles = [4, 3]
[instrument.versions]
ux = "2.3.0"
uf = 0x010304
fpga = "1.1.3"
fpga_second = "1.4.3"
package = "0.21.106"
package_installed = false
fpga_base = 0x1000
[instrument.timing]
preset = "zero"
reboot_ms = 20
fifo_bytes = 8192
[instrument.faults]
fail_transfers = { after_requests = 10, for_ms = 3000 }
stale_replies = { after_requests = 2, count = "forever", address = 0x14, tns_age = 5 }
short_replies = { count = 1, bytes = 16 }
wrong_tag = { count = 2, tag = 0x0B4B4E0B }
wrong_address = { count = 1 }
fifo_over_announce = { count = 1, words = 8 }
isp_sts_write_refused = true
echo_mismatch = true
error = { at = "data", code = 5, after_bytes = 4096 }
stall_erase_at_block = 5
fifo_never_drains = true
complete_early_after_bytes = 1024
not_back_after_reboot = true
register0_zero_after_reboot_ms = 3000
)";
    SimProfile profile;
    std::string error;
    ASSERT_TRUE(ParseSimProfileText(text, "test.toml", profile, error)) << error;
    ASSERT_EQ(profile.instruments.size(), 1u);
    EXPECT_TRUE(profile.virtualTime);
    const SimInstrumentConfig& c = profile.instruments[0];
    EXPECT_FALSE(c.dataEndpoints);
    EXPECT_EQ(c.installed.roles, (std::vector<uint32_t>{4, 3}));
    // A version string packs one byte per part: "2.3.0" becomes 0x020300. An integer, as for uf,
    // is taken as it is.
    EXPECT_EQ(c.installed.ux, 0x020300u);
    EXPECT_EQ(c.installed.uf, 0x010304u);
    EXPECT_EQ(c.installed.fpga, 0x010103u);
    // "0.21.106" packs to 0x00156A, as 21 is 0x15 and 106 is 0x6A.
    EXPECT_EQ(c.installed.packageVersion, 0x156Au);
    EXPECT_FALSE(c.installed.packageInstalled);
    EXPECT_EQ(c.installed.fpgaBase, 0x1000u);
    // The preset supplies the base values, and single keys in the same table replace them:
    // transfers stay at zero while the restart takes 20 ms.
    EXPECT_EQ(c.timing.transferUs, 0u);
    // Keys ending in _ms are stored in microseconds, so 20 becomes 20'000.
    EXPECT_EQ(c.timing.rebootUs, 20'000u);
    EXPECT_EQ(c.timing.fifoBytes, 8192u);
    EXPECT_EQ(c.faults.failAfterRequests, 10u);
    EXPECT_EQ(c.faults.failForUs, 3'000'000u);
    EXPECT_EQ(c.faults.staleReplies.afterRequests, 2u);
    // "forever" turns into a reserved count. A written number may go up to 4294967294, one below
    // the largest 32-bit value.
    EXPECT_EQ(c.faults.staleReplies.count, sim::kSimForever);
    EXPECT_EQ(c.faults.staleReplies.address, 0x14);
    EXPECT_EQ(c.faults.staleTnsAge, 5u);
    EXPECT_EQ(c.faults.shortReplyBytes, 16u);
    EXPECT_EQ(c.faults.wrongTag.count, 2u);
    EXPECT_EQ(c.faults.wrongAddress.count, 1u);
    EXPECT_EQ(c.faults.overAnnounceWords, 8u);
    EXPECT_TRUE(c.faults.ispStsWriteRefused);
    EXPECT_TRUE(c.faults.echoMismatch);
    // The one `error` table fills three fields: where the error strikes, its code, and how many
    // data bytes pass before it.
    EXPECT_EQ(c.faults.errorAt, SimErrorPoint::Data);
    EXPECT_EQ(c.faults.errorCode, 5);
    EXPECT_EQ(c.faults.errorAfterBytes, 4096u);
    EXPECT_EQ(c.faults.stallEraseAtBlock, 5);
    EXPECT_TRUE(c.faults.fifoNeverDrains);
    EXPECT_EQ(c.faults.completeEarlyAfterBytes, 1024);
    EXPECT_TRUE(c.faults.notBackAfterReboot);
    EXPECT_EQ(c.faults.register0ZeroAfterRebootUs, 3'000'000u);
}

// An error starts with file, line and dotted key path, so that a user can find the entry. Each
// text holds one mistake.
TEST(SimProfileTest, BadProfileNamesFileLineAndKey) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"colour = 1\n", "test.toml:1: colour: unknown key"},
        {"time = \"fast\"\n[[instrument]]\nmodel = \"KPX-630\"\n",
         "test.toml:1: time: must be \"virtual\" or \"real\""},
        {"[[instrument]]\nmodel = \"KPX-630\"\nmodle = 1\n", "test.toml:3: modle: unknown key"},
        {"[[instrument]]\nserial = \"A1B2C3D4\"\n", "test.toml:1: model: is required"},
        {"[[instrument]]\nmodel = \"KPX-630\"\nserial = \"sim00001\"\n", "test.toml:3: serial: must be 8 printable"},
        {"[[instrument]]\nmodel = \"KPX-630\"\nserial = \"SIM000001\"\n", "test.toml:3: serial: must be 8 printable"},
        {"[[instrument]]\nmodel = 630\n", "test.toml:2: model: must be a string"},
        {"[[instrument]]\nmodel = \"KPX-630\"\nroles = [4, 16]\n", "test.toml:3: roles: role codes are integers 0..15"},
        {"[[instrument]]\nmodel = \"KPX-630\"\n[instrument.versions]\nux = \"2.x.0\"\n",
         "test.toml:4: versions.ux: must be a version \"M.m.p\" (0..255 each) or a packed integer"},
        {"[[instrument]]\nmodel = \"KPX-630\"\n[instrument.versions]\nfpga = \"1.16.0\"\n",
         "test.toml:3: versions.fpga: a series-6 FPGA version must fit the id word (major 0..3, minor and patch "
         "0..15)"},
        {"[[instrument]]\nmodel = \"KPX-630\"\n[instrument.timing]\npreset = \"fast\"\n",
         "test.toml:4: timing.preset: must be \"zero\" or \"realistic\""},
        {"[[instrument]]\nmodel = \"KPX-630\"\n[instrument.timing]\nfifo_bytes = 4097\n",
         "test.toml:4: timing.fifo_bytes: must be a multiple of 4"},
        {"[[instrument]]\nmodel = \"KPX-630\"\n[instrument.faults]\nstale = true\n",
         "test.toml:4: faults.stale: unknown key"},
        {"[[instrument]]\nmodel = \"KPX-630\"\n[instrument.faults]\nerror = { code = 3 }\n",
         "test.toml:4: faults.error.at: is required"},
        {"[[instrument]]\nmodel = \"KPX-630\"\n[instrument.faults]\nshort_replies = { count = 0 }\n",
         "test.toml:4: faults.short_replies.count: must be between 1 and 4294967294"},
        {"[[instrument]]\nmodel = \"KPX-630\"\n[instrument.faults]\nerror = { at = \"erase\", code = 256 }\n",
         "test.toml:4: faults.error.code: must be between 1 and 255"},
        {"[[instrument]]\nmodel = \"KPX-630\"\nserial = \"X1X1X1X1\"\n[[instrument]]\nmodel = \"KPX-655\"\nserial = "
         "\"X1X1X1X1\"\n",
         "test.toml:4: serial: is used by an earlier instrument"},
        {"time = \"virtual\"\n", "test.toml:1: instrument: at least one [[instrument]] is required"},
        {"[[instrument]]\nmodel = \"KPX-630\"\nport = \"1-4.\"\n", "test.toml:3: port: must be a port path"},
        {"[[instrument]]\nmodel = \"KPX-630\"\nport = \"usb1/1-4\"\n", "test.toml:3: port: must be a port path"},
        {"[[instrument]]\nmodel = \"KPX-630\"\nport = \"1-4\"\n[[instrument]]\nmodel = \"KPX-655\"\nport = "
         "\"1-4\"\n",
         "test.toml:4: port: is used by an earlier instrument"},
        {"[[instrument]]\nmodel = \"KPX-630\"\nroles = [4,\n", "test.toml:3:"},
    };
    for (const auto& c : cases) {
        SimProfile profile;
        std::string error;
        EXPECT_FALSE(ParseSimProfileText(c.text, "test.toml", profile, error)) << c.text;
        // rfind with position 0 finds a match only at the very start, which makes this a prefix
        // test. Expected texts may therefore stop early, as the last case does after the line
        // number.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error;
        // Nothing is handed over on failure, even where the first of two instruments was valid.
        EXPECT_TRUE(profile.instruments.empty());
    }
}

// The value is treated as a path and not as an inline list: the message starts with the path,
// without the KPX_SIMULATOR prefix and item number of list errors.
TEST(SimProfileTest, MissingProfileFileIsAnError) {
    SimProfile profile;
    std::string error;
    EXPECT_FALSE(LoadSimulatorSetting("/nonexistent/kpx.toml", profile, error));
    EXPECT_EQ(error, "/nonexistent/kpx.toml: cannot read the simulator profile");
}

// Pins down the models and the kind of time for each listed profile. A profile added to the folder
// is covered once it has a row here.
TEST(SimProfileTest, EveryShippedProfileLoads) {
    // Models are compared in file order. The virtual time of two-instruments.toml also matters to
    // the process bus test, which sleeps ten seconds on it.
    const struct {
        const char* file;
        std::vector<std::string> models;
        bool virtualTime;
    } cases[] = {
        {"kpx630-update.toml", {"KPX-630"}, false},
        {"kpx655.toml", {"KPX-655"}, false},
        {"kpx738.toml", {"KPX-738"}, false},
        {"kpx736.toml", {"KPX-736"}, false},
        {"two-instruments.toml", {"KPX-630", "KPX-612"}, true},
        {"faulty.toml", {"KPX-630"}, false},
    };
    for (const auto& c : cases) {
        SimProfile profile;
        std::string error;
        // ASSERT ends the test at the first profile that does not load, so later rows are not
        // tried in that run.
        ASSERT_TRUE(LoadSimulatorSetting(std::string(KPX_SIM_PROFILE_DIR) + "/" + c.file, profile, error)) << error;
        std::vector<std::string> models;
        for (const SimInstrumentConfig& config : profile.instruments) models.push_back(config.model);
        EXPECT_EQ(models, c.models) << c.file;
        EXPECT_EQ(profile.virtualTime, c.virtualTime) << c.file;
    }
}

// The key reference in the profiles' README is a profile itself: it must load
// and set what it says.
TEST(SimProfile, ReferenceInTheReadmeLoads) {
    std::ifstream readme(std::string(KPX_SIM_PROFILE_DIR) + "/README.md");
    ASSERT_TRUE(readme) << "profiles README missing";
    std::string line, text;
    // Set by the opening fence. Text before it is skipped, and the closing fence ends the reading,
    // so later blocks do not count. Without such a block the text stays empty, and parsing fails
    // for want of an instrument.
    bool inBlock = false;
    while (std::getline(readme, line)) {
        if (line == "```toml")
            inBlock = true;
        else if (inBlock && line == "```")
            break;
        else if (inBlock)
            text += line + "\n";
    }
    SimProfile profile;
    std::string error;
    // Lines in an error message count from the start of the block, not from the top of the README.
    ASSERT_TRUE(ParseSimProfileText(text, "README.md", profile, error)) << error;
    ASSERT_EQ(profile.instruments.size(), 1u);
    const SimInstrumentConfig& config = profile.instruments[0];
    EXPECT_TRUE(profile.virtualTime);
    EXPECT_EQ(config.serial, "A1B2C3D4");
    EXPECT_EQ(config.installed.packageVersion, 0x001569u);
    EXPECT_EQ(config.faults.staleReplies.count, 3u);
    EXPECT_EQ(config.faults.register0ZeroAfterRebootUs, 3'000'000u);
    // Parsed from text under a bare file name, the relative folder stays as written. The next test
    // shows it joined to the folder of a profile loaded by path.
    EXPECT_EQ(profile.stateDir, "state");
}

// Goes from the state_dir key to the state file of each instrument. Loading the profile resolves
// the folder, and UseStateFolder then derives the file names from the serials.
TEST(SimProfileTest, StateFolderGivesEveryInstrumentItsFile) {
    // A relative state_dir lies beside the profile file.
    const std::string path = ::testing::TempDir() + "kpx-state-profile.toml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the profile is loaded.
    std::ofstream(path) << "state_dir = \"kept\"\n[[instrument]]\nmodel = \"KPX-630\"\nserial = \"A1B2C3D4\"\n"
                           "[[instrument]]\nmodel = \"KPX-655\"\nserial = \"B2/C3D4E\"\n";
    SimProfile profile;
    std::string error;
    ASSERT_TRUE(LoadSimulatorSetting(path, profile, error)) << error;
    // TempDir ends with a separator, so the name can simply be appended.
    const std::string folder = ::testing::TempDir() + "kept";
    EXPECT_EQ(profile.stateDir, folder);
    UseStateFolder(profile, profile.stateDir);
    EXPECT_EQ(profile.instruments[0].stateFile, folder + "/A1B2C3D4.kpxsim");
    // A slash is allowed in a serial but would split the path, so it is written as %2F and the
    // file stays directly in the folder.
    EXPECT_EQ(profile.instruments[1].stateFile, folder + "/B2%2FC3D4E.kpxsim");
    // An empty folder switches state files off again by clearing the names set before.
    UseStateFolder(profile, "");
    EXPECT_EQ(profile.instruments[0].stateFile, "");

    // In a profile an empty state_dir is refused, unlike the empty argument to UseStateFolder just
    // above.
    EXPECT_FALSE(
        ParseSimProfileText("state_dir = \"\"\n[[instrument]]\nmodel = \"KPX-630\"\n", "p.toml", profile, error));
    EXPECT_NE(error.find("state_dir"), std::string::npos) << error;
    std::remove(path.c_str());
}

}  // namespace
