/*
 * Checks FormatScaled, which prints an integer divided by a power of ten with a set number of
 * decimals, along with the unit wrappers built on it and the two hex formatters.
 */
#include "core/base/number_format.h"

#include <gtest/gtest.h>

#include "core/base/hex_text.h"

using rx350::core::FormatScaled;

// Example: 125 at scale 2 is 1.25, which rounds half away from zero to 1.3 at one decimal, and
// -125 to -1.3. Meanwhile -4 at scale 2 rounds to 0.0 with no minus sign.
TEST(NumberFormat, RoundsHalfAwayFromZeroWithAtLeastOneIntegerDigit) {
    struct Case {
        int64_t value;
        int scale, decimals;
        const char* text;
    };
    const Case cases[] = {
        {123, 3, 2, "0.12"},
        {4987, 3, 2, "4.99"},
        {-50, 3, 2, "-0.05"},
        {5020, 3, 2, "5.02"},
        {153, 2, 2, "1.53"},
        {153, 2, 1, "1.5"},
        {1234, 2, 1, "12.3"},
        {125, 2, 1, "1.3"},
        {-125, 2, 1, "-1.3"},
        {0, 2, 2, "0.00"},
        {-5, 2, 2, "-0.05"},
        {-4, 2, 1, "0.0"},
        {2000, 3, 1, "2.0"},
        {10000, 2, 1, "100.0"},
        {5, 2, 1, "0.1"},
        {12, 2, 2, "0.12"},
        {INT32_MIN, 2, 2, "-21474836.48"},
        {INT32_MAX, 3, 2, "2147483.65"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatScaled(c.value, c.scale, c.decimals), c.text) << c.value << "/" << c.scale;
}

TEST(NumberFormat, UsesTheGivenSeparatorAndUnits) {
    EXPECT_EQ(FormatScaled(150, 2, 2, ","), "1,50");
    EXPECT_EQ(rx350::core::FormatOhm2(150), "1.50Ω");
    EXPECT_EQ(rx350::core::FormatOhm1(153), "1.5Ω");
    EXPECT_EQ(rx350::core::FormatVolt2(-50), "-0.05V");
}

// HexBytes defaults to upper case with spaces between bytes. The trailing flag adds a space after
// the last byte, a '\0' separator joins the bytes, and zero length or a null pointer gives "".
TEST(HexText, EveryShapeTheProgramPrints) {
    using rx350::core::HexBytes;
    using rx350::core::HexCase;
    const uint8_t bytes[] = {0x0A, 0xFF, 0x00};
    EXPECT_EQ(HexBytes(bytes, 3), "0A FF 00");                              // simulator log
    EXPECT_EQ(HexBytes(bytes, 3, HexCase::Upper, ' ', true), "0A FF 00 ");  // console, grid
    EXPECT_EQ(HexBytes(bytes, 3, HexCase::Lower, '\0'), "0aff00");          // tool JSON
    EXPECT_EQ(HexBytes(bytes, 0, HexCase::Upper, ' ', true), "");
    EXPECT_EQ(HexBytes(nullptr, 3), "");
    EXPECT_EQ(rx350::core::HexWord(0x608, 4), "0x0608");
    EXPECT_EQ(rx350::core::HexWord(0xDEADBEEF, 8), "0xDEADBEEF");
}
