// Intel HEX record lines for tests and benchmarks, put together by hand so that they never share a
// fault with the readers they feed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rx350::testing {

// ":LLAAAATT<data>CC" in upper case with its checksum, then `ending`.
inline std::string HexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data,
                             const char* ending = "\r\n") {
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(data.size()),
                                  static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                                  type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string line = ":";
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        line += pair;
    }
    return line + ending;
}

}  // namespace rx350::testing
