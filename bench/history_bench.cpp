// The result history's figures:
//   * recording one result in the station's SQLite store (one transaction, synchronous=FULL), as
//     the writer thread does it, and the hand-over that is all the window's thread does;
//   * the counters of 1 000 000 stored results (the store is made once and kept in
//     build/bench/history-1m.sqlite, remove it to make it again; bench/run times rx350-tool's
//     stats and export on it);
//   * what a records window asks for at each filter change over those results: the counters
//     and the three charts (NG causes, a measurement's histogram, the yield per day or hour);
//   * forwarding a backlog of 100 000 results to a local PostgreSQL server (a private cluster,
//     with fsync as a real server has it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <random>
#include <vector>

#include "bench_main.h"
#include "core/base/le_bytes.h"
#include "store/chart_queries.h"
#include "store/forwarder.h"
#include "store/history_service.h"
#include "store/history_writer.h"
#include "store/sqlite_store.h"
#include "support/history_samples.h"
#include "support/pg_cluster.h"

using namespace rx350;
using namespace rx350::history;

namespace {

constexpr int64_t kJan1 = 1704067200000;  // 2024-01-01T00:00:00Z
constexpr int64_t kMillion = 1000000;

// Results of a plant: ten stations over a year, one cable in twenty tested again, one in
// twelve failing.
std::vector<HistoryRecord> Results(int64_t first, int64_t count, int64_t total) {
    std::mt19937 random(static_cast<unsigned>(first));
    std::vector<HistoryRecord> records;
    records.reserve(static_cast<size_t>(count));
    const int64_t step = 365 * int64_t{86400000} / total;
    for (int64_t i = first; i < first + count; ++i) {
        testing::SampleResult s;
        s.timeUtcMs = kJan1 + i * step;
        s.station = "line-" + std::to_string(i % 10);
        s.serial = "SN" + std::to_string(i % 20 == 0 ? i - 1 : i);
        s.lot = "L" + std::to_string(i / 5000);
        const uint16_t masks[] = {1, 4, 0x80, 5};
        s.failed = random() % 12 == 0 ? masks[random() % 4] : 0;
        HistoryRecord record = testing::MakeSampleRecord(s);
        // Vcc resistances spread over 0.00 - 1.79 Ω, as a histogram of real cables has them.
        results::TTestResult result = record.Result();
        core::WriteI32LE(result.Bytes + 76, static_cast<int32_t>(random() % 180));
        TakeTestResult(record, result, DecodeGbk);
        records.push_back(std::move(record));
    }
    return records;
}

QString MillionStorePath() {
    return QStringLiteral(RX350_BINARY_DIR) + "/bench/history-1m.sqlite";
}

// The million-result store, made once.
bool EnsureMillionStore() {
    {
        auto store = SqliteStore::Open(MillionStorePath());
        if (store && (*store)->Count({}).value() == kMillion) return true;
    }
    QFile::remove(MillionStorePath());
    for (const char* suffix : {"-wal", "-shm"}) QFile::remove(MillionStorePath() + suffix);
    auto store = SqliteStore::Open(MillionStorePath());
    if (!store) return false;
    constexpr int64_t kChunk = 20000;
    for (int64_t first = 0; first < kMillion; first += kChunk) {
        std::vector<HistoryRecord> chunk = Results(first, kChunk, kMillion);
        if (!(*store)->InsertMany(chunk)) return false;
    }
    return true;
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void BM_RecordResult(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/history.sqlite";
    std::vector<HistoryRecord> records = Results(0, 400, 400);
    for (auto _ : state) {
        HistoryWriter writer(path);
        writer.Write(records[0]);  // opens and sets up the store
        std::vector<double> samples;
        for (size_t i = 1; i < 201; ++i) {
            QElapsedTimer clock;
            clock.start();
            const HistoryWriter::Outcome outcome = writer.Write(records[i]);
            samples.push_back(clock.nsecsElapsed() / 1e6);
            if (!outcome.stored) state.SkipWithError("a result was not stored");
        }
        std::sort(samples.begin(), samples.end());
        state.counters["median_ms"] = samples[samples.size() / 2];
        state.counters["p95_ms"] = samples[samples.size() * 95 / 100];

        // The reference: what this disk takes to make one small append durable, the least a
        // result with synchronous=FULL can cost.
        QFile file(dir.path() + "/reference");
        file.open(QIODevice::WriteOnly);
        const QByteArray page(4096, 'x');
        std::vector<double> syncs;
        for (int i = 0; i < 100; ++i) {
            file.write(page);
            file.flush();
            QElapsedTimer clock;
            clock.start();
            ::fdatasync(file.handle());
            syncs.push_back(clock.nsecsElapsed() / 1e6);
        }
        state.counters["fdatasync_ms"] = Median(syncs);

        // What the window's thread spends: the hand-over to the writer thread.
        HistoryService service(dir.path() + "/service.sqlite", QString());
        std::vector<double> handOver;
        for (size_t i = 201; i < 400; ++i) {
            QElapsedTimer clock;
            clock.start();
            service.Record(records[i]);
            handOver.push_back(clock.nsecsElapsed() / 1e3);
        }
        service.WaitUntilWritten(60000);
        state.counters["handover_median_us"] = Median(handOver);
    }
}
BENCHMARK(BM_RecordResult)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StatsOverAMillion(benchmark::State& state) {
    if (!EnsureMillionStore()) return state.SkipWithError("cannot make the store");
    auto store = SqliteStore::Open(MillionStorePath());
    HistoryFilter whole;
    HistoryFilter range;  // 100 days, edges in the middle of hours
    range.sinceMs = kJan1 + 30 * int64_t{86400000} + 1234567;
    range.untilMs = kJan1 + 130 * int64_t{86400000} + 2345678;
    HistoryFilter station;
    station.station = "line-3";
    station.pass = false;
    for (auto _ : state) {
        std::vector<double> all, ranged, filtered;
        int64_t tested = 0;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer clock;
            clock.start();
            tested = (*store)->Stats(whole)->total.tested;
            all.push_back(clock.nsecsElapsed() / 1e6);
            clock.restart();
            (*store)->Stats(range);
            ranged.push_back(clock.nsecsElapsed() / 1e6);
            clock.restart();
            (*store)->Stats(station);
            filtered.push_back(clock.nsecsElapsed() / 1e6);
        }
        // What a records view does: a page of the newest, and a page from the middle of the year.
        std::vector<double> newest, middle;
        const PageCursor mid{kJan1 + 182 * int64_t{86400000}, "~"};
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer clock;
            clock.start();
            (*store)->Page({}, std::nullopt, 200);
            newest.push_back(clock.nsecsElapsed() / 1e6);
            clock.restart();
            (*store)->Page({}, mid, 200);
            middle.push_back(clock.nsecsElapsed() / 1e6);
        }
        state.counters["page_newest_ms"] = Median(newest);
        state.counters["page_middle_ms"] = Median(middle);
        state.counters["results"] = static_cast<double>(tested);
        state.counters["all_ms"] = Median(all);
        state.counters["range_ms"] = Median(ranged);
        state.counters["station_ng_ms"] = Median(filtered);
    }
}
BENCHMARK(BM_StatsOverAMillion)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each filter as a records window changes to it: the counters alone (the reference, what the
// counters bar costs anyway), then the counters with every chart, and the hourly trend alone.
void BM_ChartsOverAMillion(benchmark::State& state) {
    if (!EnsureMillionStore()) return state.SkipWithError("cannot make the store");
    auto store = SqliteStore::Open(MillionStorePath());
    if (!store) return state.SkipWithError(store.error().message.c_str());
    struct Named {
        const char* name;
        HistoryFilter filter;
    };
    std::vector<Named> filters(5);
    filters[0].name = "all";
    filters[1].name = "range";  // 100 days, edges in the middle of hours
    filters[1].filter.sinceMs = kJan1 + 30 * int64_t{86400000} + 1234567;
    filters[1].filter.untilMs = kJan1 + 130 * int64_t{86400000} + 2345678;
    filters[2].name = "station_ng";
    filters[2].filter.station = "line-3";
    filters[2].filter.pass = false;
    filters[3].name = "lot";
    filters[3].filter.lot = "L100";
    filters[4].name = "day";
    filters[4].filter.sinceMs = kJan1 + 200 * int64_t{86400000};
    filters[4].filter.untilMs = kJan1 + 201 * int64_t{86400000};
    for (auto _ : state) {
        for (const Named& f : filters) {
            std::vector<double> counters, charts, hourly;
            for (int i = 0; i < 5; ++i) {
                QElapsedTimer clock;
                clock.start();
                if (!(*store)->Stats(f.filter)) return state.SkipWithError("stats failed");
                counters.push_back(clock.nsecsElapsed() / 1e6);
                clock.restart();
                const auto data =
                    QueryChartData(**store, f.filter, Measurement::Vcc, TrendStep::Day);
                if (!data) return state.SkipWithError(data.error().message.c_str());
                charts.push_back(clock.nsecsElapsed() / 1e6);
                clock.restart();
                if (!QueryTrend(**store, f.filter, TrendStep::Hour))
                    return state.SkipWithError("hourly trend failed");
                hourly.push_back(clock.nsecsElapsed() / 1e6);
            }
            const std::string name = f.name;
            state.counters[name + "_counters_ms"] = Median(counters);
            state.counters[name + "_charts_ms"] = Median(charts);
            state.counters[name + "_hourly_ms"] = Median(hourly);
        }
    }
}
BENCHMARK(BM_ChartsOverAMillion)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ForwardBacklog(benchmark::State& state) {
    testing::PgCluster cluster(true);
    if (!cluster.Start() || !cluster.Sql("CREATE DATABASE central"))
        return state.SkipWithError(qPrintable("no PostgreSQL: " + cluster.Error()));
    QTemporaryDir dir;
    const QString path = dir.path() + "/backlog.sqlite";
    constexpr int64_t kBacklog = 100000;
    {
        auto store = SqliteStore::Open(path);
        for (int64_t first = 0; first < kBacklog; first += 20000) {
            std::vector<HistoryRecord> chunk = Results(first, 20000, kBacklog);
            (*store)->InsertMany(chunk);
        }
    }
    for (auto _ : state) {
        auto local = SqliteStore::Open(path);
        auto server = PostgresStore::Connect(cluster.Address("central").toStdString());
        if (!server) return state.SkipWithError(server.error().message.c_str());
        QElapsedTimer clock;
        clock.start();
        int64_t sent = 0;
        while (true) {
            const StoreResult<int64_t> batch = ForwardBatch(**local, **server);
            if (!batch) return state.SkipWithError(batch.error().message.c_str());
            if (*batch == 0) break;
            sent += *batch;
        }
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.counters["results"] = static_cast<double>(sent);
        state.counters["results_per_s"] = sent / seconds;
    }
}
BENCHMARK(BM_ForwardBacklog)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return rx350::bench::RunWithApplication<QCoreApplication>(argc, argv);
}
