// The instrument's identity: nine 32-bit words, and how they travel scrambled by a challenge.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rx350::firmware {

// Shared with the instrument's firmware (and rx350-sim): every word of the identity answer is
// ((plain XOR challenge) + DEVICE_INFO_BIAS) modulo 2^32.
inline constexpr uint32_t DEVICE_INFO_BIAS = 0x5D3A96C7u;

struct TDeviceInfo {
    static constexpr size_t kSize = 36;
    static constexpr size_t kWordCount = 9;

    uint32_t InfoWord0 = 0;
    uint32_t SerialNumber = 0;  // 0: not read yet
    uint32_t MiniMcuKey[3] = {};
    uint32_t HardwareVersion = 0;  // × 100
    uint32_t BiosVersion = 0;      // × 100
    uint32_t FirmwareVersion = 0;  // × 100
    uint32_t FirmwareChecksum = 0;

    // The words in wire order, 0..8.
    uint32_t Word(size_t index) const;
    void SetWord(size_t index, uint32_t value);
    // Key word 0..5 of the MiniMCU block: words 2-4 read as six little-endian 16-bit halves.
    uint16_t MiniMcuKeyWord(int index) const;

    bool operator==(const TDeviceInfo&) const = default;
};
static_assert(sizeof(TDeviceInfo) == TDeviceInfo::kSize);

inline uint32_t ScrambleDeviceInfoWord(uint32_t plain, uint32_t challenge) {
    return (plain ^ challenge) + DEVICE_INFO_BIAS;
}
inline uint32_t DescrambleDeviceInfoWord(uint32_t wire, uint32_t challenge) {
    return (wire - DEVICE_INFO_BIAS) ^ challenge;
}

// The plain record from a 36-byte answer to `challenge`.
TDeviceInfo DescrambleDeviceInfo(const std::array<uint8_t, TDeviceInfo::kSize>& answer,
                                 uint32_t challenge);
// The instrument's side: the answer it sends for `info` and `challenge`.
std::array<uint8_t, TDeviceInfo::kSize> ScrambleDeviceInfo(const TDeviceInfo& info,
                                                           uint32_t challenge);

// The text of the information box (UTF-8) for language 0 (Simplified Chinese), 1 (Traditional
// Chinese) or 2 (English); empty for any other language.
std::string FormatDeviceInfo(const TDeviceInfo& info, int languageIndex);

}  // namespace rx350::firmware
