// Exact reading of numbers typed by the operator.
//
// A limit typed as "2.1" Ω must be stored as 210 hundredths, not 209: going through a binary
// float can land one unit low. These parsers work on the decimal digits themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rx350::core {

// The largest magnitude ParseDecimalScaled returns; larger values are clamped to it. It lies far
// outside every range the program accepts, so a clamped value is always refused by the caller.
inline constexpr int64_t kDecimalClamp = 1'000'000'000'000'000'000;

// Reads `text` as a decimal number and returns the number × 10^scale, truncated toward zero.
// Accepted: blanks around the number, an optional sign, digits with at most one decimal
// separator ("." or `separator`) and at least one digit in all ("5", "5.", ".5", "-0.29"), and
// an optional exponent ("1e1", "2.5E-1"). Anything else is no number (empty result).
// ParseDecimalScaled("2.1", 2) is 210, ("1.239", 2) is 123, ("-0.009", 2) is 0.
std::optional<int64_t> ParseDecimalScaled(std::string_view text, int scale,
                                          std::string_view separator = ".");

// Reads `text` as a decimal integer that fits in 32 bits: blanks around it, an optional sign,
// digits only. "10" is 10, " -3 " is -3; "1.0", "0x10", "abc" and "" are no integer.
std::optional<int32_t> ParseDecimalInteger(std::string_view text);

// The text the program shows for a number it cannot read: 'abc' is not a valid floating point
// value.
std::string NotAFloatText(std::string_view text);

}  // namespace rx350::core
