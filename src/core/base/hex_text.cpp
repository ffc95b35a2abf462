/*
 * Formats bytes and words as hexadecimal text by indexing a sixteen-character digit table chosen
 * by case.
 */
#include "core/base/hex_text.h"

namespace rx350::core {

namespace {

const char* Digits(HexCase hexCase) {
    return hexCase == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
}

}  // namespace

std::string HexBytes(const uint8_t* bytes, size_t length, HexCase hexCase, char separator,
                     bool trailing) {
    std::string text;
    if (bytes == nullptr) return text;
    const char* digits = Digits(hexCase);
    // Three characters per byte hold two digits and a separator.
    text.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        // A separator goes before every byte except the first.
        if (i > 0 && separator != '\0') text += separator;
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    if (trailing && length > 0 && separator != '\0') text += separator;
    return text;
}

std::string HexWord(uint32_t value, int digits) {
    // digits is clamped to 1..8, and bits above it are dropped: HexWord(0x12345, 4) is "0x2345".
    if (digits < 1) digits = 1;
    if (digits > 8) digits = 8;
    std::string text = "0x";
    const char* hex = Digits(HexCase::Upper);
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += hex[(value >> shift) & 0x0F];
    return text;
}

}  // namespace rx350::core
