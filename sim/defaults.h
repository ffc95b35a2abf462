// What a freshly started virtual instrument holds: its identity and its settings record. Tests
// read them from here rather than keeping copies of their own.
#pragma once

#include <cstdint>

#include "core/base/le_bytes.h"
#include "core/firmware/device_info.h"
#include "core/settings/instrument_settings.h"

namespace rx350::sim {

constexpr uint32_t kDefaultSerialNumber = 16080123;

// Words the PC neither shows nor changes; distinct bytes so that any change shows.
constexpr uint32_t kDefaultReservedWords[5] = {0x11223344u, 0xA5A5A5A5u, 0x00000001u, 0xFFFFFFFFu,
                                               0x80706050u};

inline firmware::TDeviceInfo DefaultIdentity() {
    firmware::TDeviceInfo i;
    i.InfoWord0 = 0x52583530u;
    i.SerialNumber = kDefaultSerialNumber;
    i.MiniMcuKey[0] = 0x3C5A9617u;
    i.MiniMcuKey[1] = 0xE1D2C3B4u;
    i.MiniMcuKey[2] = 0x0F1E2D3Cu;
    i.HardwareVersion = 105;
    i.BiosVersion = 201;
    i.FirmwareVersion = 312;
    i.FirmwareChecksum = 0;
    return i;
}

inline settings::TInstrumentSettings DefaultSettings() {
    settings::TInstrumentSettings r;
    r.Language = 0;
    r.CableType = 0;
    r.AppleShield = 1;
    r.AppleImp = 100;
    r.AppleDpDmResMin = 0;
    r.AppleDpDmResMax = 300;
    r.AppleStandbyVoltage = 4500;
    r.ChipVersion = 1;
    r.ChipCode = 1;
    r.Msn = 1;
    r.Asn = 1;
    r.AppleTryCount = 3;
    r.GeneralShield = 0;
    r.GeneralImp = 150;
    r.GeneralDpDmResMin = 0;
    r.GeneralDpDmResMax = 500;
    for (int i = 0; i < 5; ++i)
        core::WriteU32LE(r.Reserved.data() + 4 * i, kDefaultReservedWords[i]);
    r.GeneralTryCount = 2;
    return r;
}

}  // namespace rx350::sim
