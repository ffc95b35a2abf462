// The charts' rules: the NG causes in Pareto order, the bins of a histogram and what falls
// outside them, the limits a result's record carries, and the daily yield.
#include "core/history/chart_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "unit/result_record_builder.h"

namespace rx350::history {
namespace {

using testing::RecordBuilder;

TEST(ChartData, ParetoSortsCausesAndAccumulatesTheirShare) {
    Counters c;
    c.ngPerItem[0] = 2;  // vcc
    c.ngPerItem[2] = 5;  // dp
    c.ngPerItem[7] = 2;  // mos: ties keep the items' order
    c.ngPerItem[9] = 1;
    const std::vector<ParetoEntry> expected = {
        {2, 5, 50.0}, {0, 2, 70.0}, {7, 2, 90.0}, {9, 1, 100.0}};
    EXPECT_EQ(ParetoOf(c), expected);
    EXPECT_TRUE(ParetoOf(Counters{}).empty());
}

TEST(ChartData, BinsHaveRoundWidthsAroundTheLimits) {
    struct Case {
        int64_t low, high;
        bool margin;
        BinPlan plan;
    };
    const Case cases[] = {
        // 0 - 1.00 Ω: half the span again on the right, none below zero.
        {0, 100, true, {0, 10, 16}},
        // 0.50 - 2.00 Ω.
        {50, 200, true, {0, 20, 14}},
        // 4.5 - 5.0 V.
        {4500, 5000, true, {4250, 50, 21}},
        // The values found, no margin; a single value is one bin.
        {23, 57, false, {22, 2, 18}},
        {40, 40, false, {40, 1, 1}},
        // Negative values keep their side of zero.
        {-30, 10, false, {-30, 2, 21}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanBins(c.low, c.high, c.margin), c.plan) << c.low << ".." << c.high;
}

TEST(ChartData, HistogramRowsFillBinsAndCountWhatIsNotPlotted) {
    Histogram h;
    h.plan = {0, 10, 16};
    // steps, plotted (NG), not plotted (NG): an open line stores a small value, which must not
    // land among the good resistances.
    AddHistogramRow(h, {23, 3, 0, 4, 4});
    AddHistogramRow(h, {101, 1, 1, 0, 0});  // a bin partly beyond the limit
    AddHistogramRow(h, {-5, 2, 2, 0, 0});
    AddHistogramRow(h, {170, 4, 4, 1, 1});
    AddHistogramRow(h, {55, 0, 0, 2, 1});  // only words at this value
    ASSERT_EQ(h.bins.size(), 16u);
    EXPECT_EQ(h.bins[2], 3);
    EXPECT_EQ(h.bins[5], 0);
    EXPECT_EQ(h.bins[10], 1);
    EXPECT_EQ(h.below, 2);
    EXPECT_EQ(h.above, 4);
    EXPECT_EQ(h.outsideLimits, 7);
    EXPECT_EQ(h.total, 10);
    EXPECT_EQ(h.notPlotted, 7);
    EXPECT_EQ(h.notPlottedNg, 6);
    // What the NG causes count for the item: the plotted NG and the unplotted NG together.
    EXPECT_EQ(h.outsideLimits + h.notPlottedNg, 13);
    EXPECT_EQ((std::map<int64_t, int64_t>{{-5, 2}, {23, 3}, {101, 1}, {170, 4}}), h.values);
    EXPECT_DOUBLE_EQ(h.BinStart(3), 0.3);
}

// Capability figures against a table worked out by hand (sample standard deviation, n - 1).
TEST(ChartData, CapabilityMatchesAHandTable) {
    struct Case {
        const char* what;
        Measurement measurement;
        std::optional<LimitRange> limits;
        std::vector<std::pair<int64_t, int64_t>> values;  // steps, count
        bool limitsDiffer;
        int64_t n;
        std::optional<double> mean, deviation, cp, cpk;
    };
    const Case cases[] = {
        // 0.20 0.22 0.24 0.26 0.28 Ω against 1.00 Ω: mean 0.24, s = sqrt(40 / 4) = 3.1623
        // hundredths; only an upper limit: Cpk = (1.00 - 0.24) / (3 x 0.031623) = 8.0111.
        {"vcc",
         Measurement::Vcc,
         LimitRange{0, 100},
         {{20, 1}, {22, 1}, {24, 1}, {26, 1}, {28, 1}},
         false,
         5,
         0.24,
         0.0316228,
         std::nullopt,
         8.01110},
        // 1.00 1.00 1.20 1.20 Ω against 0.50 - 3.00: mean 1.10, s = sqrt(400 / 3) = 11.547
        // hundredths; Cp = 2.50 / 0.69282 = 3.6084, Cpk = (1.10 - 0.50) / 0.34641 = 1.7321.
        {"dp",
         Measurement::Dp,
         LimitRange{50, 300},
         {{100, 2}, {120, 2}},
         false,
         4,
         1.10,
         0.1154701,
         3.60844,
         1.73205},
        // 4.900 4.950 5.000 V against 4.5 - 5.0: mean 4.95, s = 0.05; Cp = 0.5 / 0.3 = 1.6667,
        // Cpk = (5.0 - 4.95) / 0.15 = 0.3333.
        {"standby",
         Measurement::Standby,
         LimitRange{4500, 5000},
         {{4900, 1}, {4950, 1}, {5000, 1}},
         false,
         3,
         4.95,
         0.05,
         1.66667,
         0.33333},
        // More than one set of limits in the set: the figures, but no Cp or Cpk.
        {"differ",
         Measurement::Dp,
         LimitRange{50, 300},
         {{100, 2}, {120, 2}},
         true,
         4,
         1.10,
         0.1154701,
         std::nullopt,
         std::nullopt},
        // One value: a mean, no spread. Equal values: no spread to divide by.
        {"one",
         Measurement::Gnd,
         LimitRange{0, 100},
         {{21, 1}},
         false,
         1,
         0.21,
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"flat",
         Measurement::Gnd,
         LimitRange{0, 100},
         {{21, 3}},
         false,
         3,
         0.21,
         0.0,
         std::nullopt,
         std::nullopt},
        // No limits: figures without Cp, Cpk.
        {"nolimits",
         Measurement::Dm,
         std::nullopt,
         {{100, 2}, {120, 2}},
         false,
         4,
         1.10,
         0.1154701,
         std::nullopt,
         std::nullopt},
        {"empty",
         Measurement::Vcc,
         LimitRange{0, 100},
         {},
         false,
         0,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         std::nullopt},
    };
    const auto near = [](std::optional<double> got, std::optional<double> want) {
        if (got.has_value() != want.has_value()) return false;
        return !got || std::abs(*got - *want) <= 1e-4 * std::max(1.0, std::abs(*want));
    };
    for (const Case& c : cases) {
        Histogram h;
        h.measurement = c.measurement;
        h.limits = c.limits;
        h.limitsDiffer = c.limitsDiffer;
        h.plan = PlanBins(0, 5000, false);
        for (const auto& [steps, count] : c.values) AddHistogramRow(h, {steps, count, 0, 0, 0});
        const Capability got = CapabilityOf(h);
        EXPECT_EQ(got.n, c.n) << c.what;
        EXPECT_TRUE(near(got.mean, c.mean)) << c.what;
        EXPECT_TRUE(near(got.deviation, c.deviation)) << c.what;
        EXPECT_TRUE(near(got.cp, c.cp)) << c.what;
        EXPECT_TRUE(near(got.cpk, c.cpk)) << c.what << " " << got.cpk.value_or(-1);
        EXPECT_EQ(got.limitsDiffer, c.limitsDiffer) << c.what;
    }
}

TEST(ChartData, LimitsComeFromTheRecordAndAbsentOnesAreNone) {
    RecordBuilder b;
    b.I32(RecordBuilder::kLimitImp, 100)
        .I32(RecordBuilder::kLimitDpDmMin, 50)
        .I32(RecordBuilder::kLimitDpDmMax, 300)
        .I32(RecordBuilder::kLimitStandby, 4500);
    RawRecord raw;
    std::copy(b.r.Bytes, b.r.Bytes + raw.size(), raw.begin());
    EXPECT_EQ(LimitsOf(raw, Measurement::Gnd)->high, 100);
    EXPECT_EQ(LimitsOf(raw, Measurement::Dm)->low, 50);
    EXPECT_EQ(LimitsOf(raw, Measurement::Standby)->low, 4500);
    EXPECT_EQ(LimitsOf(raw, Measurement::Standby)->high, 5000);

    RecordBuilder none;
    none.I32(RecordBuilder::kLimitDpDmMin, 300).I32(RecordBuilder::kLimitDpDmMax, 300);
    std::copy(none.r.Bytes, none.r.Bytes + raw.size(), raw.begin());
    for (const Measurement m : {Measurement::Vcc, Measurement::Dp, Measurement::Standby})
        EXPECT_FALSE(LimitsOf(raw, m)) << static_cast<int>(m);
}

TEST(ChartData, DailyTrendFollowsTheDays) {
    StatsReport stats;
    Counters c;
    c.tested = 4;
    c.ok = 3;
    stats.Add("2024-05-02", "A", c);
    stats.Add("2024-04-30", "A", c);
    stats.Add("2024-04-30", "B", c);
    const std::vector<TrendPoint> trend = DailyTrend(stats);
    ASSERT_EQ(trend.size(), 2u);
    EXPECT_EQ(trend[0], (TrendPoint{DaysFromCivil(2024, 4, 30) * kMsPerDay, 8, 6}));
    EXPECT_EQ(trend[1].localStartMs, DaysFromCivil(2024, 5, 2) * kMsPerDay);
    EXPECT_DOUBLE_EQ(trend[1].YieldPercent(), 75.0);
}

}  // namespace
}  // namespace rx350::history
