// The questions both stores answer (the station's SQLite file and the plant's server): pages of
// results newest first, a stream of them for export, one result by its UUID, and the counters.
// A records view fetches on demand: Count for the row count, then Page after Page, each
// starting after the last result of the one before.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/history/history_record.h"
#include "core/history/history_sql.h"
#include "core/history/history_stats.h"
#include "core/history/store_result.h"

namespace rx350::history {

class HistoryStore {
public:
    virtual ~HistoryStore() = default;

    // Up to `limit` results newest first, after `after` when given.
    virtual StoreResult<std::vector<HistoryRecord>> Page(const HistoryFilter& filter,
                                                         const std::optional<PageCursor>& after,
                                                         int64_t limit) = 0;
    // Every result newest first (at most `limit`, 0 for all), one at a time: memory stays flat
    // however many there are. `each` returns false to stop.
    virtual StoreResult<> ForEach(const HistoryFilter& filter, int64_t limit,
                                  const std::function<bool(const HistoryRecord&)>& each) = 0;
    virtual StoreResult<std::optional<HistoryRecord>> Find(const std::string& uuid) = 0;
    virtual StoreResult<StatsReport> Stats(const HistoryFilter& filter) = 0;

    // The rows of a statement of the history's queries (history_query.h, chart_data.h) written
    // in this store's dialect, each value read as `kinds` says. `row` returns false to stop.
    virtual SqlDialect Dialect() const = 0;
    virtual StoreResult<> Select(const SqlStatement& statement,
                                 const std::vector<ColumnKind>& kinds,
                                 const std::function<bool(const std::vector<SqlValue>&)>& row) = 0;
    // Runs `statements` (in this store's dialect) in one transaction: all of them or none.
    virtual StoreResult<> Write(const std::vector<SqlStatement>& statements) = 0;

    StoreResult<int64_t> Count(const HistoryFilter& filter) {
        StoreResult<StatsReport> stats = Stats(filter);
        if (!stats) return stats.error();
        return stats->total.tested;
    }
};

// The cursor that continues after `record`.
inline PageCursor CursorAfter(const HistoryRecord& record) {
    return {record.timeUtcMs, record.uuid};
}

}  // namespace rx350::history
