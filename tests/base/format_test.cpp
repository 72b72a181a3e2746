/*
 * Checks that Format fills in hexadecimal and rounded decimal values, and returns a text of 1001
 * characters whole.
 */
#include "base/format.h"

#include <gtest/gtest.h>

TEST(Format, FillsPrintfFormats) {
    EXPECT_EQ(Format("--- address %X", 0xFFFFF000u), "--- address FFFFF000");
    EXPECT_EQ(Format("Completed in %.1f seconds", 12.0), "Completed in 12.0 seconds");
}

TEST(Format, LongTextsAreNotCut) {
    const std::string long_text(1000, 'x');
    EXPECT_EQ(Format("%s!", long_text.c_str()), long_text + "!");
}
