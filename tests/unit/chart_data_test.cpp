// The charts' rules: the NG causes in Pareto order, the bins of a histogram and what falls
// outside them, the limits a result's record carries, and the daily yield.
#include "history/chart_data.h"

#include <gtest/gtest.h>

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

TEST(ChartData, HistogramRowsFillBinsAndCountWhatFallsOutside) {
    Histogram h;
    h.plan = {0, 10, 16};
    AddHistogramRow(h, 2, false, 3);
    AddHistogramRow(h, 10, true, 1);  // a bin partly beyond the limit
    AddHistogramRow(h, -1, true, 2);
    AddHistogramRow(h, 16, true, 4);
    AddHistogramRow(h, 5, false, 0);
    ASSERT_EQ(h.bins.size(), 16u);
    EXPECT_EQ(h.bins[2], 3);
    EXPECT_EQ(h.bins[10], 1);
    EXPECT_EQ(h.below, 2);
    EXPECT_EQ(h.above, 4);
    EXPECT_EQ(h.outsideLimits, 7);
    EXPECT_EQ(h.total, 10);
    EXPECT_DOUBLE_EQ(h.BinStart(3), 0.3);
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
