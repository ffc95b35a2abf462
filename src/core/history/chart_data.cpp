#include "core/history/chart_data.h"

#include <algorithm>
#include <cmath>

#include "core/history/history_time.h"
#include "core/results/test_result.h"

namespace rx350::history {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// The smallest of 1, 2, 5 times a power of ten that is at least `raw`.
int64_t RoundWidth(double raw) {
    int64_t power = 1;
    while (static_cast<double>(power) * 10 < raw) power *= 10;
    for (const int64_t m : {1, 2, 5, 10})
        if (static_cast<double>(m * power) >= raw) return m * power;
    return 10 * power;
}

std::string Placeholder(SqlDialect dialect, std::vector<SqlValue>& values, int64_t value) {
    values.emplace_back(value);
    // Typed on the server, so it knows what a parameter in a CASE branch is. Bare in SQLite,
    // whose planner searches an index only for a bare value.
    return dialect == SqlDialect::Sqlite ? "?"
                                         : "CAST($" + std::to_string(values.size()) + " AS BIGINT)";
}

// The measurement in whole steps of the resolution: the stored values are those steps already,
// rounding only takes the binary fraction off.
std::string StepsOf(Measurement measurement, const std::string& column) {
    return "CAST(ROUND(" + column + " * " + std::to_string(MeasurementScale(measurement)) +
           ") AS BIGINT)";
}

// The filter's terms, and the item judged.
std::string Judged(SqlDialect dialect, const HistoryFilter& filter, Measurement measurement,
                   std::vector<SqlValue>& values) {
    const std::string where = FilterWhere(dialect, filter, values);
    return where + (where.empty() ? " WHERE " : " AND ") + MeasurementVerdictColumn(measurement) +
           " <> ''";
}

// How many results of the filter have each value, of those whose item was judged, split by
// whether the grid showed a number and whether it judged NG: grouped by the column itself, so
// an embedded store reads its index of that column in order and sorts nothing. An item the grid
// did not cross shows its number (every word it shows instead, "开路", "与D+短路", "未测", comes
// with a cross), so only an NG result's text is read from the table; the standby voltage shows
// "<2.0" below 2.0 V, which its value tells.
std::string ValueCounts(SqlDialect dialect, const HistoryFilter& filter, Measurement measurement,
                        bool inValueOrder, std::vector<SqlValue>& values) {
    const std::string column = MeasurementColumn(measurement);
    const std::string verdict = MeasurementVerdictColumn(measurement);
    const std::string ng = verdict + " = 'NG'";
    // A list rather than a range: a range of texts would follow the server's collation.
    std::string number = "CASE WHEN ";
    if (measurement == Measurement::Standby) number += column + " < 2.0 THEN 0 WHEN ";
    number += verdict + " <> 'NG' THEN 1 WHEN SUBSTR(" + MeasurementShownColumn(measurement) +
              ", 1, 1) IN ('0', '1', '2', '3', '4', '5', '6', '7', '8', '9') THEN 1 ELSE 0 END";
    std::string from = " FROM results";
    if (inValueOrder && dialect == SqlDialect::Sqlite)
        from += " INDEXED BY " + MeasurementIndex(measurement);
    return "SELECT " + StepsOf(measurement, "v") +
           " AS q, plotted, plotted_ng, n - plotted AS not_plotted, n_ng - plotted_ng AS "
           "not_plotted_ng FROM (SELECT " +
           column + " AS v, COUNT(*) AS n, SUM(CASE WHEN " + ng +
           " THEN 1 ELSE 0 END) AS n_ng, SUM(" + number + ") AS plotted, SUM(CASE WHEN " + ng +
           " THEN " + number + " ELSE 0 END) AS plotted_ng" + from +
           Judged(dialect, filter, measurement, values) + " GROUP BY " + column + ") AS g";
}

}  // namespace

const char* MeasurementColumn(Measurement measurement) {
    switch (measurement) {
        case Measurement::Vcc:
            return "vbus_ohm";
        case Measurement::Gnd:
            return "gnd_ohm";
        case Measurement::Dp:
            return "dp_ohm";
        case Measurement::Dm:
            return "dm_ohm";
        case Measurement::Standby:
            return "standby_v";
    }
    return "vbus_ohm";
}

const char* MeasurementVerdictColumn(Measurement measurement) {
    switch (measurement) {
        case Measurement::Vcc:
            return "vcc_verdict";
        case Measurement::Gnd:
            return "gnd_verdict";
        case Measurement::Dp:
            return "dp_verdict";
        case Measurement::Dm:
            return "dm_verdict";
        case Measurement::Standby:
            return "standby_verdict";
    }
    return "vcc_verdict";
}

std::string MeasurementShownColumn(Measurement measurement) {
    const int item = measurement == Measurement::Standby ? 8 : static_cast<int>(measurement);
    return std::string(kItemKeys[static_cast<size_t>(item)]) + "_measured";
}

