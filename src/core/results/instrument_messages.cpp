/*
 * Turns instrument messages and test-record fields into the texts and colours the test page shows.
 * The fixed-size readers take the payload through PaddedPayload, so missing bytes read as zero.
 * Hex output goes through HexPairs. Voltages go through core::FormatVolt2 with the caller's
 * decimal separator.
 */
#include "core/results/instrument_messages.h"

#include "core/base/hex_text.h"
#include "core/base/le_bytes.h"
#include "core/base/number_format.h"
#include "core/base/translatable.h"

namespace rx350::results {

std::string HexPairs(const uint8_t* bytes, uint32_t length) {
    return core::HexBytes(bytes, length, core::HexCase::Upper, ' ', true);
}

std::string RawBytesLine(const uint8_t* payload, uint32_t length) {
    return "收到:" + HexPairs(payload, length);
}

std::string InsertionStateHex(uint32_t state) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const uint32_t digit = (state >> shift) & 0x0F;
        // Leading zero digits are dropped only from the top four positions. So 0x12 gives "0012",
        // 0x123456 gives "123456", and 0 gives "0000".
        if (text.empty() && digit == 0 && shift >= 16) continue;  // at least four digits
        text += kDigits[digit];
    }
    return text;
}

std::array<std::string, 7> DiagnosticsLines(const uint8_t* payload, uint32_t length,
                                            const std::string& sep) {
    // The 28 bytes are seven little-endian 32-bit words: the insertion state, then the six signed
    // voltage words in the order of the lines.
    const auto bytes = PaddedPayload<28>(payload, length);
    auto volts = [&](int word) {
        return core::FormatVolt2(core::ReadI32LE(bytes.data() + 4 * word), sep);
    };
    return {
        "插入状态:" + InsertionStateHex(core::ReadU32LE(bytes.data())),
        "输出电压:" + volts(1),
        "GND电压:" + volts(2),
        "VBUS电压:" + volts(3),
        "D+电压:" + volts(4),
        "D-电压:" + volts(5),
        "屏蔽电压:" + volts(6),
    };
}

std::string_view TextMessageBytes(const uint8_t* payload, uint32_t length) {
    if (payload == nullptr || length == 0) return {};
    const auto* begin = reinterpret_cast<const char*>(payload);
    // The text ends at the first zero byte. If there is none, every byte of the payload counts.
    const void* zero = std::memchr(begin, 0, length);
    return {begin, zero ? static_cast<size_t>(static_cast<const char*>(zero) - begin) : length};
}

int32_t OutputVoltageMv(const uint8_t* payload, uint32_t length) {
    return core::ReadI32LE(PaddedPayload<4>(payload, length).data());
}

std::array<std::string, 2> DataWindowLines(const TTestResult& record, const std::string& sep) {
    return {"GND压降:" + core::FormatVolt2(record.GndDropMv(), sep),
            "VBUS压降:" + core::FormatVolt2(record.VbusDropMv(), sep)};
}

const char* CableTypeCaption(const TTestResult& record) {
    // Cable type 0 selects the Apple-cable caption; any other value selects the ordinary one.
    return record.CableType() == 0 ? QT_TRANSLATE_NOOP("ProductionView", "数据线类型：苹果数据线")
                                   : QT_TRANSLATE_NOOP("ProductionView", "数据线类型：普通数据线");
}

const char* VerdictCaption(const TTestResult& record) {
    // A Pass value of 0 is NG and any nonzero value is OK, the same split VerdictColour uses for
    // red and lime.
    return record.Pass() == 0 ? "NG" : "OK";
}

uint32_t VerdictColour(const TTestResult& record) {
    return record.Pass() == 0 ? 0xFF0000 : 0x00FF00;
}

}  // namespace rx350::results
