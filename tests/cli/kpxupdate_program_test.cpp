// kpxupdate as scripts run it: exit statuses, text and JSON lines.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/wizard_session.h"
#include "base/plain_text_pane.h"
#include "cli/program_run.h"
#include "devicelink/auto_lock.h"
#include "firmware/fill_role_tree.h"
#include "firmware/image_table.h"
#include "firmware/load_images.h"
#include "firmware/package_builder.h"
#include "firmware/plain_role_tree.h"

namespace {

constexpr char kVirtualTime[] = "KPX_SIM_TIME=virtual";
constexpr char kOne630[] = "KPX_SIMULATOR=KPX-630@A1B2C3D4";
constexpr char kTwo[] = "KPX_SIMULATOR=KPX-630@A1B2C3D4,KPX-655@B2C3D4E5";

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kpxupdate-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The package the firmware layer builds from the embedded one for a model
// and a set of roles (empty: the model's default choice).
std::vector<uint8_t> BuiltPackage(const std::string& model, const std::vector<RoleCode>& roles) {
    ResetSession();
    ResetImageTable();
    Session().modelName = model;
    PlainTextPane pane;
    EXPECT_TRUE(LoadImages(pane, ""));
    PlainRoleTree tree;
    FillRoleTree(tree);
    if (!roles.empty()) {
        for (int i = 0; i < tree.ItemCount(); ++i) {
            const RoleCode code = RoleCodeOf(tree.Item(i)->idWord);
            tree.SetChecked(i, std::find(roles.begin(), roles.end(), code) != roles.end());
        }
    }
    std::vector<uint8_t> package(BuildPackage(tree));
    BuildPackage(tree, package);
    FreeRoleItems();
    ResetSession();
    ResetImageTable();
    return package;
}

std::vector<std::string> Strings(const std::vector<nlohmann::json>& lines, const char* key) {
    std::vector<std::string> values;
    for (const auto& line : lines) values.push_back(line.value(key, ""));
    return values;
}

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

TEST(KpxupdateProgram, ListShowsEveryInstrumentWithItsState) {
    const ProgramRun one = RunKpxupdate({"list"}, {kOne630, kVirtualTime});
    ASSERT_EQ(one.exitStatus, 0) << one.err;
    EXPECT_EQ(one.out, "serial    state  label\nA1B2C3D4  ready  KPX-630 [A1B2C3D4]\n");

    const ProgramRun two = RunKpxupdate({"list", "--json"}, {kTwo, kVirtualTime});
    ASSERT_EQ(two.exitStatus, 0) << two.err;
    const auto devices = two.JsonLinesOfType("device");
    EXPECT_EQ(Strings(devices, "label"), (std::vector<std::string>{"KPX-630 [A1B2C3D4]", "KPX-655 [B2C3D4E5]"}));
    EXPECT_EQ(Strings(devices, "state"), (std::vector<std::string>{"ready", "ready"}));

    // Another program holds the KPX-655.
    CAutoLock held("B2C3D4E5");
    ASSERT_TRUE(held.Held());
    const ProgramRun inUse = RunKpxupdate({"list", "--json"}, {kTwo, kVirtualTime});
    const auto listed = inUse.JsonLinesOfType("device");
    EXPECT_EQ(Strings(listed, "label"), (std::vector<std::string>{"KPX-630 [A1B2C3D4]", "< in use > [B2C3D4E5]"}));
    EXPECT_EQ(Strings(listed, "state"), (std::vector<std::string>{"ready", "in-use"}));
    EXPECT_EQ(Strings(listed, "serial"), (std::vector<std::string>{"A1B2C3D4", "B2C3D4E5"}));

    const ProgramRun none = RunKpxupdate({"list"}, {"KPX_SIMULATOR=/nonexistent/profile.toml"});
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_NE(none.err.find("/nonexistent/profile.toml"), std::string::npos) << none.err;
}

TEST(KpxupdateProgram, PlanOfAKpx630ProposesEveryOutOfDateModuleAndKeepsItsRoles) {
    const ProgramRun run = RunKpxupdate({"plan", "--json"}, {kOne630, kVirtualTime});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const auto modules = run.JsonLinesOfType("module");
    EXPECT_EQ(Strings(modules, "module"), (std::vector<std::string>{"UX", "UF", "BF", "MC"}));
    EXPECT_EQ(Strings(modules, "new"), (std::vector<std::string>{"2.3.0", "1.3.4", "1.1.3/1.4.3", "0.21.106"}));
    EXPECT_EQ(Strings(modules, "comment"), std::vector<std::string>(4, "To be updated"));
    for (const auto& module : modules) EXPECT_TRUE(module["checked"]);
    std::vector<int> checkedRoles;
    for (const auto& role : run.JsonLinesOfType("role"))
        if (role["checked"]) checkedRoles.push_back(role["code"]);
    EXPECT_EQ(checkedRoles, (std::vector<int>{4, 11, 5, 8}));
    ASSERT_EQ(run.JsonLinesOfType("device").size(), 1u);
    EXPECT_EQ(run.JsonLinesOfType("device")[0]["label"], "KPX-630 [A1B2C3D4]");

    const ProgramRun text = RunKpxupdate({"plan", "--device", "a1b2c3d4"}, {kTwo, kVirtualTime});
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_NE(text.out.find("[x]  BF      1.1.3/1.4.3  1.1.2/1.4.2  To be updated"), std::string::npos) << text.out;
}

TEST(KpxupdateProgram, SeveralUsableInstrumentsAndNoneNamedIsAUsageError) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"plan"}, {"update", "--yes"}}) {
        const ProgramRun run = RunKpxupdate(args, {kTwo, kVirtualTime});
        EXPECT_EQ(run.exitStatus, 2) << args[0];
        EXPECT_NE(run.err.find("KPX-630 [A1B2C3D4]"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("KPX-655 [B2C3D4E5]"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("--device"), std::string::npos) << run.err;
    }
    // A named instrument that is not there, or held by another program, is
    // a failure of its own.
    const ProgramRun missing = RunKpxupdate({"plan", "--device", "FFFFFFFF"}, {kTwo, kVirtualTime});
    EXPECT_EQ(missing.exitStatus, 1);
    CAutoLock held("A1B2C3D4");
    const ProgramRun inUse = RunKpxupdate({"plan", "--device", "A1B2C3D4"}, {kTwo, kVirtualTime});
    EXPECT_EQ(inUse.exitStatus, 1);
    EXPECT_NE(inUse.err.find("This device is used by another application."), std::string::npos) << inUse.err;
}

TEST(KpxupdateProgram, ExportWritesThePackageTheFirmwareLayerBuilds) {
    TempFolder folder;
    struct ExportCase {
        std::vector<std::string> args;
        std::string model;
        std::vector<RoleCode> roles;
    };
    const ExportCase kCases[] = {
        {{"export"}, "KPX-630", {}},
        {{"export", "KPX-630", "--roles", "11,4"}, "KPX-630", {4, 11}},
        {{"export", "KPX-612"}, "KPX-612", {}},
    };
    for (const ExportCase& c : kCases) {
        std::vector<std::string> args = c.args;
        const std::string path = folder / "out.rbf";
        args.insert(args.end(), {"-o", path, "--json"});
        const ProgramRun run = RunKpxupdate(args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<uint8_t> expected = BuiltPackage(c.model, c.roles);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(ReadFile(path) == expected) << c.model << " " << c.args.size();
        const auto exported = run.JsonLinesOfType("export");
        ASSERT_EQ(exported.size(), 1u);
        EXPECT_EQ(exported[0]["size"], expected.size());
        EXPECT_EQ(exported[0]["path"], path);
    }

    // Without -o the wizard's proposed name, in the current folder.
    const ProgramRun proposed = RunKpxupdate({"export", "-o", folder / "KPX-630_MC_0_21_106.rbf"});
    EXPECT_EQ(proposed.exitStatus, 0);
}

TEST(KpxupdateProgram, ExportRefusalsNameTheirCause) {
    TempFolder folder;
    const std::string unwritable = folder / "no/such/folder/out.rbf";
    const ProgramRun write = RunKpxupdate({"export", "-o", unwritable});
    EXPECT_EQ(write.exitStatus, 1);
    EXPECT_NE(write.err.find(unwritable), std::string::npos) << write.err;

    struct Refusal {
        std::vector<std::string> args;
        int exitStatus;
        const char* text;
    };
    const Refusal kRefusals[] = {
        {{"export", "--roles", "4,6"}, 2, "role 6"},
        {{"export", "--roles", "4,3,11,5,8"}, 2, "Maximum 4 device roles can be selected"},
        {{"export", "KPX-612", "--roles", "8"}, 2, "role 8"},
        {{"export", "KPX-738"}, 1, "nothing to export"},
    };
    for (const Refusal& r : kRefusals) {
        std::vector<std::string> args = r.args;
        args.insert(args.end(), {"-o", folder / "refused.rbf"});
        const ProgramRun run = RunKpxupdate(args);
        EXPECT_EQ(run.exitStatus, r.exitStatus) << r.text;
        EXPECT_NE(run.err.find(r.text), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder / "refused.rbf")) << r.text;
    }
}
