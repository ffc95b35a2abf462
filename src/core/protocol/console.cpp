/*
 * Builds the console's line for one answer. Every byte is shown in hex. A 22-byte answer also gets
 * the text held in its bytes after the first.
 */
#include "core/protocol/console.h"

#include <cstring>

#include "core/results/instrument_messages.h"

namespace rx350::protocol {

ConsoleAnswerLine DescribeConsoleAnswer(const uint8_t* payload, uint32_t length) {
    ConsoleAnswerLine line;
    line.hex = "收到: " + results::HexPairs(payload, length);
    if (length == kTextAnswerLength && payload != nullptr) {
        line.hasText = true;
        const auto* text = reinterpret_cast<const char*>(payload + 1);
        // The text stops at the first zero byte among those 21 bytes; if there is none, all 21
        // bytes are taken.
        const void* zero = std::memchr(text, 0, kTextAnswerLength - 1);
        line.textBytes.assign(text,
                              zero ? static_cast<const char*>(zero) - text : kTextAnswerLength - 1);
    }
    return line;
}

}  // namespace rx350::protocol
