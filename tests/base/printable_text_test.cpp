// Outside text on a terminal: every control a terminal or the bidi
// algorithm would act on is shown escaped; letters of any script stay.

#include <gtest/gtest.h>

#include <string>

#include "base/printable_text.h"

TEST(PrintableText, EscapesEveryControlAndKeepsEveryLetter) {
    struct Case {
        const char* what;
        // A std::string, not a pointer, so that the case with a NUL keeps the bytes after it.
        std::string text;
        std::string shown;
    };
    // Some literals are split after an escape, as in "\x9B" "31m", because a hex escape would
    // otherwise take in the digits that follow.
    const Case cases[] = {
        {"plain ASCII", "KPX-630 [A1B2C3D4]", "KPX-630 [A1B2C3D4]"},
        {"letters of other scripts", "caf\xC3\xA9 \xD0\x9A\xD0\x9F\xD0\xA5 \xE6\xB8\xAC", "caf\xC3\xA9 \xD0\x9A\xD0\x9F\xD0\xA5 \xE6\xB8\xAC"},
        {"a title, a clear screen and a bell", "\x1B]0;owned\x07\x1B[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
        {"line ends and tabs", "a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
        {"C1 CSI and NEL as UTF-8", "\xC2\x9B" "31m\xC2\x85", "\\u009B31m\\u0085"},
        {"the first and last C1 controls", "\xC2\x80\xC2\x9F", "\\u0080\\u009F"},
        {"no-break space is no control", "\xC2\xA0", "\xC2\xA0"},
        {"bidi overrides and embeddings", "\xE2\x80\xAA\xE2\x80\xAE" "evil", "\\u202A\\u202Eevil"},
        {"bidi isolates", "\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
        {"beside the bidi controls", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
        {"a lone 8-bit CSI", "\x9B" "31m", "\\x9B31m"},
        {"invalid lead bytes", "\xFF\xC0\xC1\xF5", "\\xFF\\xC0\\xC1\\xF5"},
        {"an overlong ESC", "\xC0\x9B", "\\xC0\\x9B"},
        {"a sequence cut short", "ab\xE2\x80", "ab\\xE2\\x80"},
        {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"four bytes, well formed", "\xF0\x9F\x94\x8C", "\xF0\x9F\x94\x8C"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(PrintableText(c.text), c.shown) << c.what;
}
