#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace {

CliParseResult Parse(std::vector<const char*> args, CliOptions& options) {
    args.insert(args.begin(), "kpxupdate");
    return ParseCliOptions(static_cast<int>(args.size()), args.data(), options);
}

}  // namespace

TEST(CliOptions, CommandsAndTheirOptions) {
    CliOptions update;
    ASSERT_TRUE(Parse({"update", "--device", "A1B2C3D4", "--modules", "UX,BF", "--roles", "4,11", "--configure",
                       "--yes", "--json", "--package", "p.rbf"},
                      update)
                    .run);
    EXPECT_EQ(update.command, CliCommand::Update);
    EXPECT_EQ(update.devices, std::vector<std::string>{"A1B2C3D4"});
    EXPECT_EQ(update.modules, "UX,BF");
    EXPECT_EQ(update.roles, "4,11");
    EXPECT_TRUE(update.configure && update.yes && update.json);
    EXPECT_EQ(update.packagePath, "p.rbf");

    CliOptions several;
    ASSERT_TRUE(Parse({"update", "--device", "A", "--device", "B"}, several).run);
    EXPECT_EQ(several.devices, (std::vector<std::string>{"A", "B"}));

    CliOptions exportOptions;
    ASSERT_TRUE(Parse({"export", "KPX-612", "-o", "out.rbf"}, exportOptions).run);
    EXPECT_EQ(exportOptions.command, CliCommand::Export);
    EXPECT_EQ(exportOptions.model, "KPX-612");
    EXPECT_EQ(exportOptions.output, "out.rbf");
}

TEST(CliOptions, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<const char*>> kErrors = {
        {},
        {"list", "extra"},
        {"plan", "--device", "A", "--device", "B"},
        {"update", "--all", "--device", "A"},
        {"update", "--modules"},
    };
    for (const auto& args : kErrors) {
        CliOptions options;
        const CliParseResult result = Parse(args, options);
        EXPECT_FALSE(result.run);
        EXPECT_EQ(result.exitStatus, 2);
    }
}

// A script passing an unset variable gives an empty value: it must stop as
// a usage error, never run with the default the option would replace.
TEST(CliOptions, EveryEmptyStringValueIsAUsageError) {
    const std::vector<std::vector<const char*>> kEmpty = {
        {"images", "--package", ""},
        {"roles", "--package", ""},
        {"plan", "--package", ""},
        {"update", "--package", ""},
        {"update", "--all", "--package="},
        {"export", "--package", ""},
        {"roles", ""},
        {"export", ""},
        {"export", "-o", ""},
        {"export", "--output="},
        {"export", "--roles", ""},
        {"update", "--roles", ""},
        {"update", "--modules", ""},
        {"update", "--device", ""},
        {"plan", "--device", ""},
        {"history", "--device", ""},
        {"update", "--port", ""},
        {"plan", "--port", ""},
        {"update", "--power-cycle-command", ""},
        {"update", "--power-cycle-command="},
        {"doctor", "--bundle", ""},
        {"doctor", "--bundle="},
    };
    for (const auto& args : kEmpty) {
        std::string shown;
        for (const char* arg : args) shown += std::string(arg) + " ";
        SCOPED_TRACE(shown);
        CliOptions options;
        testing::internal::CaptureStderr();
        const CliParseResult result = Parse(args, options);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(result.run);
        EXPECT_EQ(result.exitStatus, 2);
        // "--opt=" never reaches the value check: CLI11 calls the value missing.
        EXPECT_TRUE(err.find("empty") != std::string::npos || err.find("missing") != std::string::npos) << err;
    }
}

TEST(CliOptions, ListsSplitAtCommasAndRefuseEmptyItems) {
    std::vector<std::string> items;
    ASSERT_TRUE(SplitList("UX, BF ,MC", items));
    EXPECT_EQ(items, (std::vector<std::string>{"UX", "BF", "MC"}));
    EXPECT_FALSE(SplitList("", items));
    EXPECT_FALSE(SplitList("4,,5", items));
    EXPECT_FALSE(SplitList("4,", items));
}
