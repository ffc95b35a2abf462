/*
 * Builds a result record from a message payload, cuts the chip's text fields out of it and maps
 * result codes to display names. FromPayload copies into a zero-initialised record, Text keeps
 * each text inside its fixed-size field, and ResultCodeName returns source strings marked with
 * QT_TRANSLATE_NOOP under the "ProductionView" context, which leaves them unchanged here and
 * translates them where they are shown.
 */
#include "core/results/test_result.h"

#include <algorithm>
#include <cstring>

#include "core/base/translatable.h"

namespace rx350::results {

TTestResult TTestResult::FromPayload(const uint8_t* payload, uint32_t length) {
    TTestResult record;
    // Longer payloads are cut at 172 bytes; a payload of 100 bytes fills bytes 0..99 and leaves
    // 100..171 zero.
    const uint32_t taken = std::min(length, kTestResultSize);
    // A null or empty payload gives an all-zero record.
    if (payload != nullptr && taken > 0) std::memcpy(record.Bytes, payload, taken);
    return record;
}

std::string_view TTestResult::Text(uint32_t offset) const {
    const auto* begin = reinterpret_cast<const char*>(Bytes + offset);
    // The search stops after 23 bytes, so a text without a zero byte ends at its field's edge:
    // 125..147 or 149..171, both inside Bytes.
    const void* zero = std::memchr(begin, 0, kChipTextSize);
    const size_t size =
        zero ? static_cast<size_t>(static_cast<const char*>(zero) - begin) : kChipTextSize;
    // The view points into Bytes and is valid only while this record lives.
    return {begin, size};
}

const char* ResultCodeName(int32_t code) {
    switch (code) {
        case RESULT_OK:
            return "OK";
        case RESULT_EXEMPT:
            return QT_TRANSLATE_NOOP("ProductionView", "免测");
        case RESULT_NOT_TESTED:
            return QT_TRANSLATE_NOOP("ProductionView", "未测");
        case RESULT_OPEN:
            return QT_TRANSLATE_NOOP("ProductionView", "开路");
        case RESULT_SHORT:
            return QT_TRANSLATE_NOOP("ProductionView", "短路");
        case RESULT_SHORT_TO_GND:
            return QT_TRANSLATE_NOOP("ProductionView", "与GND短路");
        case RESULT_SHORT_TO_VBUS:
            return QT_TRANSLATE_NOOP("ProductionView", "与VBUS短路");
        case RESULT_SHORT_TO_DM:
            return QT_TRANSLATE_NOOP("ProductionView", "与D-短路");
        case RESULT_SHORT_TO_DP:
            return QT_TRANSLATE_NOOP("ProductionView", "与D+短路");
        case RESULT_CROSSED_TO_DP:
            return QT_TRANSLATE_NOOP("ProductionView", "交叉到D+");
        case RESULT_CROSSED_TO_DM:
            return QT_TRANSLATE_NOOP("ProductionView", "交叉到D-");
        case RESULT_NO_RESPONSE:
            return QT_TRANSLATE_NOOP("ProductionView", "无响应");
        case RESULT_DATA_ERROR:
            return QT_TRANSLATE_NOOP("ProductionView", "数据错误");
        default:
            // Codes 11 and 15 land here too; their rows show a value instead of a name.
            return "";
    }
}

}  // namespace rx350::results
