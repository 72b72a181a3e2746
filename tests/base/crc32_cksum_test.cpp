/*
 * Pins the CRC to its catalogue check value, and to all ones for empty input.
 */
#include "base/crc32_cksum.h"

#include <gtest/gtest.h>

TEST(Crc32Cksum, CatalogueCheckValue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32Cksum(digits), 0x765E7680u);
    EXPECT_EQ(Crc32Cksum({}), 0xFFFFFFFFu);
}
