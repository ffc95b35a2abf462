/*
 * Turns stored history records into export text: one CSV line or one JSON object per record, with
 * the text escapes each form needs. AppendCsvText keeps record texts from breaking columns or
 * being read as spreadsheet formulas; JsonString escapes controls and UTF-8-encoded C1 codes;
 * TerminalText makes arbitrary bytes printable. ExportResults writes the opening text, then one
 * line or object per record that the store's ForEach hands over, all through a single write
 * callback. It closes a JSON array only after a read that succeeded.
 */
#include "core/history/history_export.h"

#include <cstdio>

#include "core/base/hex_text.h"
#include "core/base/sha256.h"
#include "core/history/history_time.h"

namespace rx350::history {

namespace {

// Paired by position with the seven texts MeasuredTexts returns, so this order must follow that
// array's order.
constexpr std::array<const char*, 7> kMeasuredJsonKeys = {
    "vbusResistanceOhm", "gndResistanceOhm", "dpResistanceOhm", "dmResistanceOhm",
    "standbyVoltageV",   "vbusDropV",        "gndDropV"};

std::string Number(int64_t value) {
    return std::to_string(value);
}

std::string HexText(const uint8_t* bytes, size_t size) {
    // Lower-case hex, two digits per byte; BytesFromHex reads it back.
    return core::HexBytes(bytes, size, core::HexCase::Lower, '\0');
}

}  // namespace

namespace {

// Appends one text field, neutralised and quoted.
void AppendCsvText(std::string& out, std::string_view text) {
    // A spreadsheet reads a cell that starts like this as a formula.
    const bool formula =
        !text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' ||
                          text.front() == '@' || text.front() == '\t' || text.front() == '\r');
    // Quoting is needed for a comma, a quote, CR or LF; a leading '\r' therefore both quotes the
    // field and gets the apostrophe.
    const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos;
    if (quoted) out.push_back('"');
    // The apostrophe goes inside the quotes when quoted: "=1,2" becomes "'=1,2" in quotes, and -5
    // becomes '-5 without quotes.
    if (formula) out.push_back('\'');
    if (!quoted) {
        out.append(text);
        return;
    }
    for (const char c : text) {
        // Quotes are doubled, so a"b becomes "a""b" inside its enclosing quotes.
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

}  // namespace

// A single field with no trailing comma.
std::string CsvText(std::string_view text) {
    std::string field;
    AppendCsvText(field, text);
    return field;
}

std::string CsvHeader() {
    std::string header =
        "uuid,time_utc,local_time,utc_offset_minutes,station,operator,serial,lot,attempt,source,"
        "instrument_serial,product_id,firmware_checksum,verdict,cable_type";
    // The column order here must match the order in which CsvLine appends values: measured keys
    // first, then three columns for each item key.
    for (const char* key : kMeasuredKeys) header += std::string(",") + key;
    for (const char* key : kItemKeys)
        for (const char* part : {"_measured", "_reference", "_verdict"})
            header += std::string(",") + key + part;
    // The last column has no comma after it, and each row ends in CRLF.
    header += ",record_hex,limits_hex\r\n";
    return header;
}

std::string CsvLine(const HistoryRecord& r) {
    std::string line;
    line.reserve(1536);
    // Record texts go through AppendCsvText; `plain` appends its field as given, so it is used
    // only for times, numbers and fixed words that this code formats itself.
    const auto text = [&line](std::string_view field) {
        AppendCsvText(line, field);
        line.push_back(',');
    };
    const auto plain = [&line](std::string_view field) {
        line.append(field);
        line.push_back(',');
    };
    text(r.uuid);
    plain(FormatIso8601Utc(r.timeUtcMs));
    plain(FormatIso8601(r.timeUtcMs, r.utcOffsetMinutes));
    plain(Number(r.utcOffsetMinutes));
    text(r.station);
    text(r.operatorName);
    text(r.serial);
    text(r.lot);
    plain(Number(r.attempt));
    plain(SourceWord(r.source));
    plain(Number(r.instrumentSerial));
    plain(Number(r.productId));
    plain(Number(r.firmwareChecksum));
    plain(r.pass ? "OK" : "NG");
    plain(Number(r.cableType));
    for (const std::string& value : MeasuredTexts(r.Result())) plain(value);
    // Each row adds three values, so the columns line up with the header only when the rows follow
    // kItemKeys in order and count.
    for (const ItemRow& row : r.rows) {
        text(row.measured);
        text(row.reference);
        plain(row.verdict);
    }
    plain(HexText(r.record.data(), r.record.size()));
    // Without limits this last field stays empty, and no comma follows it.
    if (r.limits) line += HexText(r.limits->data(), r.limits->size());
    line += "\r\n";
    return line;
}

namespace {

// U+0080..U+009F (UTF-8 C2 80..C2 9F), which some terminals obey as control codes, as \u00XX.
std::string EscapeC1(const std::string& text) {
    // Without any C2 byte there is nothing to escape, and the text is returned as it is.
    if (text.find('\xC2') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // At the end of the text `next` is 0, so a trailing C2 byte is copied unchanged.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (text[i] == '\xC2' && next >= 0x80 && next <= 0x9F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", next);
            out += escaped;
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Whether `s` (2 to 4 bytes, its lead byte telling its length) is one whole, shortest UTF-8
// sequence of a character that is no surrogate.
bool Utf8Sequence(std::string_view s) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // Every byte after the lead byte must be a continuation byte of the form 10xxxxxx.
    for (size_t i = 1; i < s.size(); ++i)
        if ((at(i) & 0xC0) != 0x80) return false;
    switch (s.size()) {
        case 1:
            return true;
        case 2:
            // Lead bytes C0 and C1 could only encode ASCII in a longer form than needed.
            return at(0) >= 0xC2;
        case 3:
            // E0 followed by a byte below A0 is an overlong form; ED followed by a byte above 9F
            // encodes a surrogate (D800..DFFF).
            return (at(0) != 0xE0 || at(1) >= 0xA0) && (at(0) != 0xED || at(1) <= 0x9F);
        default:
            // Lead bytes above F4, or F4 followed by a byte above 8F, go beyond U+10FFFF; F0
            // followed by a byte below 90 is an overlong form.
            return at(0) <= 0xF4 && (at(0) != 0xF0 || at(1) >= 0x90) &&
                   (at(0) != 0xF4 || at(1) <= 0x8F);
    }
}

}  // namespace

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The length of the UTF-8 sequence that starts here; 0 when it is none.
        size_t length = byte < 0x80             ? 1
                        : (byte & 0xE0) == 0xC0 ? 2
                        : (byte & 0xF0) == 0xE0 ? 3
                        : (byte & 0xF8) == 0xF0 ? 4
                                                : 0;
        // A sequence that is broken or cut off by the end of the text counts as no sequence, so
        // only its lead byte is escaped here; its continuation bytes then fail one at a time.
        if (length == 0 || i + length > text.size() || !Utf8Sequence(text.substr(i, length)))
            length = 0;
        char escaped[12];
        // Bytes that are not valid UTF-8, C0 controls and DEL come out as \xNN, for example ESC as
        // \x1b.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
            ++i;
            continue;
        }
        const auto second = static_cast<unsigned char>(length > 1 ? text[i + 1] : 0);
        // A valid two-byte sequence that starts with C2 has a second byte of at least 80, so this
        // branch catches exactly U+0080..U+009F.
        if (byte == 0xC2 && second <= 0x9F) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", second);
            out += escaped;
        } else {
            out.append(text.data() + i, length);
        }
        i += length;
    }
    return out;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                    out += escaped;
                } else {
                    out.push_back(c);
                }
        }
    }
    // Runs on the escaped text: the escapes above add only ASCII, so every C2 byte left here came
    // from the input.
    out = EscapeC1(out);
    out.push_back('"');
    return out;
}

