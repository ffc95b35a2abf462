/*
 * Maps the device-information record to and from nine numbered 32-bit words and formats it as
 * text. Word and SetWord give fields indices 0 to 8, with the three MiniMcuKey words at 2-4; Word
 * returns 0 for any other index, and SetWord ignores it. The scramble and descramble functions
 * walk indices 0 to kWordCount - 1 through them. Each word sits as four little-endian bytes at 4 *
 * index and passes through the per-word function with the challenge.
 */
#include "core/firmware/device_info.h"

#include <cstdio>

#include "core/base/le_bytes.h"

namespace rx350::firmware {

uint32_t TDeviceInfo::Word(size_t index) const {
    switch (index) {
        case 0:
            return InfoWord0;
        case 1:
            return SerialNumber;
        case 2:
        case 3:
        case 4:
            return MiniMcuKey[index - 2];
        case 5:
            return HardwareVersion;
        case 6:
            return BiosVersion;
        case 7:
            return FirmwareVersion;
        case 8:
            return FirmwareChecksum;
        default:
            return 0;
    }
}

void TDeviceInfo::SetWord(size_t index, uint32_t value) {
    switch (index) {
        case 0:
            InfoWord0 = value;
            break;
        case 1:
            SerialNumber = value;
            break;
        case 2:
        case 3:
        case 4:
            MiniMcuKey[index - 2] = value;
            break;
        case 5:
            HardwareVersion = value;
            break;
        case 6:
            BiosVersion = value;
            break;
        case 7:
            FirmwareVersion = value;
            break;
        case 8:
            FirmwareChecksum = value;
            break;
        default:
            break;
    }
}

// The three key words seen as six 16-bit halves, low half first: index 3 is the upper half of
// MiniMcuKey[1], and any index outside 0-5 gives 0.
uint16_t TDeviceInfo::MiniMcuKeyWord(int index) const {
    if (index < 0 || index > 5) return 0;
    const uint32_t word = MiniMcuKey[index / 2];
    return static_cast<uint16_t>(index % 2 == 0 ? word : word >> 16);
}

TDeviceInfo DescrambleDeviceInfo(const std::array<uint8_t, TDeviceInfo::kSize>& answer,
                                 uint32_t challenge) {
    TDeviceInfo info;
    for (size_t i = 0; i < TDeviceInfo::kWordCount; ++i)
        info.SetWord(i,
                     DescrambleDeviceInfoWord(core::ReadU32LE(answer.data() + 4 * i), challenge));
    return info;
}

std::array<uint8_t, TDeviceInfo::kSize> ScrambleDeviceInfo(const TDeviceInfo& info,
                                                           uint32_t challenge) {
    std::array<uint8_t, TDeviceInfo::kSize> answer{};
    for (size_t i = 0; i < TDeviceInfo::kWordCount; ++i)
        core::WriteU32LE(answer.data() + 4 * i, ScrambleDeviceInfoWord(info.Word(i), challenge));
    return answer;
}

std::string FormatDeviceInfo(const TDeviceInfo& info, int languageIndex) {
    static constexpr const char* kFormats[] = {
        "        序 列 号: %010u\n\n        硬件版本: %d.%02d\n\n        Bios版本: %d.%02d\n\n     "
        "   固件版本: %d.%02d\n",
        "        序 列 號: %010u\n\n        硬件版本: %d.%02d\n\n        Bios版本: %d.%02d\n\n     "
        "   固件版本: %d.%02d\n",
        "Serial No. %010u\n Hardware: %d.%02d\n     Bios: %d.%02d\n Firmware: %d.%02d",
    };
    // Only three formats exist; any other index gives an empty string.
    if (languageIndex < 0 || languageIndex > 2) return {};
    // Versions are unsigned; major parts stay below 2^32 / 100, so they fit an int.
    const auto major = [](uint32_t v) { return static_cast<int>(v / 100); };
    const auto minor = [](uint32_t v) { return static_cast<int>(v % 100); };
    char text[256];
    const int length = std::snprintf(
        text, sizeof text, kFormats[languageIndex], static_cast<unsigned>(info.SerialNumber),
        major(info.HardwareVersion), minor(info.HardwareVersion), major(info.BiosVersion),
        minor(info.BiosVersion), major(info.FirmwareVersion), minor(info.FirmwareVersion));
    // snprintf returns the length it would have written, which may pass the buffer; the text is
    // then cut to the 255 bytes held, and a negative result gives an empty string.
    return length > 0
               ? std::string(text,
                             static_cast<size_t>(length) < sizeof text ? length : sizeof text - 1)
               : std::string();
}

}  // namespace rx350::firmware
