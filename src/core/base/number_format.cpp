#include "core/base/number_format.h"

namespace rx350::core {

std::string FormatScaled(int64_t value, int scale, int decimals, const std::string& separator) {
    static constexpr int64_t kPow10[] = {1,      10,      100,      1000,      10000,
                                         100000, 1000000, 10000000, 100000000, 1000000000};
    if (scale < 0 || scale > 9 || decimals < 0 || decimals > scale) return {};
    const bool negative = value < 0;
    // Work on the magnitude in unsigned arithmetic so that INT64_MIN cannot overflow.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    const uint64_t drop = static_cast<uint64_t>(kPow10[scale - decimals]);
    // Half away from zero: a remainder of exactly half a unit rounds the magnitude up.
    const uint64_t rounded = magnitude / drop + ((magnitude % drop) * 2 >= drop ? 1 : 0);
    const uint64_t unit = static_cast<uint64_t>(kPow10[decimals]);
    std::string text = std::to_string(rounded / unit);
    if (decimals > 0) {
        std::string fraction = std::to_string(rounded % unit);
        text += separator;
        text.append(static_cast<size_t>(decimals) - fraction.size(), '0');
        text += fraction;
    }
    if (negative && rounded != 0) text.insert(0, "-");
    return text;
}

}  // namespace rx350::core
