#include "devicelink/device_label.h"

#include <gtest/gtest.h>

TEST(SerialText, LongSerialsAreSwappedPairByPairShortOnesKept) {
    struct Case {
        std::u16string serial;
        const char* text;
    };
    const Case cases[] = {
        {u"ABCDEFGHIJKLMNOP", "BADCFEHGJILKNMPO"},
        {u"A1B2C3D4", "A1B2C3D4"},
        {u"ABCDEFGHIJK", "ABCDEFGHIJK"},    // 11 characters: kept
        {u"ABCDEFGHIJKL", "BADCFEHGJILK"},  // 12: swapped
        // 13: the 13th character swaps with the terminating zero, which ends the text.
        {u"ABCDEFGHIJKLM", "BADCFEHGJILK"},
        {u"ABCDEFGHIJKLMNOPQRST", "BADCFEHGJILKNMPO"},  // cut to 16 first
        {u"AB\u00e9D", "AB?D"},
        {std::u16string(u"AB\0CD", 5), "AB"},
        {u"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SerialText(c.serial), c.text) << c.text;
}

TEST(BoundedDeviceName, CutAtTheFirstZeroAndTo64Bytes) {
    EXPECT_EQ(BoundedDeviceName(std::string(100, 'x')), std::string(64, 'x'));
    EXPECT_EQ(BoundedDeviceName(std::string("KPX\0-630", 8)), "KPX");
    EXPECT_EQ(MakeDeviceLabel("KPX-630", "A1B2C3D4"), "KPX-630 [A1B2C3D4]");
    // A name is data, never a format.
    EXPECT_EQ(MakeDeviceLabel("%s%n", "A1"), "%s%n [A1]");
}
