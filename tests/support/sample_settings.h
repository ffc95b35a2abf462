// The settings record the tests start from: every field away from its default, the reserved
// words counting up from 0xA0 so a test sees them carried through untouched.
#pragma once

#include <numeric>

#include "core/settings/instrument_settings.h"

namespace rx350::testing {

inline settings::TInstrumentSettings SampleSettingsRecord() {
    settings::TInstrumentSettings r;
    r.Language = 0;
    r.CableType = 1;
    r.AppleShield = 2;
    r.AppleImp = 150;
    r.AppleDpDmResMin = 1234;
    r.AppleDpDmResMax = 4000;
    r.AppleStandbyVoltage = 2050;
    r.ChipVersion = 1;
    r.ChipCode = 1;
    r.Msn = 2;
    r.Asn = 0;
    r.AppleTryCount = 3;
    r.GeneralShield = 1;
    r.GeneralImp = 80;
    r.GeneralDpDmResMin = 5;
    r.GeneralDpDmResMax = 9999;
    std::iota(r.Reserved.begin(), r.Reserved.end(), uint8_t{0xA0});
    r.GeneralTryCount = 10;
    return r;
}

}  // namespace rx350::testing
