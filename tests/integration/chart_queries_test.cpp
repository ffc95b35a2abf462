// The charts' figures counted by both stores on the same small set of results: the NG causes,
// a histogram with its limits and what falls outside, the yield per local hour and per day,
// each following the filter.
#include "store/chart_queries.h"

#include <QTemporaryDir>
#include <QtTest>

#include "core/base/le_bytes.h"
#include "reports/records_report.h"
#include "store/postgres_store.h"
#include "store/sqlite_store.h"
#include "support/history_samples.h"
#include "support/pg_cluster.h"

using namespace rx350;
using namespace rx350::history;

namespace {

constexpr int64_t kMay1 = 1714521600000;  // 2024-05-01T00:00Z, 08:00 at the stations (+08:00)
constexpr int64_t kMinute = 60000;

// A result with its Vcc resistance in hundredths of an ohm, against a Vcc limit of 0 - 1.00 Ω
// (none when `limitImp` is 0). `failed` bit 0 is an open Vcc ("开路" on the grid, whatever
// value the record holds); `vccTooHigh` an NG Vcc that the grid shows as a number.
HistoryRecord Sample(int64_t time, const char* station, int32_t vbus, uint16_t failed,
                     int32_t limitImp = 100, bool vccTooHigh = false) {
    testing::SampleResult s;
    s.timeUtcMs = time;
    s.station = station;
    s.failed = failed;
    HistoryRecord r = testing::MakeSampleRecord(s);
    results::TTestResult result = r.Result();
    core::WriteI32LE(result.Bytes + 76, vbus);
    core::WriteI32LE(result.Bytes + 8, limitImp);
    if (vccTooHigh) {
        result.Bytes[45] = 0;
        result.Bytes[50] = results::RESULT_RESISTANCE_OUT_OF_RANGE;
    }
    TakeTestResult(r, result, DecodeGbk);
    return r;
}

std::vector<HistoryRecord> Fixture() {
    return {
        Sample(kMay1 + 10 * kMinute, "A", 23, 0),
        Sample(kMay1 + 20 * kMinute, "A", 25, 0),
        Sample(kMay1 + 70 * kMinute, "A", 100, 0),             // on the limit: inside
        Sample(kMay1 + 80 * kMinute, "A", 101, 0, 100, true),  // just beyond it
        Sample(kMay1 + 90 * kMinute, "B", 170, 1 | 4),         // open (and D+ shorted): not plotted
        Sample(kMay1 + 24 * 60 * kMinute + 5 * kMinute, "B", 5, 0x80),
    };
}

// Local hours of the fixture's stations as a civil time read as UTC.
int64_t LocalHour(int day, int hour) {
    return DaysFromCivil(2024, 5, day) * kMsPerDay + hour * kMsPerHour;
}

void CheckFixture(HistoryStore& store) {
    const StoreResult<ChartData> all = QueryChartData(store, {}, Measurement::Vcc, TrendStep::Hour);
    QVERIFY2(all.ok(), all.ok() ? "" : all.error().message.c_str());
    QCOMPARE(all->stats.total.tested, 6);

    // NG marks: Vcc twice, D+ and MOS once.
    const std::vector<ParetoEntry> pareto = {{0, 2, 50.0}, {2, 1, 75.0}, {7, 1, 100.0}};
    QVERIFY(all->pareto == pareto);

    const Histogram& h = all->histogram;
    QVERIFY(h.limits);
    QCOMPARE(h.limits->high, 100);
    QVERIFY(h.plan == (BinPlan{0, 10, 16}));
    std::vector<int64_t> bins(16, 0);
    bins[0] = 1;
    bins[2] = 2;
    bins[10] = 2;
    QCOMPARE(h.bins, bins);
    QCOMPARE(h.above, 0);
    QCOMPARE(h.below, 0);
    // The open line is counted, not plotted among the good resistances; NG plotted and NG not
    // plotted together are what the NG causes count for Vcc.
    QCOMPARE(h.total, 5);
    QCOMPARE(h.outsideLimits, 1);
    QCOMPARE(h.notPlotted, 1);
    QCOMPARE(h.notPlottedNg, 1);
    QCOMPARE(h.outsideLimits + h.notPlottedNg, all->pareto.front().count);
    QVERIFY(!h.limitsDiffer);
    const Capability capability = CapabilityOf(h);
    QCOMPARE(capability.n, 5);
    QVERIFY(qAbs(*capability.mean - (0.23 + 0.25 + 1.00 + 1.01 + 0.05) / 5) < 1e-9);

    const std::vector<TrendPoint> hourly = {
        {LocalHour(1, 8), 2, 2}, {LocalHour(1, 9), 3, 1}, {LocalHour(2, 8), 1, 0}};
    QVERIFY(all->trend == hourly);
    const auto daily = QueryTrend(store, {}, TrendStep::Day);
    QVERIFY(daily.ok());
    const std::vector<TrendPoint> days = {{LocalHour(1, 0), 5, 3}, {LocalHour(2, 0), 1, 0}};
    QVERIFY(*daily == days);

    // The filters: a station, a verdict, a time range, and a set with nothing in it.
    HistoryFilter stationB;
    stationB.station = "B";
    const auto b = QueryChartData(store, stationB, Measurement::Vcc, TrendStep::Hour);
    QVERIFY(b.ok());
    QCOMPARE(b->histogram.total, 1);
    QCOMPARE(b->histogram.notPlotted, 1);
    QCOMPARE(b->histogram.bins[0], 1);
    QCOMPARE(b->trend.size(), size_t{2});
    QCOMPARE(b->pareto.front().count, 1);

    HistoryFilter ng;
    ng.pass = false;
    ng.untilMs = kMay1 + 24 * 60 * kMinute;
    const auto h2 = QueryHistogram(store, ng, Measurement::Vcc);
    QVERIFY(h2.ok());
    QCOMPARE(h2->total, 1);
    QCOMPARE(h2->outsideLimits, 1);
    QCOMPARE(h2->notPlotted, 1);

    HistoryFilter nothing;
    nothing.lot = "none";
    const auto empty = QueryChartData(store, nothing, Measurement::Dp, TrendStep::Hour);
    QVERIFY(empty.ok());
    QCOMPARE(empty->histogram.total, 0);
    QVERIFY(empty->pareto.empty());
    QVERIFY(empty->trend.empty());

    // The report's NG list: the newest NG results of the set; none of a set of OK ones.
    HistoryFilter okOnly;
    okOnly.pass = true;
    QVERIFY(records::ReportNgList(store, okOnly)->empty());
    const auto ngList = records::ReportNgList(store, {}, 2);
    QVERIFY(ngList.ok());
    QCOMPARE(ngList->size(), size_t{2});
    QCOMPARE(ngList->front().timeUtcMs, kMay1 + 24 * 60 * kMinute + 5 * kMinute);
    QCOMPARE(ngList->front().ngItems, uint16_t{0x80});
    QCOMPARE(ngList->back().station, QStringLiteral("B"));

    // D+ of every result is 1.18 Ω against 0 - 3.00 Ω, but one is shorted to GND.
    const auto dp = QueryHistogram(store, {}, Measurement::Dp);
    QVERIFY(dp.ok());
    QCOMPARE(dp->limits->high, 300);
    QCOMPARE(dp->outsideLimits, 0);
    QCOMPARE(dp->notPlottedNg, 1);
    QCOMPARE(dp->bins[static_cast<size_t>((118 - dp->plan.from) / dp->plan.width)], 5);
}

}  // namespace

class ChartQueriesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void sqliteCountsTheCharts() {
        auto store = SqliteStore::Open(dir_.path() + "/charts.sqlite");
        QVERIFY(store.ok());
        std::vector<HistoryRecord> records = Fixture();
        QVERIFY((*store)->InsertMany(records).ok());
        CheckFixture(**store);
    }

    // A newest result that tests no Vcc limit: the bins span the values found, no line.
    void withoutLimitsTheBinsSpanTheValues() {
        auto store = SqliteStore::Open(dir_.path() + "/nolimits.sqlite");
        QVERIFY(store.ok());
        std::vector<HistoryRecord> records = {Sample(kMay1, "A", 23, 0, 0),
                                              Sample(kMay1 + kMinute, "A", 57, 0, 0)};
        QVERIFY((*store)->InsertMany(records).ok());
        const auto h = QueryHistogram(**store, {}, Measurement::Vcc);
        QVERIFY(h.ok());
        QVERIFY(!h->limits);
        QVERIFY(h->plan == (BinPlan{22, 2, 18}));
        QCOMPARE(h->bins.front(), 1);
        QCOMPARE(h->bins.back(), 1);
        QCOMPARE(h->outsideLimits, 0);
    }

    // Results tested against other limits than the newest's: no capability against one of them.
    void limitsThatDifferAreTold() {
        auto store = SqliteStore::Open(dir_.path() + "/mixed.sqlite");
        QVERIFY(store.ok());
        std::vector<HistoryRecord> records = {Sample(kMay1, "A", 23, 0, 100),
                                              Sample(kMay1 + kMinute, "A", 25, 0, 100)};
        QVERIFY((*store)->InsertMany(records).ok());
        auto h = QueryHistogram(**store, {}, Measurement::Vcc);
        QVERIFY(h.ok() && !h->limitsDiffer);
        QVERIFY(CapabilityOf(*h).cpk);
        records = {Sample(kMay1 + 2 * kMinute, "B", 25, 0, 200)};
        QVERIFY((*store)->InsertMany(records).ok());
        h = QueryHistogram(**store, {}, Measurement::Vcc);
        QVERIFY(h.ok() && h->limitsDiffer);
        QVERIFY(!CapabilityOf(*h).cpk);
        QVERIFY(CapabilityOf(*h).limitsDiffer);
        // The same set without station B holds one set of limits again.
        HistoryFilter a;
        a.station = "A";
        h = QueryHistogram(**store, a, Measurement::Vcc);
        QVERIFY(h.ok() && !h->limitsDiffer);
    }

    // A result whose standby voltage was not tested has none to count; one below 2.0 V is
    // counted but has no number to plot.
    void anItemNotTestedIsLeftOut() {
        auto store = SqliteStore::Open(dir_.path() + "/exempt.sqlite");
        QVERIFY(store.ok());
        std::vector<HistoryRecord> records = {Sample(kMay1, "A", 23, 0),
                                              Sample(kMay1 + kMinute, "A", 23, 0)};
        results::TTestResult exempt = records[1].Result();
        exempt.Bytes[58] = results::RESULT_EXEMPT;
        core::WriteI32LE(exempt.Bytes + 100, 0);
        TakeTestResult(records[1], exempt, DecodeGbk);
        // Below 2.0 V the grid shows "<2.0": judged, counted, not plotted.
        records.push_back(Sample(kMay1 + 2 * kMinute, "A", 23, 0));
        results::TTestResult low = records[2].Result();
        core::WriteI32LE(low.Bytes + 100, 1500);
        TakeTestResult(records[2], low, DecodeGbk);
        QCOMPARE(QString::fromStdString(records[2].rows[8].measured), QStringLiteral("<2.0"));
        QVERIFY((*store)->InsertMany(records).ok());
        for (const std::optional<int64_t> setSize :
             {std::optional<int64_t>(), std::optional<int64_t>(3)}) {
            const auto h = QueryHistogram(**store, {}, Measurement::Standby, setSize);
            QVERIFY(h.ok());
            QCOMPARE(h->total, 1);
            QCOMPARE(h->notPlotted, 1);
            QCOMPARE(h->outsideLimits, 0);
        }
    }

    void postgresCountsTheSame() {
        testing::PgCluster cluster;
        QVERIFY2(cluster.Start(), qPrintable(cluster.Error()));
        QVERIFY2(cluster.Sql("CREATE DATABASE charts"), qPrintable(cluster.Error()));
        auto server = PostgresStore::Connect(cluster.Address("charts").toStdString());
        QVERIFY2(server.ok(), server.ok() ? "" : server.error().message.c_str());
        QCOMPARE((*server)->InsertBatch(Fixture()).value(), 6);
        CheckFixture(**server);
    }
};

QTEST_GUILESS_MAIN(ChartQueriesTest)
#include "chart_queries_test.moc"
