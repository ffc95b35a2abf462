/*
 * Converts the 88-byte settings record between its wire bytes and the struct. ForEachWord is the
 * single table of word offsets that both FromBytes and ToBytes walk, so the two directions cannot
 * disagree on layout. The Reserved block is copied as raw bytes at offset 64 and is never read as
 * words.
 */
#include "core/settings/instrument_settings.h"

#include <algorithm>

#include "core/base/le_bytes.h"

namespace rx350::settings {
namespace {

// The words in wire order, Reserved left out (it is copied as bytes).
template <typename Record, typename Visit>
void ForEachWord(Record& r, Visit visit) {
    // Record may be const or not, so one list serves reading and writing; offsets run 0..60 in
    // steps of 4, then jump to 84 past the 20 reserved bytes at 64..83.
    visit(0, r.Language);
    visit(4, r.CableType);
    visit(8, r.AppleShield);
    visit(12, r.AppleImp);
    visit(16, r.AppleDpDmResMin);
    visit(20, r.AppleDpDmResMax);
    visit(24, r.AppleStandbyVoltage);
    visit(28, r.ChipVersion);
    visit(32, r.ChipCode);
    visit(36, r.Msn);
    visit(40, r.Asn);
    visit(44, r.AppleTryCount);
    visit(48, r.GeneralShield);
    visit(52, r.GeneralImp);
    visit(56, r.GeneralDpDmResMin);
    visit(60, r.GeneralDpDmResMax);
    visit(84, r.GeneralTryCount);
}

}  // namespace

std::optional<TInstrumentSettings> TInstrumentSettings::FromBytes(const uint8_t* bytes,
                                                                  size_t length) {
    // Only exactly 88 bytes are accepted; a short or long answer is no record.
    if (bytes == nullptr || length != kSize) return std::nullopt;
    TInstrumentSettings record;
    ForEachWord(record,
                [bytes](size_t offset, int32_t& word) { word = core::ReadI32LE(bytes + offset); });
    std::copy_n(bytes + kReservedOffset, kReservedSize, record.Reserved.begin());
    return record;
}

std::array<uint8_t, TInstrumentSettings::kSize> TInstrumentSettings::ToBytes() const {
    std::array<uint8_t, kSize> bytes{};
    ForEachWord(*this, [&bytes](size_t offset, const int32_t& word) {
        core::WriteI32LE(bytes.data() + offset, word);
    });
    // Seventeen words (68 bytes) plus these 20 bytes fill all 88 bytes of the output.
    std::copy(Reserved.begin(), Reserved.end(), bytes.begin() + kReservedOffset);
    return bytes;
}

}  // namespace rx350::settings
