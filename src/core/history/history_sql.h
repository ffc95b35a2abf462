// The queries of the history, shared by its stores: which results a filter keeps, the columns a
// result is stored in, and the SQL text of every query. Every value travels as a bound
// parameter: the SQL texts are made of fixed words and column names only, never of a filter's
// or a record's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/history/history_record.h"
#include "core/history/history_stats.h"

namespace rx350::history {

// Which results to take. Empty texts and absent bounds take everything.
struct HistoryFilter {
    std::optional<int64_t> sinceMs;  // recorded at or after
    std::optional<int64_t> untilMs;  // recorded before
    std::string serial;              // exactly this serial
    std::string serialContains;      // serials that contain this text
    std::string station;
    std::string lot;
    std::optional<bool> pass;                // OK only, NG only
    std::string productPart;                 // tested as this product
    std::optional<int32_t> productRevision;  // and this revision of it
};

// Where a page of results newest first ends: the next page starts after it.
struct PageCursor {
    int64_t timeUtcMs = 0;
    std::string uuid;
};

enum class SqlDialect { Sqlite, Postgres };

struct Blob {
    std::string bytes;
    bool operator==(const Blob&) const = default;
};
using SqlValue = std::variant<std::monostate, int64_t, double, std::string, Blob>;

struct SqlStatement {
    std::string sql;
    std::vector<SqlValue> values;
};

enum class ColumnKind { Text, Integer, Real, Blob };
struct ColumnSpec {
    std::string name;
    ColumnKind kind;
};
// The columns of a stored result, in the order of RecordValues.
const std::vector<ColumnSpec>& ResultColumns();
// "uuid, recorded_at, ...": every column, in that order.
const std::string& ResultColumnList();

std::vector<SqlValue> RecordValues(const HistoryRecord& record);
// The record that a row of ResultColumns holds; none when a value is missing or malformed.
std::optional<HistoryRecord> RecordFromValues(const std::vector<SqlValue>& values);

// The statements. `limit` 0 means no limit.
SqlStatement InsertResultSql(SqlDialect dialect, const HistoryRecord& record);
// Many results in one statement (a server takes a batch in one round trip); those whose UUID is
// stored already are left out.
SqlStatement InsertResultsSql(SqlDialect dialect, const std::vector<HistoryRecord>& records);
SqlStatement CountSerialSql(SqlDialect dialect, const std::string& serial);
// Newest first: recorded_at descending, then uuid descending.
SqlStatement ListSql(SqlDialect dialect, const HistoryFilter& filter,
                     const std::optional<PageCursor>& after, int64_t limit);
// " WHERE ..." keeping what `filter` keeps (empty when it keeps everything); its values are
// appended to `values`, their placeholders numbered on from those already there.
std::string FilterWhere(SqlDialect dialect, const HistoryFilter& filter,
                        std::vector<SqlValue>& values);
// Rows of: local_day, station, pass, attempt, ng_items and how many results have them.
SqlStatement StatsScanSql(SqlDialect dialect, const HistoryFilter& filter);
// The kinds of its columns, and the counters of one of its rows.
const std::vector<ColumnSpec>& StatsScanColumns();
Counters CountersOfScanRow(const std::vector<SqlValue>& row);

// Rows of: product part, revision, pass, attempt, ng_items and how many results have them, for
// the results of `filter` that were tested as a product.
SqlStatement ProductStatsSql(SqlDialect dialect, const HistoryFilter& filter);
// Adds a row of ProductStatsSql to the report's count per product.
void AddProductStatsRow(const std::vector<SqlValue>& row, StatsReport& report);
const std::vector<ColumnSpec>& ProductStatsColumns();

// The counters of one (local day, station) row of the summary, from column `first` on.
Counters CountersFromValues(const std::vector<SqlValue>& values, size_t first);

// The serials of an embedded store's results by every three characters (SQLite FTS5, trigram
// tokenizer; rowid = the result's id), so that a serial search reads a few rows. A store made
// where SQLite lacks FTS5 has a view of the serials by this name, which a search reads whole.
inline constexpr const char* kSerialTrigramTable = "serial_trigrams";

// The hourly summary an embedded store keeps beside its results, so the counters of a million
// results are read from a few thousand rows. A row per (UTC hour, station, local day).
inline constexpr const char* kSummaryTable = "counts";
// The upsert that adds one result to its summary row (SQLite).
SqlStatement SummaryAddSql(const HistoryRecord& record);
// Rows of: local_day, station, then the 16 counter columns (CountersFromValues), for the whole
// hours [fromHour, toHour) (either may be absent).
SqlStatement SummarySql(std::optional<int64_t> fromHour, std::optional<int64_t> toHour,
                        const std::string& station);

// How to count a filter with the summary: whole hours from it, the parts of an hour at either
// end from the results. A filter on a serial or lot is counted from the results alone.
struct StatsPlan {
    bool useSummary = false;
    std::optional<int64_t> fromHour;  // summary hours [fromHour, toHour)
    std::optional<int64_t> toHour;
    std::vector<HistoryFilter> scans;  // counted from the results
};
StatsPlan PlanStats(const HistoryFilter& filter);

}  // namespace rx350::history
