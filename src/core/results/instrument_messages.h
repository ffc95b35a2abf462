// The texts that the test page makes of the instrument's messages: engineering log lines, the
// data window's lines, the result labels.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/base/le_bytes.h"
#include "core/results/test_result.h"

namespace rx350::results {

// The first N bytes of a payload. A payload shorter than what its type reads is completed with
// zeros: the assembler's buffer behind it holds an earlier message's bytes, which must never show.
template <size_t N>
std::array<uint8_t, N> PaddedPayload(const uint8_t* payload, uint32_t length) {
    std::array<uint8_t, N> bytes{};
    const size_t taken = std::min<size_t>(length, N);
    if (payload != nullptr && taken > 0) std::memcpy(bytes.data(), payload, taken);
    return bytes;
}

// Every byte as two upper-case hex digits followed by one blank.
std::string HexPairs(const uint8_t* bytes, uint32_t length);

// The engineering log's line for MSG_RAW_BYTES: "收到:" and the bytes in hex.
std::string RawBytesLine(const uint8_t* payload, uint32_t length);

// The seven lines of MSG_DIAGNOSTICS, volts with `decimalSeparator`.
std::array<std::string, 7> DiagnosticsLines(const uint8_t* payload, uint32_t length,
                                            const std::string& decimalSeparator = ".");
// The insertion state as upper-case hex with at least four digits.
std::string InsertionStateHex(uint32_t state);

// The 8-bit text of MSG_TEXT (code page 936): up to its first zero byte, or the whole payload.
std::string_view TextMessageBytes(const uint8_t* payload, uint32_t length);

// The output voltage of MSG_OUTPUT_VOLTAGE in millivolts (missing bytes read as zero).
int32_t OutputVoltageMv(const uint8_t* payload, uint32_t length);

// The data window's two lines for a record: the GND drop, then the VBUS drop.
std::array<std::string, 2> DataWindowLines(const TTestResult& record,
                                           const std::string& decimalSeparator = ".");

// The captions of the cable-type label and the verdict label for a record.
const char* CableTypeCaption(const TTestResult& record);
const char* VerdictCaption(const TTestResult& record);
// 0xRRGGBB of the verdict: lime for OK, red for NG.
uint32_t VerdictColour(const TTestResult& record);

// The firmware must send records of exactly this size word.
inline bool IsCurrentResultRecord(const uint8_t* payload, uint32_t length) {
    return core::ReadU16LE(PaddedPayload<2>(payload, length).data()) == kTestResultSize;
}

// A record is whole only when its size word says 172 and all 172 bytes came; a cut one would be
// shown with made-up zeros.
inline bool IsWholeResultRecord(const uint8_t* payload, uint32_t length) {
    return IsCurrentResultRecord(payload, length) && length >= kTestResultSize;
}

}  // namespace rx350::results
