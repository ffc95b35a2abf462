// The answers of the protocol console and of the zero calibration, as the main window's
// dispatcher hands them over.
#pragma once

#include <cstdint>

namespace rx350 {
class TfmMain;
}

namespace rx350::protocol {

// Adds one answer line of MSG_PROTOCOL_BYTES to the console memo.
void ShowConsoleAnswer(TfmMain& window, const uint8_t* payload, uint32_t length);
// Shows a MSG_CALIBRATION answer on the calibration page.
void ShowCalibrationAnswer(TfmMain& window, const uint8_t* payload, uint32_t length);

}  // namespace rx350::protocol
