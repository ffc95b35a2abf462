// A cable's test certificate: one A4 page for one stored result, with the verdict large, the
// cable, lot, station, operator, time and instrument, every row of the grid with its measured
// value, limit and verdict, a gauge per measured row showing where the value sits between its
// limits, and the SHA-256 of the stored raw record, which `history list --json` shows as
// "recordSha256": the page leads back to the data it was made from.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "core/history/chart_data.h"
#include "core/history/history_record.h"

namespace rx350::records {

// The SHA-256 of the record's raw bytes, 64 lower-case hex digits.
std::string RecordSha256(const history::HistoryRecord& record);

// Where a grid row's value sits for its gauge: the value and the limits in the row's unit. None
// for a row that is no measurement (item 0-3: the lines, 8: standby voltage), was not measured
// as a number ("开路", "<2.0"), or has no limits in the record.
struct GaugeFigures {
    double value = 0;
    double low = 0;
    double high = 0;
    bool inside = true;
};
std::optional<GaugeFigures> GaugeOf(const history::HistoryRecord& record, int item);

struct CertificateOutcome {
    bool written = false;
    QString error;  // why nothing was written
};

// Writes the certificate of `record` to `path` (replaced as a whole, or left as it was), its
// texts in `languageIndex` (0 Simplified Chinese, 1 Traditional Chinese, 2 English). Needs a
// QGuiApplication.
CertificateOutcome WriteCertificate(const QString& path, const history::HistoryRecord& record,
                                    int languageIndex);

}  // namespace rx350::records
