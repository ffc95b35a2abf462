/*
 * Runs the history store's chart queries: a histogram of one measurement, a daily or hourly trend,
 * and both together with the statistics and Pareto figures. Every step returns the store's error
 * as soon as one query fails. QueryChartData counts one statistics report and reuses it for the
 * Pareto, the histogram's set size and the daily trend, counting it only when the caller passed
 * none.
 */
#include "store/chart_queries.h"

#include <algorithm>
#include <cstring>

namespace rx350::history {

namespace {

// A column past the row's end or holding neither number reads as 0; a double is truncated toward
// zero.
int64_t IntegerAt(const std::vector<SqlValue>& row, size_t i) {
    if (i >= row.size()) return 0;
    if (const auto* n = std::get_if<int64_t>(&row[i])) return *n;
    if (const auto* d = std::get_if<double>(&row[i])) return static_cast<int64_t>(*d);
    return 0;
}

// A column the row does not have counts as null.
bool IsNull(const std::vector<SqlValue>& row, size_t i) {
    return i >= row.size() || std::holds_alternative<std::monostate>(row[i]);
}

const std::vector<ColumnKind> kThreeIntegers = {ColumnKind::Integer, ColumnKind::Integer,
                                                ColumnKind::Integer};

}  // namespace

StoreResult<Histogram> QueryHistogram(HistoryStore& store, const HistoryFilter& filter,
                                      Measurement measurement, std::optional<int64_t> setSize) {
    // Reading a whole index in order costs a tenth of sorting as many rows: worth it once the
    // set is more than a tenth of the store.
    bool inValueOrder = false;
    // The check runs only on SQLite and only when the set size is known. For example, a set of
    // 2,000 in a store of 15,000 gives 20,000 > 15,000, so index order is used; a set of 1,000
    // gives 10,000, not more, so the rows are sorted.
    if (setSize && store.Dialect() == SqlDialect::Sqlite) {
        int64_t stored = 0;
        StoreResult<> sized = store.Select({kStoreSizeSql, {}}, {ColumnKind::Integer},
                                           [&](const std::vector<SqlValue>& row) {
                                               stored = IntegerAt(row, 0);
                                               return false;
                                           });
        if (!sized) return sized.error();
        inValueOrder = *setSize * 10 > stored;
    }
    Histogram histogram;
    histogram.measurement = measurement;
    std::optional<RawRecord> newest;
    StoreResult<> read =
        store.Select(NewestRecordSql(store.Dialect(), filter), {ColumnKind::Blob},
                     [&](const std::vector<SqlValue>& row) {
                         const auto* blob = std::get_if<Blob>(&row[0]);
                         // A blob of any other length than one record is ignored, which leaves
                         // newest empty and returns the histogram empty, as for an empty set.
                         if (blob && blob->bytes.size() == RawRecord().size()) {
                             newest.emplace();
                             std::memcpy(newest->data(), blob->bytes.data(), newest->size());
                         }
                         return false;
                     });
    if (!read) return read.error();
    if (!newest) return histogram;  // nothing in the set
    // Limits taken from the newest record set the bins across them; without limits, the bins span
    // the lowest and highest value found in the set.
    histogram.limits = LimitsOf(*newest, measurement);
    if (histogram.limits) {
        histogram.plan = PlanBins(histogram.limits->low, histogram.limits->high, true);
    } else {
        std::optional<std::pair<int64_t, int64_t>> range;
        read = store.Select(MeasurementRangeSql(store.Dialect(), filter, measurement, inValueOrder),
                            kThreeIntegers, [&](const std::vector<SqlValue>& row) {
                                // Both ends must be present, or no range is planned.
                                if (!IsNull(row, 0) && !IsNull(row, 1))
                                    range.emplace(IntegerAt(row, 0), IntegerAt(row, 1));
                                return false;
                            });
        if (!read) return read.error();
        // Nothing to plot: the query below still counts what showed no number.
        if (range) histogram.plan = PlanBins(range->first, range->second, false);
    }
    // One zero counter per planned bin, ready for the rows below to add into.
    histogram.bins.assign(static_cast<size_t>(histogram.plan.count), 0);
    read = store.Select(
        HistogramSql(store.Dialect(), filter, measurement, inValueOrder),
        std::vector<ColumnKind>(5, ColumnKind::Integer), [&](const std::vector<SqlValue>& row) {
            // Every row of five integers goes to AddHistogramRow, and returning true keeps the
            // read going to the last row.
            AddHistogramRow(histogram, {IntegerAt(row, 0), IntegerAt(row, 1), IntegerAt(row, 2),
                                        IntegerAt(row, 3), IntegerAt(row, 4)});
            return true;
        });
    if (!read) return read.error();
    if (histogram.limits) {
        // Capability figures mean something only against one set of limits.
        const auto [offset, length] = LimitBytes(measurement);
        const std::vector<uint8_t> bytes(newest->begin() + offset,
                                         newest->begin() + offset + length);
        read = store.Select(OtherLimitsSql(store.Dialect(), filter, measurement, bytes),
                            {ColumnKind::Integer}, [&](const std::vector<SqlValue>&) {
                                histogram.limitsDiffer = true;
                                return false;
                            });
        if (!read) return read.error();
    }
    return histogram;
}

StoreResult<std::vector<TrendPoint>> QueryTrend(HistoryStore& store, const HistoryFilter& filter,
                                                TrendStep step, const StatsReport* stats) {
    // Days come from a statistics report, the caller's when given, else one counted now; hours
    // come from their own query.
    if (step == TrendStep::Day) {
        if (stats) return DailyTrend(*stats);
        StoreResult<StatsReport> counted = store.Stats(filter);
        if (!counted) return counted.error();
        return DailyTrend(*counted);
    }
    std::vector<TrendPoint> points;
    StoreResult<> read = store.Select(HourlyTrendSql(store.Dialect(), filter), kThreeIntegers,
                                      [&](const std::vector<SqlValue>& row) {
                                          // The first column is an hour number, turned into its
                                          // start in milliseconds.
                                          points.push_back({IntegerAt(row, 0) * kMsPerHour,
                                                            IntegerAt(row, 1), IntegerAt(row, 2)});
                                          return true;
                                      });
    if (!read) return read.error();
    // The points are sorted by start afterwards, so their order does not depend on the query's.
    std::sort(points.begin(), points.end(), [](const TrendPoint& a, const TrendPoint& b) {
        return a.localStartMs < b.localStartMs;
    });
    return points;
}

StoreResult<ChartData> QueryChartData(HistoryStore& store, const HistoryFilter& filter,
                                      Measurement measurement, TrendStep step,
                                      const StatsReport* counted) {
    ChartData data;
    if (counted) {
        data.stats = *counted;
    } else {
        StoreResult<StatsReport> stats = store.Stats(filter);
        if (!stats) return stats.error();
        data.stats = std::move(*stats);
    }
    // The histogram gets the set's tested count, which decides whether it reads in index order.
    data.pareto = ParetoOf(data.stats.total);
    StoreResult<Histogram> histogram =
        QueryHistogram(store, filter, measurement, data.stats.total.tested);
    if (!histogram) return histogram.error();
    data.histogram = std::move(*histogram);
    data.step = step;
    // The trend is handed this same report, so a daily trend counts nothing again.
    StoreResult<std::vector<TrendPoint>> trend = QueryTrend(store, filter, step, &data.stats);
    if (!trend) return trend.error();
    data.trend = std::move(*trend);
    return data;
}

}  // namespace rx350::history
