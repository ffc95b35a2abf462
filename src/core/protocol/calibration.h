// The zero calibration's answer as the page shows it.
#pragma once

#include <cstdint>
#include <string>

namespace rx350::protocol {

constexpr uint32_t kCalibrationAnswerSize = 76;
// An answer cut short would be shown as a calibration built of zeros.
constexpr bool IsWholeCalibrationAnswer(uint32_t length) {
    return length >= kCalibrationAnswerSize;
}

struct CalibrationDisplay {
    std::string vbus, gnd, dp, dm;  // UTF-8
    bool succeeded = false;
    std::string verdict;
    uint32_t verdictColour = 0;  // 0xRRGGBB
};

// The texts for a MSG_CALIBRATION payload. Bytes beyond `length` read as zero, so a cut-off
// answer never shows an earlier one's values and never counts as a success.
CalibrationDisplay DescribeCalibration(const uint8_t* payload, uint32_t length,
                                       const std::string& decimalSeparator = ".");

}  // namespace rx350::protocol
