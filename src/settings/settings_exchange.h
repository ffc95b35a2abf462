// Reading and writing the instrument's settings record over the main window's link.
#pragma once

#include <optional>

#include "settings/instrument_settings.h"

namespace rx350 {
class TfmMain;
}

namespace rx350::settings {

// How long the instrument may take to answer a read.
inline constexpr uint32_t kSettingsAnswerTimeoutMs = 5000;

// Asks the instrument for its record and waits for the answer. Empty when no instrument is
// owned, no answer came in time, or the answer is not exactly one record long.
std::optional<TInstrumentSettings> ReadInstrumentSettings(TfmMain& main);

// Sends `record` to the instrument; false when it could not be sent (no instrument owned).
bool WriteInstrumentSettings(TfmMain& main, const TInstrumentSettings& record);

}  // namespace rx350::settings
