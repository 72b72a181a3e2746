#include "base/command_line_quoting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLineQuoting, EachArgumentReachesTheProgramAsItWas) {
    struct Case {
        std::string argument;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"C:\\path\\file.txt", "C:\\path\\file.txt"},  // backslashes alone escape nothing
        {"", "\"\""},                                  // an empty argument is still one
        {"two words", "\"two words\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\"\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},                          // a backslash before a quote: doubled, then the escape
        {"trailing\\", "trailing\\"},                          // no quotes around it: left as it is
        {"folder with space\\", "\"folder with space\\\\\""},  // before the closing quote: doubled
        {"a\\\\b c", "\"a\\\\b c\""},                          // inside, not before a quote: as they are
        {"KPX-630 [A1B2C3D4]", "\"KPX-630 [A1B2C3D4]\""},
        {"&|<>^%PATH%", "&|<>^%PATH%"},  // no program's own parse gives these a meaning
        {"Überblick.rbf", "Überblick.rbf"},  // UTF-8 bytes are never blanks or quotes
        {"Jörg-Prüfung\\Отчёт 1.rbf", "\"Jörg-Prüfung\\Отчёт 1.rbf\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuoteWindowsArgument(c.argument), c.quoted) << c.argument;
        const std::vector<std::string> args{"kpxupdate.exe", c.argument, "next"};
        EXPECT_EQ(SplitWindowsCommandLine(WindowsCommandLine(args)), args) << WindowsCommandLine(args);
    }
}

TEST(CommandLineQuoting, TheProgramNameIsQuotedWithoutEscapes) {
    EXPECT_EQ(WindowsCommandLine({"C:\\Program Files\\KPX\\kpxupdate.exe", "list"}),
              "\"C:\\Program Files\\KPX\\kpxupdate.exe\" list");
    EXPECT_EQ(WindowsCommandLine({"C:\\tools\\", "x y"}), "C:\\tools\\ \"x y\"");
    EXPECT_EQ(SplitWindowsCommandLine("\"C:\\Program Files\\a.exe\" b"),
              (std::vector<std::string>{"C:\\Program Files\\a.exe", "b"}));
}

TEST(CommandLineQuoting, AnOperatorsCommandLineSplitsAsTheCRuntimeSplitsIt) {
    struct Case {
        std::string line;
        std::vector<std::string> args;
    };
    // The C runtime's documented examples, and the edges around them.
    const Case cases[] = {
        {"cmd /c exit 0", {"cmd", "/c", "exit", "0"}},
        {"p \"abc\" d e", {"p", "abc", "d", "e"}},
        {"p a\\\\\\b d\"e f\"g h", {"p", "a\\\\\\b", "de fg", "h"}},
        {"p a\\\\\\\"b c d", {"p", "a\\\"b", "c", "d"}},
        {"p a\\\\\\\\\"b c\" d e", {"p", "a\\\\b c", "d", "e"}},
        {"p a\"b\"\" c d", {"p", "ab\" c d"}},
        {"p \"\" x", {"p", "", "x"}},
        {"p   spaced\t\ttabs  ", {"p", "spaced", "tabs"}},
        {"p \"unclosed arg", {"p", "unclosed arg"}},
        {"", {}},
        // The program's own line, read as UTF-8 from its UTF-16 form: the
        // letters outside ASCII stay whole.
        {"\"C:\\Jörg-Prüfung\\kpxupdate.exe\" export KPX-630 -o \"Ordner-ä\\Überblick.rbf\"",
         {"C:\\Jörg-Prüfung\\kpxupdate.exe", "export", "KPX-630", "-o", "Ordner-ä\\Überblick.rbf"}},
        {"kpxupdate.exe export -o Отчёт.rbf", {"kpxupdate.exe", "export", "-o", "Отчёт.rbf"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitWindowsCommandLine(c.line), c.args) << c.line;
}

}  // namespace
