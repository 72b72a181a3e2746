// kpxupdate as scripts run it: exit statuses, text and JSON lines.

#include <gtest/gtest.h>

#include <string>

#include "cli/program_run.h"

namespace {

constexpr char kVirtualTime[] = "KPX_SIM_TIME=virtual";

}  // namespace

TEST(KpxupdateProgram, HelpVersionAndUsageErrorsHaveTheirExitStatuses) {
    const ProgramRun help = RunKpxupdate({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* command : {"list", "images", "roles", "plan", "update", "export", "doctor"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;

    const ProgramRun version = RunKpxupdate({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out.rfind("kpxupdate ", 0), 0u) << version.out;

    struct UsageCase {
        std::vector<std::string> args;
    };
    const UsageCase kUsageErrors[] = {
        {{}},
        {{"frobnicate"}},
        {{"list", "--no-such-option"}},
        {{"plan", "--device", "A", "--device", "B"}},
        {{"update", "--all", "--device", "A"}},
    };
    for (const UsageCase& usage : kUsageErrors) {
        const ProgramRun run = RunKpxupdate(usage.args);
        EXPECT_EQ(run.exitStatus, 2) << run.err;
        EXPECT_FALSE(run.err.empty());
    }
}

TEST(KpxupdateProgram, ImagesListsTheSixEmbeddedImages) {
    const ProgramRun text = RunKpxupdate({"images"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    for (const char* line : {"UX     2.3.0", "UF     1.3.4", "BF     1.1.3/1.4.3", "PD     0.0.15", "PX     0.0.2",
                             "MC     0.21.106     53411840"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

    const ProgramRun json = RunKpxupdate({"images", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    const auto images = json.JsonLinesOfType("image");
    ASSERT_EQ(images.size(), 6u);
    EXPECT_EQ(images[2]["name"], "BF");
    EXPECT_EQ(images[2]["version"], "1.1.3/1.4.3");
    EXPECT_EQ(images[2]["size"], 3408627);
    EXPECT_EQ(images[5]["source"], "built-in");
}

TEST(KpxupdateProgram, APackageFileThatCannotBeReadIsAFailureNamingIt) {
    const ProgramRun run = RunKpxupdate({"images", "--package", "/nonexistent/main.rbf"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("/nonexistent/main.rbf"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST(KpxupdateProgram, RolesOfTheMainModelCarryTheDefaultChoice) {
    const ProgramRun text = RunKpxupdate({"roles", "KPX-630"});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_NE(text.out.find("4     [x]  DisplayPort Reference Sink (SST, HDCP 2.3)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("3     [ ]  DisplayPort Reference Source (MST \u2013 2 streams, HDCP 2.3)"),
              std::string::npos)
        << text.out;

    const ProgramRun json = RunKpxupdate({"roles", "KPX-630", "--json"});
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    const auto roles = json.JsonLinesOfType("role");
    std::vector<int> codes;
    std::vector<int> checked;
    for (const auto& role : roles) {
        codes.push_back(role["code"]);
        if (role["checked"]) checked.push_back(role["code"]);
        EXPECT_EQ(role["model"], "KPX-630");
    }
    EXPECT_EQ(codes, (std::vector<int>{4, 3, 11, 5, 8, 2}));
    EXPECT_EQ(checked, (std::vector<int>{4, 11, 5, 8}));
}

TEST(KpxupdateProgram, DoctorOnASimulatedBusFindsTheInstruments) {
    const ProgramRun run =
        RunKpxupdate({"doctor", "--json"}, {"KPX_SIMULATOR=KPX-630@A1B2C3D4", kVirtualTime,
                                            "KPX_LOG_CONFIG=/nonexistent/log.toml"});
    const auto checks = run.JsonLinesOfType("check");
    ASSERT_FALSE(checks.empty()) << run.err;
    bool sawInstruments = false;
    for (const auto& check : checks) {
        if (check["check"] == "instruments") {
            sawInstruments = true;
            EXPECT_TRUE(check["ok"]);
            EXPECT_NE(check["text"].get<std::string>().find("KPX-630 [A1B2C3D4]"), std::string::npos);
        }
        // A log configuration named in the environment must exist.
        if (check["check"] == "log-config") {
            EXPECT_FALSE(check["ok"]);
        }
    }
    EXPECT_TRUE(sawInstruments);
    EXPECT_EQ(run.exitStatus, 1);
}
