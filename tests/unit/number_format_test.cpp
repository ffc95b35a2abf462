#include "core/number_format.h"

#include <gtest/gtest.h>

using rx350::core::FormatScaled;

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
