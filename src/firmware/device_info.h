// The instrument's identity: nine 32-bit words.
#pragma once

#include <cstdint>

namespace rx350::firmware {

struct TDeviceInfo {
    uint32_t InfoWord0 = 0;
    uint32_t SerialNumber = 0;  // 0: not read yet
    uint32_t MiniMcuKey[3] = {};
    uint32_t HardwareVersion = 0;
    uint32_t BiosVersion = 0;
    uint32_t FirmwareVersion = 0;
    uint32_t FirmwareChecksum = 0;
};
static_assert(sizeof(TDeviceInfo) == 36);

}  // namespace rx350::firmware