std::string RecordJson(const HistoryRecord& r) {
    std::string j;
    j.reserve(2048);
    j += "{\"uuid\":" + JsonString(r.uuid);
    j += ",\"timeUtc\":" + JsonString(FormatIso8601Utc(r.timeUtcMs));
    j += ",\"localTime\":" + JsonString(FormatIso8601(r.timeUtcMs, r.utcOffsetMinutes));
    j += ",\"utcOffsetMinutes\":" + Number(r.utcOffsetMinutes);
    j += ",\"station\":" + JsonString(r.station);
    j += ",\"operator\":" + JsonString(r.operatorName);
    j += ",\"serial\":" + JsonString(r.serial);
    j += ",\"lot\":" + JsonString(r.lot);
    j += ",\"attempt\":" + Number(r.attempt);
    j += ",\"source\":" + JsonString(SourceWord(r.source));
    j += ",\"instrument\":{\"serialNumber\":" + Number(r.instrumentSerial) +
         ",\"productId\":" + Number(r.productId) +
         ",\"firmwareChecksum\":" + Number(r.firmwareChecksum) + "}";
    j += std::string(",\"result\":") + (r.pass ? "\"OK\"" : "\"NG\"");
    j += std::string(",\"pass\":") + (r.pass ? "true" : "false");
    j += ",\"cableType\":" + Number(r.cableType);
    j += ",\"measured\":{";
    const std::array<std::string, 7> measured = MeasuredTexts(r.Result());
    for (size_t i = 0; i < measured.size(); ++i) {
        if (i > 0) j += ",";
        // The measured texts go in without quotes, as JSON values.
        j += JsonString(kMeasuredJsonKeys[i]) + ":" + measured[i];
    }
    j += "},\"rows\":[";
    for (size_t i = 0; i < r.rows.size(); ++i) {
        const ItemRow& row = r.rows[i];
        if (i > 0) j += ",";
        j += "{\"item\":" + JsonString(row.item) + ",\"measured\":" + JsonString(row.measured) +
             ",\"reference\":" + JsonString(row.reference) +
             ",\"verdict\":" + (row.verdict.empty() ? "null" : JsonString(row.verdict)) + "}";
    }
    j += "],\"recordHex\":\"" + HexText(r.record.data(), r.record.size()) + "\"";
    // What a printed certificate of this result carries, to find it again.
    j += ",\"recordSha256\":\"" + core::Sha256Hex(r.record.data(), r.record.size()) + "\"";
    j += ",\"limitsHex\":" +
         (r.limits ? "\"" + HexText(r.limits->data(), r.limits->size()) + "\"" : "null");
    // Only a result tested as a product names one: the lines of others stay as they were.
    if (!r.productPart.empty())
        j += ",\"product\":{\"part\":" + JsonString(r.productPart) + ",\"revision\":" +
             (r.productRevision ? Number(*r.productRevision) : std::string("null")) + "}";
    j += "}";
    return j;
}

