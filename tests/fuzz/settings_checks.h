// What the settings fuzz targets demand of any record the program is about to write: every
// value inside the dialog's ranges, and the reserved words exactly as the instrument sent them.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "core/settings/instrument_settings.h"

namespace rx350::fuzz {

inline void Check(bool condition) {
    if (!condition) std::abort();
}

inline void CheckWritable(const settings::TInstrumentSettings& r,
                          const settings::TInstrumentSettings& received) {
    const auto within = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
    Check(within(r.AppleImp, 0, 1000) && within(r.GeneralImp, 0, 1000));
    Check(within(r.AppleDpDmResMin, 0, 10000) && within(r.AppleDpDmResMax, 0, 10000));
    Check(within(r.GeneralDpDmResMin, 0, 10000) && within(r.GeneralDpDmResMax, 0, 10000));
    Check(r.AppleStandbyVoltage == 0 || within(r.AppleStandbyVoltage, 2000, 5000));
    Check(within(r.AppleTryCount, 0, 10) && within(r.GeneralTryCount, 0, 10));
    Check(r.Reserved == received.Reserved);
}

}  // namespace rx350::fuzz
