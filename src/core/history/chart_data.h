// What the records charts show for a set of results: the NG causes by item (a Pareto chart), a
// histogram of one measurement against the limits in force, and the yield per hour or per day.
// The figures are counted by the store (the SQL texts are here, every value bound); these
// rules turn the rows into the charts' data.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/history/history_sql.h"
#include "core/history/history_stats.h"
#include "core/history/history_time.h"

namespace rx350::history {

// The measurements a histogram can show, in the order of their selector.
enum class Measurement { Vcc, Gnd, Dp, Dm, Standby };
inline constexpr int kMeasurementCount = 5;
enum class TrendStep { Hour, Day };

// The column a measurement is stored in, and how many of its stored units make one step of
// the instrument's resolution (100 for ohms with two decimals, 1000 for volts with three).
const char* MeasurementColumn(Measurement measurement);
// The column of the item's verdict as its grid showed it: empty where the item was not judged
// (exempt from the test), and then its value is no measurement.
const char* MeasurementVerdictColumn(Measurement measurement);
// The column of the item's measured text as its grid showed it: a number, or a word such as
// "开路", "与D+短路", "未测", "<2.0" where the line could not be measured. Only numbers are
// plotted.
std::string MeasurementShownColumn(Measurement measurement);
// The embedded store's index led by that column.
std::string MeasurementIndex(Measurement measurement);
int64_t MeasurementScale(Measurement measurement);
// "Ω" or "V".
const char* MeasurementUnit(Measurement measurement);

struct ParetoEntry {
    int item = 0;  // kItemKeys index
    int64_t count = 0;
    double cumulativePercent = 0;  // of all the NG marks of the set
    bool operator==(const ParetoEntry&) const = default;
};
// The items that failed, most frequent first (ties in item order).
std::vector<ParetoEntry> ParetoOf(const Counters& counters);

// Limits as steps of the resolution (hundredths of an ohm, millivolts).
struct LimitRange {
    int64_t low = 0;
    int64_t high = 0;
};
// The limits in force for a measurement as a result's own record carries them (what its grid
// shows as the reference); none when that record tests no such limit.
std::optional<LimitRange> LimitsOf(const RawRecord& record, Measurement measurement);

// The bins of a histogram, in steps of the resolution: `count` bins of `width` from `from`.
struct BinPlan {
    int64_t from = 0;
    int64_t width = 1;
    int count = 0;
    bool operator==(const BinPlan&) const = default;
};
// Bins of a round width (1, 2 or 5 times a power of ten) around [low, high]: half the span
// again on either side when `margin`, never below 0 when low is not.
BinPlan PlanBins(int64_t low, int64_t high, bool margin);

struct Histogram {
    Measurement measurement = Measurement::Vcc;
    BinPlan plan;
    std::vector<int64_t> bins;
    int64_t below = 0;  // plotted results left of the first bin
    int64_t above = 0;  // right of the last one
    // Plotted results whose item the grid judged NG: with notPlottedNg, as many as the NG
    // causes count for the item.
    int64_t outsideLimits = 0;
    int64_t total = 0;  // plotted results
    // Results whose item was judged but showed no number (open, short, crossed, not measured):
    // counted, never plotted.
    int64_t notPlotted = 0;
    int64_t notPlottedNg = 0;
    // How many results showed each plotted value (in steps): the capability figures are
    // computed from these exactly, in two passes.
    std::map<int64_t, int64_t> values;
    std::optional<LimitRange> limits;
    // Whether every judged result of the set was tested against those same limits.
    bool limitsDiffer = false;

    // Bin edges and limits in the measurement's unit.
    double BinStart(int bin) const;
    double Unit(int64_t steps) const;
};

// One row of a histogram query: a value in steps, how many results showed it as a number (of
// them NG), and how many results of that stored value showed a word instead (of them NG).
struct ValueCount {
    int64_t steps = 0;
    int64_t plotted = 0;
    int64_t plottedNg = 0;
    int64_t notPlotted = 0;
    int64_t notPlottedNg = 0;
};
void AddHistogramRow(Histogram& histogram, const ValueCount& row);

// Process capability of the plotted values against the limits in force. Resistances of the
// power lines have only an upper limit (a lower one of 0 bounds nothing): Cp is then
// none and Cpk is (USL - mean) / 3s. s is the sample standard deviation (n - 1).
struct Capability {
    int64_t n = 0;
    std::optional<double> mean;
    std::optional<double> deviation;
    std::optional<double> cp;
    std::optional<double> cpk;
    bool upperOnly = false;
    bool limitsDiffer = false;  // no Cp, Cpk: the set holds more than one set of limits
    bool noLimits = false;
};
Capability CapabilityOf(const Histogram& histogram);
// Whether `measurement` has only an upper limit.
bool HasUpperLimitOnly(Measurement measurement);

struct TrendPoint {
    int64_t localStartMs = 0;  // the hour or day as a local civil time read as UTC
    int64_t tested = 0;
    int64_t ok = 0;
    double YieldPercent() const {
        return tested > 0 ? 100.0 * static_cast<double>(ok) / static_cast<double>(tested) : 0;
    }
    bool operator==(const TrendPoint&) const = default;
};
// Per day, from the counters the store counted per local day.
std::vector<TrendPoint> DailyTrend(const StatsReport& stats);

// Everything the charts of one filter show; `stats` carries the counters as well.
struct ChartData {
    StatsReport stats;
    std::vector<ParetoEntry> pareto;
    Histogram histogram;
    TrendStep step = TrendStep::Day;
    std::vector<TrendPoint> trend;
};

// The local hour of a result (hours since 1970 of the station's civil time). An embedded store
// indexes this very expression, so the hourly trend reads the index in its order.
inline constexpr const char* kLocalHourSql = "(recorded_at + utc_offset * 60000) / 3600000";

// The statements. The newest result's raw record of the set (its limits).
SqlStatement NewestRecordSql(SqlDialect dialect, const HistoryFilter& filter);
// Rows of: smallest and largest value in steps, count. `inValueOrder`: an embedded store reads
// the whole index of the measurement in its order (no sorting), rather than the results of a
// time range that it would then sort: the better way when the set is a large part of the store.
SqlStatement MeasurementRangeSql(SqlDialect dialect, const HistoryFilter& filter,
                                 Measurement measurement, bool inValueOrder = false);
// Rows of ValueCount: value in steps, plotted, plotted NG, not plotted, not plotted NG; one row
// per stored value (the resolution keeps them few).
SqlStatement HistogramSql(SqlDialect dialect, const HistoryFilter& filter, Measurement measurement,
                          bool inValueOrder = false);
// Where the limits of `measurement` sit in a raw record: byte offset and length.
std::pair<int, int> LimitBytes(Measurement measurement);
// One row if a judged result of the set carries other limits bytes than `limits` (those bytes
// of the newest record).
SqlStatement OtherLimitsSql(SqlDialect dialect, const HistoryFilter& filter,
                            Measurement measurement, const std::vector<uint8_t>& limits);
// An embedded store's row: about how many results it holds (its highest row number).
inline constexpr const char* kStoreSizeSql = "SELECT MAX(id) FROM results";
// Rows of: local hour (hours since 1970 of the local civil time), tested, OK.
SqlStatement HourlyTrendSql(SqlDialect dialect, const HistoryFilter& filter);

}  // namespace rx350::history