std::optional<std::string> BytesFromHex(std::string_view hex) {
    // An odd number of digits is rejected; an empty text gives zero bytes.
    if (hex.size() % 2 != 0) return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        // Both cases are read, so "0aFF" gives 0A FF; any other character rejects the whole text.
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes(hex.size() / 2, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int high = nibble(hex[2 * i]);
        const int low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<char>((high << 4) | low);
    }
    return bytes;
}

StoreResult<int64_t> ExportResults(HistoryStore* queries, const HistoryFilter& filter,
                                   int64_t limit, ExportFormat format,
                                   const std::function<bool(std::string_view)>& write) {
    const bool csv = format == ExportFormat::Csv;
    // CSV begins with the BOM and the header, JSON with "["; if any of these writes fails, no
    // records are read at all.
    bool writing = csv ? write(kUtf8Bom) && write(CsvHeader()) : write("[");
    int64_t count = 0;
    StoreResult<> read;
    if (queries && writing)
        read = queries->ForEach(filter, limit, [&](const HistoryRecord& r) {
            // The first object is preceded by "\n" and each later one by ",\n".
            writing = csv ? write(CsvLine(r)) : write((count ? ",\n" : "\n") + RecordJson(r));
            // `count` also includes the record whose write failed.
            ++count;
            // Returns false to ForEach once a write has failed.
            return writing;
        });
    // A read that failed leaves the array open: what was written never passes for a whole
    // export.
    if (!read) return read.error();
    // Closes the array only if every write succeeded: no records give "[]\n", and two give
    // "[\n{…},\n{…}\n]\n".
    if (!csv && writing) write(count ? "\n]\n" : "]\n");
    return count;
}

}  // namespace rx350::history
