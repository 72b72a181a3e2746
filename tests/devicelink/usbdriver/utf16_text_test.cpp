// USB strings are UTF-16; the rest of the program speaks UTF-8. A broken
// string must still convert, and a cut name must stay valid text.

#include <gtest/gtest.h>

#include "devicelink/usbdriver/utf16_text.h"

namespace {

TEST(Utf16TextTest, ConvertsBothWaysAndMarksBrokenSequences) {
    struct Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Case roundTrips[] = {
        {u"KPX-630", "KPX-630"},
        {u"Gr\u00fc\u00dfe \u2013 A",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x80\x93 A"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"", ""},
    };
    for (const Case& c : roundTrips) {
        EXPECT_EQ(Utf8Of(c.utf16), c.utf8);
        EXPECT_EQ(Utf16Of(c.utf8), c.utf16);
    }
    // Lone surrogates from a device, invalid bytes from sysfs: one U+FFFD each.
    EXPECT_EQ(Utf8Of(std::u16string{char16_t(0xD800), u'A', char16_t(0xDC00)}),
              "\xEF\xBF\xBD"
              "A\xEF\xBF\xBD");
    EXPECT_EQ(Utf16Of("A\xFF"
                      "B"),
              u"A\uFFFDB");
    EXPECT_EQ(Utf16Of("A\xC3"), u"A\uFFFD");                    // cut short
    EXPECT_EQ(Utf16Of("\xC0\xAF"), u"\uFFFD\uFFFD");            // overlong
    EXPECT_EQ(Utf16Of("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
}

TEST(Utf16TextTest, PrefixNeverCutsACharacter) {
    EXPECT_EQ(Utf8Prefix("KPX-630", 64), "KPX-630");
    EXPECT_EQ(Utf8Prefix("ab\xC3\xA9", 4), "ab\xC3\xA9");
    EXPECT_EQ(Utf8Prefix("ab\xC3\xA9", 3), "ab");
    EXPECT_EQ(Utf8Prefix("\xF0\x9F\x98\x80", 3), "");
}

}  // namespace
