/*
 * Turns a finished test's raw result into the history's record form and back, and holds the small
 * rules the stores share. TakeTestResult copies the raw bytes and reads the twelve grid rows
 * through DescribeResultCell. MeasuredTexts and MeasuredValues scale the raw integers into ohms
 * and volts. CleanFreeText, NextAttempt and IsUuidText check or normalise values before they are
 * stored.
 */
#include "core/history/history_record.h"

#include <cstring>

#include "core/base/number_format.h"
#include "core/history/history_time.h"
#include "core/results/result_grid.h"

namespace rx350::history {

const char* SourceWord(Source source) {
    // Every value other than Tool maps to "window".
    return source == Source::Tool ? "tool" : "window";
}

std::optional<Source> SourceFromWord(std::string_view word) {
    if (word == "window") return Source::Window;
    if (word == "tool") return Source::Tool;
    return std::nullopt;
}

results::TTestResult HistoryRecord::Result() const {
    results::TTestResult result;
    // Copies the stored raw record back into a result so its accessors can be used again.
    std::memcpy(result.Bytes, record.data(), record.size());
    return result;
}

uint16_t HistoryRecord::NgItems() const {
    uint16_t mask = 0;
    for (int i = 0; i < kItemCount; ++i)
        if (rows[static_cast<size_t>(i)].verdict == "NG") mask |= static_cast<uint16_t>(1u << i);
    return mask;
}

std::string HistoryRecord::LocalDay() const {
    return history::LocalDay(timeUtcMs, utcOffsetMinutes);
}

// With an empty decoder, texts flagged as GBK are kept as their raw bytes.
void TakeTestResult(HistoryRecord& history, const results::TTestResult& result,
                    const GbkDecoder& decodeGbk) {
    std::memcpy(history.record.data(), result.Bytes, history.record.size());
    history.pass = result.Pass() != 0;
    history.cableType = result.CableType();
    const auto text = [&](const results::ResultCell& cell) {
        return cell.textIsGbk && decodeGbk ? decodeGbk(cell.text) : cell.text;
    };
    for (int i = 0; i < kItemCount; ++i) {
        // Grid row 0 is skipped, so item i is row i + 1; columns 0 to 2 are texts and column 3 is
        // only read for its icon.
        const int row = i + 1;
        ItemRow& out = history.rows[static_cast<size_t>(i)];
        out.item = text(results::DescribeResultCell(result, 0, row));
        out.measured = text(results::DescribeResultCell(result, 1, row));
        out.reference = text(results::DescribeResultCell(result, 2, row));
        switch (results::DescribeResultCell(result, 3, row).icon) {
            case results::CellIcon::Tick:
                out.verdict = "OK";
                break;
            case results::CellIcon::Cross:
                out.verdict = "NG";
                break;
            case results::CellIcon::None:
                out.verdict.clear();
                break;
        }
    }
}

std::array<std::string, 7> MeasuredTexts(const results::TTestResult& r) {
    // The raw values count hundredths of an ohm and millivolts (compare MeasuredValues), so a
    // resistance of 123 is shown with two decimals as 1.23.
    return {core::FormatScaled(r.VbusRes(), 2, 2),   core::FormatScaled(r.GndRes(), 2, 2),
            core::FormatScaled(r.DpRes(), 2, 2),     core::FormatScaled(r.DmRes(), 2, 2),
            core::FormatScaled(r.StandbyMv(), 3, 3), core::FormatScaled(r.VbusDropMv(), 3, 3),
            core::FormatScaled(r.GndDropMv(), 3, 3)};
}

std::array<double, 7> MeasuredValues(const results::TTestResult& r) {
    return {r.VbusRes() / 100.0,   r.GndRes() / 100.0,     r.DpRes() / 100.0,
            r.DmRes() / 100.0,     r.StandbyMv() / 1000.0, r.VbusDropMv() / 1000.0,
            r.GndDropMv() / 1000.0};
}

std::string CleanFreeText(std::string_view text, size_t maxBytes) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only C0 bytes and DEL are dropped; bytes from 0x80 up are kept, so UTF-8 sequences pass
        // through whole.
        if (byte < 0x20 || byte == 0x7F) continue;
        kept.push_back(c);
    }
    const size_t first = kept.find_first_not_of(' ');
    // Empty or all-space text becomes empty.
    if (first == std::string::npos) return {};
    kept = kept.substr(first, kept.find_last_not_of(' ') - first + 1);
    if (kept.size() > maxBytes) {
        // kept[cut] is the first byte that would be dropped. Example: a 3-byte character at bytes
        // 126..128 with maxBytes 128 backs cut up to 126, dropping the whole character.
        size_t cut = maxBytes;
        // Never half a character: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
        kept.resize(cut);
        while (!kept.empty() && kept.back() == ' ') kept.pop_back();
    }
    return kept;
}

int32_t NextAttempt(std::string_view serial, int64_t earlier) {
    // A negative count is treated like no earlier tests.
    if (serial.empty() || earlier < 0) return 1;
    // Saturates: earlier = INT32_MAX - 2 gives INT32_MAX - 1, and any larger count gives
    // INT32_MAX.
    return earlier >= INT32_MAX - 1 ? INT32_MAX : static_cast<int32_t>(earlier + 1);
}

bool IsUuidText(std::string_view text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Dashes must sit at 8, 13, 18 and 23; every other place needs a hex digit of either case.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace rx350::history