std::string MeasurementIndex(Measurement measurement) {
    return std::string("results_") + MeasurementColumn(measurement);
}

int64_t MeasurementScale(Measurement measurement) {
    return measurement == Measurement::Standby ? 1000 : 100;
}

const char* MeasurementUnit(Measurement measurement) {
    return measurement == Measurement::Standby ? "V" : "Ω";
}

std::vector<ParetoEntry> ParetoOf(const Counters& counters) {
    std::vector<ParetoEntry> entries;
    int64_t marks = 0;
    for (int i = 0; i < kItemCount; ++i) {
        const int64_t count = counters.ngPerItem[static_cast<size_t>(i)];
        if (count <= 0) continue;
        entries.push_back({i, count, 0});
        marks += count;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ParetoEntry& a, const ParetoEntry& b) { return a.count > b.count; });
    int64_t running = 0;
    for (ParetoEntry& entry : entries) {
        running += entry.count;
        entry.cumulativePercent = 100.0 * static_cast<double>(running) / static_cast<double>(marks);
    }
    return entries;
}

std::optional<LimitRange> LimitsOf(const RawRecord& record, Measurement measurement) {
    results::TTestResult r;
    std::copy(record.begin(), record.end(), r.Bytes);
    switch (measurement) {
        case Measurement::Vcc:
        case Measurement::Gnd:
            if (r.LimitImp() <= 0) return std::nullopt;
            return LimitRange{0, r.LimitImp()};
        case Measurement::Dp:
        case Measurement::Dm:
            if (r.LimitDpDmResMin() < 0 || r.LimitDpDmResMax() <= r.LimitDpDmResMin())
                return std::nullopt;
            return LimitRange{r.LimitDpDmResMin(), r.LimitDpDmResMax()};
        case Measurement::Standby:
            // The instrument's standby window ends at 5.0 V; 0 means not tested.
            if (r.LimitStandbyVoltage() <= 0 || r.LimitStandbyVoltage() >= 5000)
                return std::nullopt;
            return LimitRange{r.LimitStandbyVoltage(), 5000};
    }
    return std::nullopt;
}

BinPlan PlanBins(int64_t low, int64_t high, bool margin) {
    if (high < low) std::swap(low, high);
    const int64_t span = std::max<int64_t>(high - low, 1);
    int64_t left = low;
    int64_t right = high;
    if (margin) {
        left -= span / 2;
        right += span / 2;
    }
    constexpr int kAboutBins = 20;
    BinPlan plan;
    plan.width = RoundWidth(static_cast<double>(right - left) / kAboutBins);
    plan.from = FloorDiv(left, plan.width) * plan.width;
    if (low >= 0 && plan.from < 0) plan.from = 0;
    // The last bin holds `right` itself.
    plan.count = static_cast<int>(FloorDiv(right, plan.width) - plan.from / plan.width + 1);
    return plan;
}

double Histogram::Unit(int64_t steps) const {
    return static_cast<double>(steps) / static_cast<double>(MeasurementScale(measurement));
}

double Histogram::BinStart(int bin) const {
    return Unit(plan.from + plan.width * bin);
}

void AddHistogramRow(Histogram& histogram, const ValueCount& row) {
    histogram.notPlotted += std::max<int64_t>(row.notPlotted, 0);
    histogram.notPlottedNg += std::max<int64_t>(row.notPlottedNg, 0);
    if (row.plotted <= 0) return;
    if (histogram.bins.size() != static_cast<size_t>(histogram.plan.count))
        histogram.bins.assign(static_cast<size_t>(std::max(histogram.plan.count, 0)), 0);
    const int64_t end = histogram.plan.from + histogram.plan.width * histogram.plan.count;
    if (row.steps < histogram.plan.from || histogram.plan.width <= 0)
        histogram.below += row.plotted;
    else if (row.steps >= end)
        histogram.above += row.plotted;
    else
        histogram
            .bins[static_cast<size_t>((row.steps - histogram.plan.from) / histogram.plan.width)] +=
            row.plotted;
    histogram.outsideLimits += std::max<int64_t>(row.plottedNg, 0);
    histogram.total += row.plotted;
    histogram.values[row.steps] += row.plotted;
}

bool HasUpperLimitOnly(Measurement measurement) {
    return measurement == Measurement::Vcc || measurement == Measurement::Gnd;
}

