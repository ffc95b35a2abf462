// One finished test as the history keeps it: when and where it ran, who ran it on which cable,
// the instrument, what the instrument measured and judged (the twelve rows as the result grid
// shows them, and the raw record), and the limits in force. Pure C++: the stores, the tool and
// the window build and read records through these rules.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/results/test_result.h"
#include "core/settings/instrument_settings.h"

namespace rx350::history {

inline constexpr int kItemCount = 12;

// The key of each test item (rows 1..12 of the result grid), as the CSV header, the JSON and the
// database columns name it.
inline constexpr std::array<const char*, kItemCount> kItemKeys = {
    "vcc",          "gnd", "dp",      "dm",     "shield", "chip_protocol",
    "chip_program", "mos", "standby", "data76", "msn",    "asn"};

// Where a result was recorded.
enum class Source { Window, Tool };
const char* SourceWord(Source source);  // "window", "tool"
std::optional<Source> SourceFromWord(std::string_view word);

// One row of the grid as shown: the texts in UTF-8 with "." as the decimal separator; the
// verdict is "OK" (tick), "NG" (cross) or empty (no icon).
struct ItemRow {
    std::string item;
    std::string measured;
    std::string reference;
    std::string verdict;

    bool operator==(const ItemRow&) const = default;
};

using RawRecord = std::array<uint8_t, results::kTestResultSize>;
using RawSettings = std::array<uint8_t, settings::TInstrumentSettings::kSize>;

struct HistoryRecord {
    std::string uuid;  // 36 characters, lower case
    int64_t timeUtcMs = 0;
    int32_t utcOffsetMinutes = 0;
    std::string station;
    std::string operatorName;
    std::string serial;  // the cable's; empty when none was given
    std::string lot;
    Source source = Source::Window;
    uint32_t instrumentSerial = 0;  // 0 when the identity was not read
    uint16_t productId = 0;
    uint32_t firmwareChecksum = 0;
    bool pass = false;
    uint8_t cableType = 0;
    std::array<ItemRow, kItemCount> rows;
    RawRecord record{};
    // The instrument's settings record as last read; none when it could not be read.
    std::optional<RawSettings> limits;
    // Which test of this serial it is (1, 2, ...); numbered by the store that keeps it first.
    int32_t attempt = 1;
    // The product the cable was tested as (its part number and revision); empty for a test
    // without one.
    std::string productPart;
    std::optional<int32_t> productRevision;

    bool operator==(const HistoryRecord&) const = default;

    results::TTestResult Result() const;
    // Bit i set: item i (kItemKeys order, row i + 1) shows a cross.
    uint16_t NgItems() const;
    std::string LocalDay() const;
};

// Decodes the chip's 8-bit texts (code page 936) to UTF-8.
using GbkDecoder = std::function<std::string(std::string_view)>;

// Sets the verdict, the cable type, the twelve rows and the raw bytes from a finished test's
// record; the other fields are the caller's.
void TakeTestResult(HistoryRecord& history, const results::TTestResult& result,
                    const GbkDecoder& decodeGbk);

// The measured values in their units, from the raw record, as exact decimal texts: ohms with two
// decimals, volts with three. Keys: vbus_ohm, gnd_ohm, dp_ohm, dm_ohm, standby_v, vbus_drop_v,
// gnd_drop_v.
inline constexpr std::array<const char*, 7> kMeasuredKeys = {
    "vbus_ohm", "gnd_ohm", "dp_ohm", "dm_ohm", "standby_v", "vbus_drop_v", "gnd_drop_v"};
std::array<std::string, 7> MeasuredTexts(const results::TTestResult& result);
std::array<double, 7> MeasuredValues(const results::TTestResult& result);

// Free text typed by an operator or given on a command line (station, operator, serial, lot):
// blanks around it dropped, control characters removed, at most `maxBytes` bytes of UTF-8 (cut
// at a character boundary). A barcode scanner's trailing Enter or tab never becomes part of a
// serial.
inline constexpr size_t kFreeTextMaxBytes = 128;
std::string CleanFreeText(std::string_view text, size_t maxBytes = kFreeTextMaxBytes);

// The attempt number of a new test of `serial` when the store holds `earlier` tests of it. A
// test without a serial cannot be told from others: it is always a first attempt.
int32_t NextAttempt(std::string_view serial, int64_t earlier);

// Whether `text` is a UUID in its 36-character form (8-4-4-4-12 hex digits).
bool IsUuidText(std::string_view text);

}  // namespace rx350::history
