/*
 * Parses operator-typed numbers by collecting their decimal digits into a string and scaling them
 * with integer arithmetic. ParseDecimalScaled reads a sign, a mantissa with at most one separator
 * and an exponent, then shifts the digits by exponent minus fraction digits plus scale, truncating
 * or clamping the result. ParseDecimalInteger does a bounded 32-bit read. Both trim only blanks
 * and tabs.
 */
#include "core/base/decimal_text.h"

namespace rx350::core {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<int64_t> ParseDecimalScaled(std::string_view text, int scale,
                                          std::string_view separator) {
    text = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

    std::string digits;  // every mantissa digit, integer and fraction part together
    int64_t fractionDigits = 0;
    bool seenSeparator = false;
    while (i < text.size()) {
        if (IsDigit(text[i])) {
            digits += text[i++];
            if (seenSeparator) ++fractionDigits;
        } else if (!seenSeparator && text.substr(i, 1) == ".") {
            seenSeparator = true;
            i += 1;
        } else if (!seenSeparator && !separator.empty() && text.substr(i).starts_with(separator)) {
            seenSeparator = true;
            i += separator.size();
        } else {
            break;
        }
    }
    if (digits.empty()) return std::nullopt;

    int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            exponentNegative = text[i++] == '-';
        // An 'e' with no digit after it or after its sign makes the whole text no number.
        if (i == text.size() || !IsDigit(text[i])) return std::nullopt;
        // Beyond this any mantissa is either zero or clamped, so larger exponents need no digits.
        constexpr int64_t kExponentCap = 100000;
        while (i < text.size() && IsDigit(text[i])) {
            // Later digits are still consumed so that the end check passes, while the exponent
            // stays below 10^6.
            if (exponent < kExponentCap) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (exponentNegative) exponent = -exponent;
    }
    if (i != text.size()) return std::nullopt;

    const size_t firstSignificant = digits.find_first_not_of('0');
    // An all-zero mantissa is 0 whatever its sign or exponent: "-0e99" gives 0.
    if (firstSignificant == std::string::npos) return 0;
    digits.erase(0, firstSignificant);

    // The value is digits × 10^shift; truncation toward zero drops the digits right of the point.
    const int64_t shift = exponent - fractionDigits + scale;
    constexpr int64_t kMaxDigits = 18;  // below kDecimalClamp = 10^18
    // kept is how many leading digits survive truncation: for "-0.009" at scale 2 the digits are
    // "9" and shift is -1, so kept is 0 and the result is 0.
    int64_t kept = static_cast<int64_t>(digits.size()) + (shift < 0 ? shift : 0);
    if (kept <= 0) return 0;
    // With more than 18 digits after scaling, the value would reach 10^18, so it is clamped; below
    // that it fits in int64.
    if (kept + (shift > 0 ? shift : 0) > kMaxDigits)
        return negative ? -kDecimalClamp : kDecimalClamp;
    int64_t value = 0;
    for (int64_t k = 0; k < kept; ++k) value = value * 10 + (digits[static_cast<size_t>(k)] - '0');
    for (int64_t k = 0; k < shift; ++k) value *= 10;
    return negative ? -value : value;
}

std::optional<int32_t> ParseDecimalInteger(std::string_view text) {
    text = Trim(text);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return std::nullopt;
        magnitude = magnitude * 10 + (text[i] - '0');
        // Stopping just past 2^31 keeps long inputs from overflowing, while still admitting
        // "-2147483648".
        if (magnitude > int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    const int64_t value = negative ? -magnitude : magnitude;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<int32_t>(value);
}

std::string NotAFloatText(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid floating point value";
}

}  // namespace rx350::core
