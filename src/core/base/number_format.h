// Decimal display of the instrument's fixed-point integers (hundredths of an ohm, millivolts).
//
// The values are exact integers, so they are formatted with integer arithmetic: no binary
// floating point can turn 1.25 into "1.2". Rounding is half away from zero, there is always at
// least one integer digit, and a value that rounds to zero is shown without a minus sign.
#pragma once

#include <cstdint>
#include <string>

namespace rx350::core {

// Formats value × 10^-scale with exactly `decimals` decimals (0 ≤ decimals ≤ scale ≤ 9) and
// `separator` as the decimal separator. FormatScaled(1234, 2, 1) is "12.3", FormatScaled(-5, 2, 2)
// is "-0.05", FormatScaled(4987, 3, 2) is "4.99".
std::string FormatScaled(int64_t value, int scale, int decimals,
                         const std::string& separator = ".");

// The display patterns used across the program, on values in hundredths of an ohm or millivolts.
inline std::string FormatOhm2(int32_t hundredths, const std::string& sep = ".") {
    return FormatScaled(hundredths, 2, 2, sep) + "Ω";  // "0.00Ω"
}
inline std::string FormatOhm1(int32_t hundredths, const std::string& sep = ".") {
    return FormatScaled(hundredths, 2, 1, sep) + "Ω";  // "0.0Ω"
}
inline std::string FormatVolt2(int32_t millivolts, const std::string& sep = ".") {
    return FormatScaled(millivolts, 3, 2, sep) + "V";  // "0.00V"
}

}  // namespace rx350::core
