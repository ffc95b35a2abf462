// The history's export formats. CSV: UTF-8 with a byte order mark, RFC 4180 (fields separated
// by commas, lines ended by CR LF, a field holding a comma, quote or line break enclosed in
// quotes with its quotes doubled), one header line (CsvHeader). A text field that begins with
// = + - @, a tab or a carriage return gets a leading apostrophe, so a spreadsheet shows it as
// text instead of running it as a formula; the number columns are plain numbers. JSON: one
// object per result on one line (RecordJson).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/history/history_record.h"
#include "core/history/history_store.h"

namespace rx350::history {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One text field, neutralised and quoted as above.
std::string CsvText(std::string_view text);
// The header line, CR LF included:
// uuid,time_utc,local_time,utc_offset_minutes,station,operator,serial,lot,attempt,source,
// instrument_serial,product_id,firmware_checksum,verdict,cable_type,vbus_ohm,gnd_ohm,dp_ohm,
// dm_ohm,standby_v,vbus_drop_v,gnd_drop_v, then for each item key K of kItemKeys K_measured,
// K_reference,K_verdict, then record_hex,limits_hex.
std::string CsvHeader();
// One result as a CSV line, CR LF included.
std::string CsvLine(const HistoryRecord& record);

// `text` for a terminal: the control characters (C0, DEL, C1) and bytes that are no UTF-8 as
// escapes (\x1b, \u009b), so a text that came from the instrument or another station can
// neither retitle, clear nor recolour the terminal it is shown on.
std::string TerminalText(std::string_view text);

// `text` as a JSON string, quotes included; the control characters (C0, DEL, C1) escaped.
std::string JsonString(std::string_view text);
// One result as one line of JSON (no line break): uuid, timeUtc, localTime, utcOffsetMinutes,
// station, operator, serial, lot, attempt, source, instrument {serialNumber, productId,
// firmwareChecksum}, result ("OK"/"NG"), pass, cableType, measured {vbusResistanceOhm,
// gndResistanceOhm, dpResistanceOhm, dmResistanceOhm, standbyVoltageV, vbusDropV, gndDropV},
// rows [{item, measured, reference, verdict (null for none)}], recordHex, recordSha256 (the
// SHA-256 of the raw record, as its certificate prints it), limitsHex (null when
// the limits were not read).
std::string RecordJson(const HistoryRecord& record);

enum class ExportFormat { Csv, Json };

// The whole export of the results a filter keeps, newest first (at most `limit`, 0 for all), in
// pieces handed to `write` as they are made, so memory stays flat: CSV is the byte order mark,
// the header and a line per result; JSON an array with one result per line. `queries` null
// stands for a history with nothing recorded yet. `write` returns false when it could not write:
// the export stops there. Returns how many results were written.
StoreResult<int64_t> ExportResults(HistoryStore* queries, const HistoryFilter& filter,
                                   int64_t limit, ExportFormat format,
                                   const std::function<bool(std::string_view)>& write);

// The bytes that lower- or upper-case hex pairs stand for; none for a text that is not whole
// hex pairs.
std::optional<std::string> BytesFromHex(std::string_view hex);

}  // namespace rx350::history
