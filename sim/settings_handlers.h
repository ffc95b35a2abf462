// The virtual instrument's settings record and identity. Other features read or adjust them
// (a firmware scenario sets the checksum the instrument reports, for instance).
#pragma once

#include "core/firmware/device_info.h"
#include "core/settings/instrument_settings.h"

namespace rx350::sim {

// The record the instrument keeps; CMD_WRITE_SETTINGS replaces it.
settings::TInstrumentSettings& StoredSettings();

// The identity answered to CMD_DEVICE_INFO, before scrambling.
firmware::TDeviceInfo& Identity();

}  // namespace rx350::sim
