/*
 * Drives the command-line parser in process and checks what a user or script can observe: the
 * filled options, whether to run, the exit status and the text printed. Argument lists go through
 * Parse, which puts a program name in front, and tests that also read the error text go through
 * ParseCapturingErrors, which wraps Parse in a stderr capture. Most tests walk a table of cases
 * with a fresh CliOptions for each, so nothing parsed in one case leaks into the next. The
 * remaining checks call list splitting, the building of child arguments and the help pages
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options/cli_options.h"
#include "cli/fleet/fleet_child.h"

namespace {

// Takes args by value because it inserts the program name at index 0, where argv carries it; the
// caller's table stays unchanged. {"list", "extra"} is thus parsed with a count of 3.
CliParseResult Parse(std::vector<const char*> args, CliOptions& options) {
    args.insert(args.begin(), "kpxupdate");
    return ParseCliOptions(static_cast<int>(args.size()), args.data(), options);
}

}  // namespace

TEST(CliOptions, CommandsAndTheirOptions) {
    CliOptions update;
    // ASSERT rather than EXPECT: after a refused parse the field checks below would only report
    // follow-on failures, so the test ends here.
    ASSERT_TRUE(Parse({"update", "--device", "A1B2C3D4", "--modules", "UX,BF", "--roles", "4,11", "--configure",
                       "--yes", "--json", "--package", "p.rbf"},
                      update)
                    .run);
    EXPECT_EQ(update.command, CliCommand::Update);
    EXPECT_EQ(update.devices, std::vector<std::string>{"A1B2C3D4"});
    // Modules and roles are kept as the raw comma-separated text, unlike devices, which is already
    // a vector after parsing.
    EXPECT_EQ(update.modules, "UX,BF");
    EXPECT_EQ(update.roles, "4,11");
    EXPECT_TRUE(update.configure && update.yes && update.json);
    EXPECT_EQ(update.packagePath, "p.rbf");

    CliOptions several;
    // Repeating --device appends, and the order of the command line is kept.
    ASSERT_TRUE(Parse({"update", "--device", "A", "--device", "B"}, several).run);
    EXPECT_EQ(several.devices, (std::vector<std::string>{"A", "B"}));

    CliOptions exportOptions;
    ASSERT_TRUE(Parse({"export", "KPX-612", "-o", "out.rbf"}, exportOptions).run);
    EXPECT_EQ(exportOptions.command, CliCommand::Export);
    EXPECT_EQ(exportOptions.model, "KPX-612");
    EXPECT_EQ(exportOptions.output, "out.rbf");
}

TEST(CliOptions, UsageErrorsExitWithTwo) {
    // In order: no command at all, a positional that list does not take, a second device for plan
    // (update accepts several), --all together with a named device, and an option whose value is
    // missing at the end of the line.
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
        // Joins the arguments for the failure trace; an empty value shows up as two spaces in a
        // row, or as trailing spaces at the end.
        for (const char* arg : args) shown += std::string(arg) + " ";
        SCOPED_TRACE(shown);
        CliOptions options;
        // The capture has to start before the parse and be collected before the expectations, so
        // that it holds the parser's output alone.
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
    // Spaces around an item are trimmed: "UX, BF ,MC" gives three items without blanks.
    ASSERT_TRUE(SplitList("UX, BF ,MC", items));
    EXPECT_EQ(items, (std::vector<std::string>{"UX", "BF", "MC"}));
    // An empty text is refused rather than read as an empty list. The next two cases have an empty
    // item between two commas and one after the last comma.
    EXPECT_FALSE(SplitList("", items));
    EXPECT_FALSE(SplitList("4,,5", items));
    EXPECT_FALSE(SplitList("4,", items));
}

namespace {

struct ParsedWithErrors {
    CliParseResult result;
    std::string err;
};

// GetCapturedStderr both ends the capture and returns its text, so each call leaves stderr
// restored. GoogleTest allows one stderr capture at a time: a caller must not have its own open,
// though a stdout capture around this call is fine.
ParsedWithErrors ParseCapturingErrors(const std::vector<const char*>& args, CliOptions& options) {
    testing::internal::CaptureStderr();
    const CliParseResult result = Parse(args, options);
    return {result, testing::internal::GetCapturedStderr()};
}

}  // namespace

// An option typo gets the same help a command typo gets.
TEST(CliOptions, AMistypedOptionNamesTheClosestOne) {
    struct Case {
        std::vector<const char*> args;
        const char* suggestion;  // nullptr: nothing is close enough
    };
    // The --ouput=x.rbf case shows that a value attached with "=" does not get in the way of
    // matching the name.
    const Case kCases[] = {
        {{"update", "--yse"}, "did you mean --yes?"},
        {{"update", "--all", "--jsn"}, "did you mean --json?"},
        {{"plan", "--dvice", "A1B2C3D4"}, "did you mean --device?"},
        {{"export", "--ouput=x.rbf"}, "did you mean --output?"},
        {{"update", "--power-cycle-timeut", "5"}, "did you mean --power-cycle-timeout?"},
        // An option of another command is no suggestion for this one.
        {{"list", "--yse"}, nullptr},
        {{"update", "--zzzzzz"}, nullptr},
        // The hidden options of update --all's children are never offered.
        {{"update", "--chld"}, nullptr},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args.back());
        CliOptions options;
        const ParsedWithErrors parsed = ParseCapturingErrors(c.args, options);
        EXPECT_FALSE(parsed.result.run);
        EXPECT_EQ(parsed.result.exitStatus, 2);
        if (c.suggestion != nullptr) {
            EXPECT_NE(parsed.err.find(c.suggestion), std::string::npos) << parsed.err;
        } else {
            // Searches for the common start of the hint, so a suggestion of any option fails the
            // case, not just one particular name.
            EXPECT_EQ(parsed.err.find("did you mean"), std::string::npos) << parsed.err;
        }
    }
}

// Windows' "/?" and "-?" are --help, for the program and for a command.
TEST(CliOptions, TheWindowsHelpAsksShowTheHelpAndSucceed) {
    // The last case puts an option ahead of the help request with no command, which must still
    // count as asking for help and not as a missing command.
    const std::vector<std::vector<const char*>> kCases = {
        {"/?"}, {"-?"}, {"update", "/?"}, {"export", "-?"}, {"--json", "/?"},
    };
    for (const std::vector<const char*>& args : kCases) {
        SCOPED_TRACE(args.back());
        CliOptions options;
        // Requested help belongs on stdout with status 0, so stdout is captured here in addition
        // to the stderr capture inside the helper.
        testing::internal::CaptureStdout();
        const ParsedWithErrors parsed = ParseCapturingErrors(args, options);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(parsed.result.run);
        EXPECT_EQ(parsed.result.exitStatus, 0) << parsed.err;
        EXPECT_NE(out.find("--help"), std::string::npos) << out;
        EXPECT_EQ(parsed.err.find("unknown"), std::string::npos) << parsed.err;
    }
}

TEST(CliOptions, NoCommandShowsTheUsage) {
    CliOptions options;
    // With no arguments the usage goes to stderr and the status is 2, unlike requested help, which
    // is a success on stdout.
    const ParsedWithErrors parsed = ParseCapturingErrors({}, options);
    EXPECT_FALSE(parsed.result.run);
    EXPECT_EQ(parsed.result.exitStatus, 2);
    for (const char* command : {"list", "plan", "update", "export", "doctor", "history"})
        EXPECT_NE(parsed.err.find(command), std::string::npos) << command << " in " << parsed.err;
    EXPECT_NE(parsed.err.find("a command is required"), std::string::npos) << parsed.err;
}

// More roles than a device carries is known before any instrument is asked
// anything; which roles a model may carry is not.
TEST(CliOptions, MoreRolesThanADeviceCarriesAreAUsageError) {
    struct Case {
        std::vector<const char*> args;
        bool run;
    };
    // The limit is four: "4,11,5,8" passes and a fifth item is refused, with or without spaces
    // after the commas. The lone "9" passes, which shows that the first case fails for its count
    // and not for containing 9.
    const Case kCases[] = {
        {{"update", "--roles", "4,11,5,8,9"}, false},
        {{"update", "--roles", "4, 11, 5, 8, 3"}, false},
        {{"export", "--roles", "4,11,5,8,3"}, false},
        {{"update", "--roles", "4,11,5,8"}, true},
        {{"update", "--roles", "9"}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.args.back());
        CliOptions options;
        const ParsedWithErrors parsed = ParseCapturingErrors(c.args, options);
        EXPECT_EQ(parsed.result.run, c.run);
        if (!c.run) {
            EXPECT_EQ(parsed.result.exitStatus, 2);
            EXPECT_NE(parsed.err.find("Maximum 4 device roles can be selected"), std::string::npos) << parsed.err;
        }
    }
}

TEST(CliOptions, PowerCycleTimeoutIsAPlainPositiveNumber) {
    struct Case {
        const char* value;
        // Zero can stand for a refusal because 0 is itself outside the accepted range.
        int seconds;  // 0: refused
    };
    // Only decimal digits are accepted, from 1 to 3600 inclusive. A leading zero is harmless ("05"
    // is 5), but blanks, a plus sign, a hex prefix, a fraction or trailing letters refuse the
    // whole value instead of being skipped or cut off. 3600 and 3601 mark the upper edge.
    const Case kCases[] = {
        {"5", 5},   {"3600", 3600}, {"05", 5},   {" 5", 0},    {"5 ", 0}, {"+5", 0},
        {"5x", 0},  {"0x10", 0},    {"5.0", 0},  {"-5", 0},    {"0", 0},  {"3601", 0},
    };
    for (const Case& c : kCases) {
        // The quotes make leading and trailing blanks visible in a failure trace.
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        CliOptions options;
        const ParsedWithErrors parsed = ParseCapturingErrors({"update", "--power-cycle-timeout", c.value}, options);
        EXPECT_EQ(parsed.result.run, c.seconds != 0) << parsed.err;
        if (c.seconds != 0) {
            EXPECT_EQ(options.powerCycleTimeoutSeconds, c.seconds);
        } else {
            EXPECT_EQ(parsed.result.exitStatus, 2);
        }
    }
}

// A pin is 64 hex digits on a package that is given; the release a store
// must be reaches every child of update --all, with the pin.
TEST(CliOptions, PinsAndTheExpectedReleaseAreCheckedAndPassedToChildren) {
    // Both strings need names that outlive the tables and calls below, which hold only their
    // c_str() pointers. They have 64 and 65 digits, so the second is one too long.
    const std::string hex(64, 'a');
    const std::string tooLong = hex + "0";
    // The first pin is well formed and is refused only because no package is given. The next two
    // are given a package but have the wrong length, 3 and 65 digits.
    const std::vector<std::vector<const char*>> kErrors = {
        {"update", "--sha256", hex.c_str()},
        {"plan", "--package", "p.rbf", "--sha256", "abc"},
        {"images", "--package", "p.rbf", "--sha256", tooLong.c_str()},
        {"update", "--expect-release", ""},
        {"roles", "--expect-release", "1.0"},
    };
    for (const auto& args : kErrors) {
        CliOptions options;
        const CliParseResult result = Parse(args, options);
        EXPECT_FALSE(result.run) << args.front();
        EXPECT_EQ(result.exitStatus, 2) << args.front();
    }
    CliOptions fleet;
    ASSERT_TRUE(Parse({"update", "--all", "--package", "p.rbf", "--sha256", hex.c_str(), "--expect-release", "2026.12"},
                      fleet)
                    .run);
    // Builds the argument list for one child from the parsed parent options, so this checks the
    // forwarding without starting a process.
    const std::vector<std::string> args = ChildArguments(fleet, "A1B2C3D4", false);
    // True if the first occurrence of option is directly followed by value. The bound i + 1 < size
    // keeps args[i + 1] in range, copes with an empty list, and makes an option in last place
    // count as not found.
    const auto follows = [&args](const std::string& option, const std::string& value) {
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == option) return args[i + 1] == value;
        return false;
    };
    EXPECT_TRUE(follows("--sha256", hex));
    EXPECT_TRUE(follows("--expect-release", "2026.12"));
    CliOptions verify;
    // --verify is accepted without a package.
    ASSERT_TRUE(Parse({"images", "--verify"}, verify).run);
    EXPECT_TRUE(verify.verify);
}

// Each build's help says what its own platform does: the Windows build
// names no POSIX shell or /etc file, the Linux build keeps its own texts.
TEST(CliOptions, EachPlatformsHelpSaysWhatThatPlatformDoes) {
    // HelpPages takes the platform as an argument, so one build can check the texts of both.
    struct Case {
        HelpPlatform platform;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {HelpPlatform::Posix,
         {"/bin/sh", "/etc/kpx/log.toml", "KPX_LOG_CONFIG", "$XDG_STATE_HOME/kpxconfig"},
         {"CreateProcess", "HKEY_LOCAL_MACHINE", "%LOCALAPPDATA%"}},
        {HelpPlatform::Windows,
         {"CreateProcess", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvani\\MERO-1\\Log", "%LOCALAPPDATA%\\kpxconfig"},
         {"/bin/sh", "/etc/", "KPX_LOG_CONFIG", "XDG_STATE_HOME"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> pages = HelpPages(c.platform);
        // Without enough pages the absence checks below would pass with little or nothing to
        // search, so at least nine are required first.
        ASSERT_GT(pages.size(), 8u) << "the program's and every command's";
        std::string all;
        for (const std::string& page : pages) {
            // Forbidden texts are searched page by page so that a failure prints the page at
            // fault. Required texts may stand on any one page, so they are looked up in the joined
            // text afterwards.
            for (const std::string& text : c.absent)
                EXPECT_EQ(page.find(text), std::string::npos) << text << "\n" << page;
            all += page;
        }
        for (const std::string& text : c.present) EXPECT_NE(all.find(text), std::string::npos) << text;
    }
}