Capability CapabilityOf(const Histogram& h) {
    Capability c;
    c.upperOnly = HasUpperLimitOnly(h.measurement);
    c.limitsDiffer = h.limitsDiffer;
    c.noLimits = !h.limits;
    for (const auto& [steps, count] : h.values) c.n += count;
    if (c.n == 0) return c;
    // In steps first (whole numbers, so the mean's sum is exact), then in the unit.
    int64_t sum = 0;
    for (const auto& [steps, count] : h.values) sum += steps * count;
    const double mean = static_cast<double>(sum) / static_cast<double>(c.n);
    c.mean = mean / static_cast<double>(MeasurementScale(h.measurement));
    if (c.n < 2) return c;
    double squares = 0;
    for (const auto& [steps, count] : h.values) {
        const double d = static_cast<double>(steps) - mean;
        squares += d * d * static_cast<double>(count);
    }
    const double deviation = std::sqrt(squares / static_cast<double>(c.n - 1)) /
                             static_cast<double>(MeasurementScale(h.measurement));
    c.deviation = deviation;
    if (!h.limits || h.limitsDiffer || deviation <= 0) return c;
    const double low = h.Unit(h.limits->low);
    const double high = h.Unit(h.limits->high);
    const double upper = (high - *c.mean) / (3 * deviation);
    if (c.upperOnly) {
        c.cpk = upper;
    } else {
        c.cp = (high - low) / (6 * deviation);
        c.cpk = std::min(upper, (*c.mean - low) / (3 * deviation));
    }
    return c;
}

std::vector<TrendPoint> DailyTrend(const StatsReport& stats) {
    std::vector<TrendPoint> points;
    for (const auto& [day, counters] : stats.perDay) {
        const std::optional<IsoTime> date = ParseIso8601(day);
        if (!date) continue;
        const CivilTime& c = date->civil;
        points.push_back(
            {DaysFromCivil(c.year, c.month, c.day) * kMsPerDay, counters.tested, counters.ok});
    }
    return points;  // the days' texts sort as the days do
}

SqlStatement NewestRecordSql(SqlDialect dialect, const HistoryFilter& filter) {
    SqlStatement s;
    s.sql = "SELECT record FROM results" + FilterWhere(dialect, filter, s.values) +
            " ORDER BY recorded_at DESC, uuid DESC LIMIT 1";
    return s;
}

SqlStatement MeasurementRangeSql(SqlDialect dialect, const HistoryFilter& filter,
                                 Measurement measurement, bool inValueOrder) {
    SqlStatement s;
    s.sql = "SELECT MIN(q), MAX(q), SUM(plotted) FROM (" +
            ValueCounts(dialect, filter, measurement, inValueOrder, s.values) +
            ") AS m WHERE plotted > 0";
    return s;
}

SqlStatement HistogramSql(SqlDialect dialect, const HistoryFilter& filter, Measurement measurement,
                          bool inValueOrder) {
    SqlStatement s;
    s.sql = ValueCounts(dialect, filter, measurement, inValueOrder, s.values);
    return s;
}

std::pair<int, int> LimitBytes(Measurement measurement) {
    switch (measurement) {
        case Measurement::Vcc:
        case Measurement::Gnd:
            return {8, 4};  // the impedance limit
        case Measurement::Dp:
        case Measurement::Dm:
            return {12, 8};  // D+/D- minimum and maximum
        case Measurement::Standby:
            return {20, 4};
    }
    return {8, 4};
}

SqlStatement OtherLimitsSql(SqlDialect dialect, const HistoryFilter& filter,
                            Measurement measurement, const std::vector<uint8_t>& limits) {
    SqlStatement s;
    const auto [offset, length] = LimitBytes(measurement);
    std::string where = Judged(dialect, filter, measurement, s.values);
    // SUBSTR counts from 1, in bytes for a blob (SQLite) and a bytea (PostgreSQL) alike.
    s.values.emplace_back(Blob{std::string(limits.begin(), limits.end())});
    const std::string placeholder = dialect == SqlDialect::Sqlite
                                        ? "?"
                                        : "CAST($" + std::to_string(s.values.size()) + " AS BYTEA)";
    s.sql = "SELECT 1 FROM results" + where + " AND SUBSTR(record, " + std::to_string(offset + 1) +
            ", " + std::to_string(length) + ") <> " + placeholder + " LIMIT 1";
    return s;
}

SqlStatement HourlyTrendSql(SqlDialect dialect, const HistoryFilter& filter) {
    SqlStatement s;
    std::string where = FilterWhere(dialect, filter, s.values);
    // A time range bounds the local hour too (no station is more than 14 hours off UTC), so
    // the index led by the local hour is searched for that range alone.
    constexpr int64_t kWidestOffsetMs = 14 * kMsPerHour;
    if (filter.sinceMs)
        where +=
            std::string(" AND ") + kLocalHourSql + " >= " +
            Placeholder(dialect, s.values, FloorDiv(*filter.sinceMs - kWidestOffsetMs, kMsPerHour));
    if (filter.untilMs)
        where +=
            std::string(" AND ") + kLocalHourSql + " <= " +
            Placeholder(dialect, s.values, FloorDiv(*filter.untilMs + kWidestOffsetMs, kMsPerHour));
    s.sql = std::string("SELECT ") + kLocalHourSql +
            " AS local_hour, COUNT(*), SUM(pass) FROM results" + where + " GROUP BY 1";
    return s;
}

}  // namespace rx350::history
