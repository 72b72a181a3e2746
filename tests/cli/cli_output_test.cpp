/*
 * Pins how message text and tables come out on a terminal: each kind of line break becomes one
 * newline, and columns are padded by character count.
 */
#include <gtest/gtest.h>

#include "cli/terminal/cli_output.h"

TEST(CliOutput, TerminalTextTurnsEveryWizardLineBreakIntoOne) {
    EXPECT_EQ(TerminalText("a\r\nb"), "a\nb");
    // The lone "\r" inside some messages is a line break of its own.
    EXPECT_EQ(TerminalText("described\rin Appendix E\r\n"), "described\nin Appendix E\n");
    EXPECT_EQ(TerminalText("end\r"), "end\n");
    EXPECT_EQ(TerminalText("\r\n\r\n"), "\n\n");
}

TEST(CliOutput, TableColumnsAlignByCharactersNotBytes) {
    const std::string table = FormatTable({"code", "role"}, {{"3", "Source (MST \u2013 2 streams)"}, {"11", "Sink"}});
    EXPECT_EQ(table,
              "code  role\n"
              "3     Source (MST \u2013 2 streams)\n"
              "11    Sink\n");
    // Two dashes take six bytes in UTF-8 but two columns, so one space of padding and the gap of
    // two follow them.
    const std::string wide = FormatTable({}, {{"\u2013\u2013", "x"}, {"abc", "y"}});
    EXPECT_EQ(wide, "\u2013\u2013   x\nabc  y\n");
}
