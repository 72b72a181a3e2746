// The child-process seam on the platform at hand, with this test program as
// the child: it lists its tests, as its arguments and environment choose.

#include "base/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/program_directory.h"

namespace {

struct Listing {
    std::string out;
    std::string err;
    bool outEnded = false;
    bool errEnded = false;
};

// This program listing its tests, with the arguments and variables given.
bool StartListing(Subprocess& child, const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {}) {
    ChildStart start;
    start.program = ProgramPath();
    start.args = {"base_test", "--gtest_list_tests"};
    start.args.insert(start.args.end(), args.begin(), args.end());
    // Whatever the test run itself was given.
    start.environment = {"GTEST_FILTER"};
    start.environment.insert(start.environment.end(), environment.begin(), environment.end());
    return child.Start(start);
}

TEST(ChildProcess, ArgumentsAndVariablesReachEachChildAsTheyWereAndBothOutputsComeBack) {
    // Split at its blank, or with its quote lost, the filter would list
    // nothing: the test named after the blank would be cut off.
    Subprocess quoted;
    ASSERT_TRUE(StartListing(quoted, {"--gtest_filter=No \"such\\\" \\\\test:CommandLineQuoting.TheProgram*"}));
    Subprocess byVariable;
    ASSERT_TRUE(StartListing(byVariable, {}, {"GTEST_FILTER=CommandLineQuoting.AnOperators*"}));

    ChildOutputs outputs;
    outputs.Add(quoted, 0);
    outputs.Add(byVariable, 1);
    Listing listings[2];
    while (outputs.Open()) {
        const ChildEvent event = outputs.Next(false);
        ASSERT_NE(event.kind, ChildEvent::Kind::Nothing);
        ASSERT_LT(event.key, 2u);
        Listing& listing = listings[event.key];
        if (event.kind == ChildEvent::Kind::Output) {
            EXPECT_FALSE(listing.outEnded);
            listing.out += event.bytes;
            listing.outEnded = event.bytes.empty();
        } else if (event.kind == ChildEvent::Kind::Errors) {
            listing.err += event.bytes;
            listing.errEnded = event.bytes.empty();
        }
    }
    for (const Listing& listing : listings) EXPECT_TRUE(listing.outEnded && listing.errEnded);
    EXPECT_NE(listings[0].out.find("TheProgramNameIsQuotedWithoutEscapes"), std::string::npos) << listings[0].out;
    EXPECT_EQ(listings[0].out.find("AnOperators"), std::string::npos) << listings[0].out;
    EXPECT_NE(listings[1].out.find("AnOperatorsCommandLine"), std::string::npos) << listings[1].out;
    EXPECT_EQ(listings[1].out.find("TheProgramName"), std::string::npos) << listings[1].out;

    EXPECT_EQ(quoted.Wait().exitStatus, 0);
    const ChildEnd end = byVariable.Wait();
    EXPECT_EQ(end.exitStatus, 0);
    EXPECT_EQ(end.signal, 0);
    ASSERT_TRUE(byVariable.Ended().has_value());
}

TEST(ChildProcess, AProgramThatIsNotThereIsNoChild) {
    ChildStart start;
    start.program = ProgramDirectoryPath("no-such-program.exe");
    start.args = {"no-such-program"};
    Subprocess child;
    std::string failure;
    EXPECT_FALSE(child.Start(start, &failure));
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(child.Started());
}

}  // namespace
