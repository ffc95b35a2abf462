// A product's name as people and scanners write it ("PART" or "PART@REV"), and which words of a
// settings record a product decides: the rules the window and rx350-tool share to put a product on
// an instrument and to tell whether it holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/history/history_record.h"

namespace rx350::history {

// "PART" or "PART@REV" as given on a command line or a scanned code.
struct ProductRef {
    std::string part;
    std::optional<int32_t> revision;  // none: the newest revision in use
};
// None when `text` is no part number (empty, or a revision that is no positive decimal number).
std::optional<ProductRef> ParseProductRef(std::string_view text);
std::string ProductRefText(const std::string& part, int32_t revision);  // "PART@REV"

// The limits a product decides: every word of the record but Reserved, whose meaning is the
// instrument's own and which is carried as the instrument holds it.
bool SameLimits(const RawSettings& a, const RawSettings& b);
// `product`'s limits with the instrument's Reserved words: what to write to the instrument.
RawSettings LimitsForInstrument(const RawSettings& product, const RawSettings& instrument);

}  // namespace rx350::history
