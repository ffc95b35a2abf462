/*
 * Turns a calibration answer into display texts. For four lines, a signed status byte and a
 * resistance at fixed offsets become one text each, plus a verdict and its colour chosen by one
 * flag byte. The texts are marked with QT_TRANSLATE_NOOP, which returns them unchanged for
 * translation later.
 */
#include "core/protocol/calibration.h"

#include "core/base/le_bytes.h"
#include "core/base/number_format.h"
#include "core/base/translatable.h"
#include "core/results/instrument_messages.h"

namespace rx350::protocol {
namespace {

std::string PowerLine(int8_t code, int32_t res, const std::string& sep) {
    // Only RESULT_OPEN is told apart here; any other code shows the resistance formatted by
    // FormatOhm2 with `sep`.
    return code == results::RESULT_OPEN ? QT_TRANSLATE_NOOP("Protocol", "开路")
                                        : core::FormatOhm2(res, sep);
}

// Only the data lines can be shorted to another line.
std::string DataLine(int8_t code, int32_t res, const std::string& sep) {
    switch (code) {
        case results::RESULT_OPEN:
            return QT_TRANSLATE_NOOP("Protocol", "开路");
        case results::RESULT_SHORT_TO_GND:
            return QT_TRANSLATE_NOOP("Protocol", "与GND短路");
        case results::RESULT_SHORT_TO_VBUS:
            return QT_TRANSLATE_NOOP("Protocol", "与VBUS短路");
        default:
            return core::FormatOhm2(res, sep);
    }
}

}  // namespace

CalibrationDisplay DescribeCalibration(const uint8_t* payload, uint32_t length,
                                       const std::string& sep) {
    const auto b = results::PaddedPayload<kCalibrationAnswerSize>(payload, length);
    auto code = [&](int offset) { return static_cast<int8_t>(b[offset]); };
    auto res = [&](int offset) { return core::ReadI32LE(b.data() + offset); };
    CalibrationDisplay d;
    d.vbus = PowerLine(code(50), res(60), sep);
    d.gnd = PowerLine(code(51), res(64), sep);
    d.dp = DataLine(code(48), res(68), sep);
    d.dm = DataLine(code(49), res(72), sep);
    // Any nonzero byte at offset 59 counts as success, and the verdict text and colour both follow
    // it.
    d.succeeded = b[59] != 0;
    d.verdict = d.succeeded ? QT_TRANSLATE_NOOP("Protocol", "校准成功!")
                            : QT_TRANSLATE_NOOP("Protocol", "校准失败!");
    d.verdictColour = d.succeeded ? 0x008000 : 0xFF0000;
    return d;
}

}  // namespace rx350::protocol
