/*
 * Turns the text after the program's name into modes and texts, and checks the outcome: a table
 * drives ParseCommandLine over exact tails, while separate tests cover ArgumentTail, which builds
 * such a tail from argv, and ApplyCommandLine, which writes the outcome into the shared session.
 * The keywords config and export count only in lower case and at the very first byte, and need no
 * blank after them. What follows, trimmed of white space at both ends, is the package path or,
 * after export, the model name.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "session/wizard_session.h"

namespace {

struct CommandLineCase {
    const char* tail;
    // Stays true unless the tail starts with config; export leaves it set.
    bool restricted;
    bool exportMode;
    const char* model;
    // Quotes stay part of the path; only the white space outside them is trimmed.
    const char* path;
};

constexpr CommandLineCase kCases[] = {
    {"", true, false, "", ""},
    {"config", false, false, "", ""},
    {"config   ", false, false, "", ""},
    {"config /opt/kpx/package.rbf", false, false, "", "/opt/kpx/package.rbf"},
    {"config\t \"my pkg.rbf\" \r\n", false, false, "", "\"my pkg.rbf\""},
    {"configpkg.rbf", false, false, "", "pkg.rbf"},
    {"Config pkg.rbf", true, false, "", "Config pkg.rbf"},
    {"CONFIG", true, false, "", "CONFIG"},
    {" config", true, false, "", "config"},
    {"/home/kpx/config/pkg.rbf", true, false, "", "/home/kpx/config/pkg.rbf"},
    {"export", true, true, "", ""},
    {"export  KPX-612 ", true, true, "KPX-612", ""},
    {"exportKPX-655", true, true, "KPX-655", ""},
    {"export \v\fKPX 630\t", true, true, "KPX 630", ""},
    {"Export", true, false, "", "Export"},
    {"export config", true, true, "config", ""},
    {"configexport", false, false, "", "export"},
    {"  \t pkg.rbf  \n", true, false, "", "pkg.rbf"},
    {"\"C:\\pkgs\\a.rbf\"", true, false, "", "\"C:\\pkgs\\a.rbf\""},
    // Bytes above 0x7F are never taken for white space and pass through.
    {"\xC2\xA0pak\xC3\xA9t.rbf\xC2\xA0", true, false, "", "\xC2\xA0pak\xC3\xA9t.rbf\xC2\xA0"},
    {"\xFF\xFE", true, false, "", "\xFF\xFE"},
};

class CommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, SetsModesAndTexts) {
    const CommandLineCase& c = GetParam();
    const CommandLineModes modes = ParseCommandLine(c.tail);
    EXPECT_EQ(modes.restrictedMode, c.restricted);
    EXPECT_EQ(modes.exportMode, c.exportMode);
    EXPECT_EQ(modes.modelName, c.model);
    EXPECT_EQ(modes.packagePath, c.path);
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineTable, ::testing::ValuesIn(kCases));

TEST(CommandLine, ArgumentsAreJoinedWithSingleBlanks) {
    const char* argv[] = {"/usr/bin/kpxconfig", "config", "my", "package.rbf"};
    EXPECT_EQ(ArgumentTail(4, argv), "config my package.rbf");
    const char* none[] = {"/usr/bin/kpxconfig"};
    EXPECT_EQ(ArgumentTail(1, none), "");
    const char* empty[] = {"kpxconfig", "", "x"};
    // The empty argument still gets its separator, so the tail starts with a blank, and a keyword
    // after that blank would no longer count.
    EXPECT_EQ(ArgumentTail(3, empty), " x");
}

TEST(CommandLine, ApplyWritesTheSessionFields) {
    // The session outlives a test: it is reset here for known starting values, and again at the
    // end so that export mode does not leak into later tests.
    ResetSession();
    ApplyCommandLine("export KPX-612", Session());
    EXPECT_TRUE(Session().restrictedMode);
    EXPECT_TRUE(Session().exportMode);
    EXPECT_EQ(Session().modelName, "KPX-612");
    EXPECT_EQ(Session().packagePath, "");
    ResetSession();
}

TEST(CommandLine, AnyBytesNeverCrash) {
    std::string tail;
    for (int i = 0; i < 4096; ++i) {
        // 37 is odd, so the low byte of i * 37 takes all 256 values in every 256 rounds.
        tail.push_back(static_cast<char>(i * 37));
        const CommandLineModes modes = ParseCommandLine(tail);
        // Both texts are cut from the tail, so together they cannot be longer than it.
        EXPECT_LE(modes.packagePath.size() + modes.modelName.size(), tail.size());
    }
}

}  // namespace
