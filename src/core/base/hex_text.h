// Hexadecimal text of bytes and words: the one formatter behind the console lines, the grid's
// 76 bytes, the settings form, the tool's JSON and the simulator's log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rx350::core {

enum class HexCase { Upper, Lower };

// Two digits per byte, `separator` between bytes (none when it is '\0'), and one after the last
// byte as well when `trailing` is set: HexBytes({0x0A, 0xFF}, 2) is "0A FF",
// HexBytes(…, HexCase::Lower, '\0') is "0aff". A null pointer gives "".
std::string HexBytes(const uint8_t* bytes, size_t length, HexCase hexCase = HexCase::Upper,
                     char separator = ' ', bool trailing = false);

// "0x" and a word in exactly `digits` upper-case digits (1 ≤ digits ≤ 8): HexWord(0x608, 4) is
// "0x0608".
std::string HexWord(uint32_t value, int digits);

}  // namespace rx350::core
