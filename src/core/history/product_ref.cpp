/*
 * Parses and writes "PART@REV" references, and compares or merges settings records around their
 * Reserved byte range, whose bounds come from TInstrumentSettings.
 */
#include "core/history/product_ref.h"

#include <algorithm>

#include "core/settings/instrument_settings.h"

namespace rx350::history {

std::optional<ProductRef> ParseProductRef(std::string_view text) {
    ProductRef ref;
    // The last '@' splits off the revision; without one, at is npos and part is the whole text.
    const size_t at = text.rfind('@');
    std::string_view part = text.substr(0, at);
    if (at != std::string_view::npos) {
        const std::string_view digits = text.substr(at + 1);
        // At most nine digits keep the value within int32_t. "@0" and "@000" are refused by the
        // check after the loop.
        if (digits.empty() || digits.size() > 9) return std::nullopt;
        int32_t revision = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            revision = revision * 10 + (c - '0');
        }
        if (revision <= 0) return std::nullopt;
        ref.revision = revision;
    }
    const std::string cleaned = CleanFreeText(part);
    // The part must be non-empty and unchanged by CleanFreeText, so text it would alter is refused
    // rather than altered.
    if (cleaned.empty() || cleaned != part) return std::nullopt;
    ref.part = cleaned;
    return ref;
}

std::string ProductRefText(const std::string& part, int32_t revision) {
    return part + "@" + std::to_string(revision);
}

bool SameLimits(const RawSettings& a, const RawSettings& b) {
    using settings::TInstrumentSettings;
    constexpr size_t kReservedEnd =
        TInstrumentSettings::kReservedOffset + TInstrumentSettings::kReservedSize;
    // Only the bytes before kReservedOffset and from kReservedEnd on are compared; the Reserved
    // range may differ.
    return std::equal(a.begin(), a.begin() + TInstrumentSettings::kReservedOffset, b.begin()) &&
           std::equal(a.begin() + kReservedEnd, a.end(), b.begin() + kReservedEnd);
}

RawSettings LimitsForInstrument(const RawSettings& product, const RawSettings& instrument) {
    using settings::TInstrumentSettings;
    RawSettings out = product;
    std::copy_n(instrument.begin() + TInstrumentSettings::kReservedOffset,
                TInstrumentSettings::kReservedSize,
                out.begin() + TInstrumentSettings::kReservedOffset);
    return out;
}

}  // namespace rx350::history
