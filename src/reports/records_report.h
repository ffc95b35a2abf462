// The printable report of a set of results (a lot, a day): a PDF on A4 with a heading naming
// the stations, the period, the filter, the instruments and when it was made, the counters, the
// three charts with the histogram's notes and capability figures, and the NG results, paged over
// as many pages as they need, each numbered "第 n 页 / 共 m 页". Its text is set in the document
// faces, so what a reader copies out of it is what it shows.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "core/history/chart_data.h"
#include "core/history/history_store.h"

namespace rx350::records {

struct NgLine {
    int64_t timeUtcMs = 0;
    int32_t utcOffsetMinutes = 0;  // the station's; the report shows its local time
    QString serial;
    QString station;
    uint16_t ngItems = 0;  // bit i: item i shows a cross
};

// What the window hands over: plain values, nothing of its own.
struct RecordsReportContent {
    QString title;
    history::HistoryFilter filter;         // what the set is: the heading names it
    history::ChartData charts;             // charts.stats.total: the counters; per station and day
    std::vector<std::string> instruments;  // "serial 12345 · PID 0x0608", at most a few
    std::vector<NgLine> ngList;            // newest first; at most kReportNgLimit
    int64_t ngTotal = 0;                   // NG results in the set, listed or not
    int languageIndex = 0;
};

// The NG list stops here (about forty pages); the report says how many were left out.
inline constexpr int64_t kReportNgLimit = 2000;

// The newest NG results of `filter`, at most `limit`.
history::StoreResult<std::vector<NgLine>> ReportNgList(history::HistoryStore& store,
                                                       history::HistoryFilter filter,
                                                       int64_t limit = kReportNgLimit);
// The instruments that tested the set: serial number and product ID, at most `limit`.
history::StoreResult<std::vector<std::string>> ReportInstruments(
    history::HistoryStore& store, const history::HistoryFilter& filter, int64_t limit = 8);
// "Lot L1 · Station line-1 · 2024-05-01 – 2024-05-31": what a filter takes, in the machine's
// local dates.
QString DescribeFilter(const history::HistoryFilter& filter, int languageIndex);

struct ReportOutcome {
    bool written = false;
    int pages = 0;
    QString error;  // why nothing was written
};

// Writes the report to `path` (replaced as a whole: a failed write leaves what was there).
ReportOutcome WriteRecordsReport(const QString& path, const RecordsReportContent& content);

}  // namespace rx350::records
