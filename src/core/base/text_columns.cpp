/*
 * Counts the terminal columns of UTF-8 text by decoding each sequence by hand and classifying its
 * code point against fixed ranges of wide and zero-width characters. PadToColumns uses that count
 * to add blanks.
 */
#include "core/base/text_columns.h"

#include <cstdint>

namespace rx350::core {
namespace {

bool IsWide(uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsCombining(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0xFE00 && c <= 0xFE0F);
}

}  // namespace

int TerminalColumns(std::string_view s) {
    int columns = 0;
    size_t i = 0;
    while (i < s.size()) {
        const uint8_t lead = static_cast<uint8_t>(s[i]);
        // A length of 0 marks a continuation byte or a lead byte of 0xF8 or above.
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        // A sequence is broken when its lead is unknown, it runs past the end, or a continuation
        // byte lacks the 10xxxxxx pattern. It then counts one column and advances one byte, so the
        // next byte is tried as a lead.
        bool valid = length > 0 && i + static_cast<size_t>(length) <= s.size();
        uint32_t c = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
        for (int k = 1; valid && k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(s[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!valid) {
            ++columns;
            ++i;
            continue;
        }
        // "中" (U+4E2D) takes 2 columns; U+0301, a combining accent, takes 0.
        columns += IsWide(c) ? 2 : IsCombining(c) ? 0 : 1;
        i += static_cast<size_t>(length);
    }
    return columns;
}

std::string PadToColumns(std::string_view utf8, int columns) {
    std::string text(utf8);
    const int used = TerminalColumns(utf8);
    // A text already wider than columns is returned unchanged.
    if (used < columns) text.append(static_cast<size_t>(columns - used), ' ');
    return text;
}

}  // namespace rx350::core
