// Texts the history reads from outside: times given on the command line, fields written into a
// CSV export, hex read back from a side file. A parsed time written out reads back as the same
// instant; a CSV field reads back (RFC 4180) as the text, an apostrophe before a formula sign
// the only change.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/history/history_export.h"
#include "core/history/history_time.h"

namespace {

std::string Unquote(const std::string& field) {
    if (field.empty() || field.front() != '"') return field;
    if (field.size() < 2 || field.back() != '"') std::abort();
    std::string text;
    for (size_t i = 1; i + 1 < field.size(); ++i) {
        text.push_back(field[i]);
        if (field[i] == '"') {
            if (field[i + 1] != '"') std::abort();  // a lone quote inside
            ++i;
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rx350::history;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (const auto time = ParseIso8601(text)) {
        const int64_t instant = FilterBoundMs(*time, false, [](int64_t) { return 0; });
        const int offset = time->offsetMinutes.value_or(0);
        const auto again = ParseIso8601(FormatIso8601(instant, offset));
        if (!again || FilterBoundMs(*again, false, nullptr) != instant) std::abort();
        FilterBoundMs(*time, true, [](int64_t) { return -720; });
    }

    const std::string field = CsvText(text);
    std::string back = Unquote(field);
    if (!text.empty() &&
        std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        if (back.empty() || back.front() != '\'') std::abort();
        back.erase(0, 1);
    }
    if (back != text) std::abort();
    if (!field.empty() && field.front() != '"' &&
        field.find_first_of(",\"\r\n") != std::string::npos)
        std::abort();

    if (const auto bytes = BytesFromHex(text); bytes && bytes->size() * 2 != size) std::abort();
    return 0;
}
