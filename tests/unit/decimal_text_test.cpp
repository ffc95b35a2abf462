/*
 * Checks the decimal text readers against tables of inputs. ParseDecimalScaled turns text into an
 * integer count of 10^-scale units without going through a binary float, ParseDecimalInteger reads
 * a plain 32-bit integer, and NotAFloatText builds the message for a text that holds no number.
 * Each table row pairs a text with its expected optional result, and std::nullopt marks a text the
 * reader must refuse.
 */
#include "core/base/decimal_text.h"

#include <gtest/gtest.h>

#include <optional>

using rx350::core::kDecimalClamp;
using rx350::core::ParseDecimalInteger;
using rx350::core::ParseDecimalScaled;

// Each accepted text must equal its exact decimal value times 10^scale, with the digits past the
// scale dropped toward zero. For example, "-1.239" at scale 2 is -123.9, which is cut to -123, and
// "-0.009" is -0.9, which is cut to 0. Values beyond the range are held at ±kDecimalClamp rather
// than refused.
TEST(DecimalText, ScalesTheDecimalTextExactlyAndTruncatesTowardZero) {
    struct Case {
        const char* text;
        int scale;
        std::optional<int64_t> value;
    };
    const Case cases[] = {
        // Texts that a binary float turns one unit low.
        {"2.1", 2, 210},
        {"0.29", 2, 29},
        {"4.35", 2, 435},
        {"1.15", 2, 115},
        {"2.3", 3, 2300},
        {"1.239", 2, 123},
        {"1.50", 2, 150},
        {"12.3", 2, 1230},
        {"10", 2, 1000},
        {"10.5", 2, 1050},
        {"-1.239", 2, -123},
        {"-0.009", 2, 0},
        {"+5", 2, 500},
        {"5.", 2, 500},
        {".5", 2, 50},
        {"  7.25 ", 2, 725},
        {"\t3\t", 0, 3},
        {"0000.0100", 2, 1},
        {"0", 2, 0},
        {"-0", 2, 0},
        {"1e1", 2, 1000},
        {"2.5E-1", 2, 25},
        {"1e-3", 2, 0},
        {"12E+0", 2, 1200},
        {"5.0", 3, 5000},
        {"1e999999999999", 2, kDecimalClamp},
        {"-99999999999999999999", 2, -kDecimalClamp},
        {"0e99999", 2, 0},
        {"1e-99999", 2, 0},
        {"21474836.47", 2, 2147483647},
        // No number.
        {"", 2, std::nullopt},
        {"   ", 2, std::nullopt},
        {"abc", 2, std::nullopt},
        {".", 2, std::nullopt},
        {"-", 2, std::nullopt},
        {"1.2.3", 2, std::nullopt},
        {"1,5", 2, std::nullopt},
        {"1e", 2, std::nullopt},
        {"1e+", 2, std::nullopt},
        {"e5", 2, std::nullopt},
        {"1 0", 2, std::nullopt},
        {"10Ω", 2, std::nullopt},
        {"0x10", 2, std::nullopt},
        {"inf", 2, std::nullopt},
        {"--1", 2, std::nullopt},
    };
    // Streaming c.text names the failing row, which the loop would otherwise hide.
    for (const Case& c : cases) EXPECT_EQ(ParseDecimalScaled(c.text, c.scale), c.value) << c.text;
}

// The separator given as the third argument is taken in place of the point, but a text holding
// both counts as no number. The separator is matched as a byte string, so one of several bytes
// works as well.
TEST(DecimalText, AcceptsTheLocaleSeparatorBesideThePoint) {
    EXPECT_EQ(ParseDecimalScaled("1,5", 2, ","), 150);
    EXPECT_EQ(ParseDecimalScaled("1.5", 2, ","), 150);
    EXPECT_EQ(ParseDecimalScaled("1,5.0", 2, ","), std::nullopt);
    EXPECT_EQ(ParseDecimalScaled("1٫25", 2, "٫"), 125);  // a separator of more than one byte
}

// Anything beyond blanks, one sign and decimal digits is refused, including a fraction or an
// exponent. Values outside int32_t give std::nullopt instead of being clamped as in the scaled
// reader.
TEST(DecimalText, ReadsDecimalIntegersOfThirtyTwoBits) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    const Case cases[] = {
        {"0", 0},
        {"10", 10},
        {"11", 11},
        {" -3 ", -3},
        {"+4", 4},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"$10", std::nullopt},
        {"-", std::nullopt},
        {"1e1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDecimalInteger(c.text), c.value) << c.text;
}

TEST(DecimalText, NamesTheTextThatIsNoNumber) {
    EXPECT_EQ(rx350::core::NotAFloatText("abc"), "'abc' is not a valid floating point value");
    EXPECT_EQ(rx350::core::NotAFloatText(""), "'' is not a valid floating point value");
}
