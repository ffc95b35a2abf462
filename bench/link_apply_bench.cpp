// Applying a product against rx350-sim on a private virtual bus. Apply and verify: the
// instrument's record read (its Reserved words are kept), the product's settings written, read
// back and compared. The whole of 'rx350-tool instrument apply' adds the product's look-up in
// the station's store, the identity read for the audit and the audit line, a committed
// transaction. The reference, in the same run and alternating with both so all see the same
// load: a bare settings write followed by one read-back. Prints the medians and the ratios.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "bench_main.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"
#include "sim_bench_support.h"
#include "store/products.h"
#include "store/sqlite_store.h"

using namespace rx350;
using bench::PrivateBus;
using bench::Sim;

namespace {

constexpr int kRounds = 50;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

history::RawSettings Raw(const settings::TInstrumentSettings& record) {
    history::RawSettings raw{};
    const auto bytes = record.ToBytes();
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return raw;
}

void BM_ApplyAgainstBareWrite(benchmark::State& state) {
    for (auto _ : state) {
        PrivateBus bus;
        Sim sim;
        if (!sim.Start({})) {
            state.SkipWithError("rx350-sim did not start");
            return;
        }
        QTemporaryDir dir;
        auto opened = history::SqliteStore::Open(dir.path() + "/history.sqlite");
        if (!opened) {
            state.SkipWithError(opened.error().message.c_str());
            return;
        }
        history::SqliteStore& store = **opened;
        link::InstrumentLink link;
        link.HandleDeviceChange();
        if (!link.HasReaderThread()) {
            state.SkipWithError("not connected");
            return;
        }
        const link::PinnedInstrument pinned(link);
        const auto first = link::ReadSettings(link);
        if (!first) {
            state.SkipWithError("no settings");
            return;
        }
        // Two products that differ, applied in turn, so every write changes the record.
        history::ProductCatalog catalog(store);
        history::AuditEntry who;
        who.station = "bench";
        for (const int32_t imp : {150, 250}) {
            history::Product product;
            product.part = "BENCH-" + std::to_string(imp);
            product.name = "bench";
            settings::TInstrumentSettings record = *first;
            record.AppleImp = imp;
            product.settings = Raw(record);
            if (!catalog.AddRevision(product, who)) {
                state.SkipWithError("cannot store the products");
                return;
            }
        }

        const auto elapsedMs = [](std::chrono::steady_clock::time_point since) {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             since)
                .count();
        };
        // Apply and verify: the instrument's record read (its Reserved words are kept), the
        // product's written, read back and compared. The whole command adds the look-up, the
        // identity for the audit and the audit line (a committed transaction).
        const auto applyVerify = [&](const history::Product& product,
                                     std::optional<history::RawSettings>* before,
                                     std::optional<history::RawSettings>* after) {
            const auto held = link::ReadSettings(link);
            if (!held) return false;
            *before = Raw(*held);
            const history::RawSettings target =
                history::LimitsForInstrument(product.settings, **before);
            const auto record =
                settings::TInstrumentSettings::FromBytes(target.data(), target.size());
            const bool sent = link::WriteSettings(pinned, *record).ok();
            const auto back = link::ReadSettings(link);
            if (back) *after = Raw(*back);
            return sent && back && history::SameLimits(Raw(*back), target);
        };
        const history::Product products[2] = {
            catalog.Resolve({"BENCH-150", std::nullopt}).value().value(),
            catalog.Resolve({"BENCH-250", std::nullopt}).value().value()};

        std::vector<double> bare, apply, command;
        int failed = 0;
        settings::TInstrumentSettings plain = *first;
        for (int round = 0; round < kRounds; ++round) {
            plain.GeneralTryCount = round % 2 ? 3 : 4;
            auto start = std::chrono::steady_clock::now();
            const bool wrote = link::WriteSettings(pinned, plain).ok();
            const auto back = link::ReadSettings(link);
            bare.push_back(elapsedMs(start));
            if (!wrote || !back || *back != plain) ++failed;

            std::optional<history::RawSettings> before, after;
            start = std::chrono::steady_clock::now();
            if (!applyVerify(products[round % 2], &before, &after)) ++failed;
            apply.push_back(elapsedMs(start));

            start = std::chrono::steady_clock::now();
            const auto product =
                catalog.Resolve({round % 2 ? "BENCH-250" : "BENCH-150", std::nullopt});
            const auto identity = link::ReadIdentity(link);
            bool verified = product && *product && applyVerify(**product, &before, &after);
            if (verified) {
                history::AuditEntry entry = who;
                entry.action = "apply";
                entry.part = (*product)->part;
                entry.revision = (*product)->revision;
                if (identity) entry.instrumentSerial = identity->SerialNumber;
                entry.before = before;
                entry.after = after;
                entry.outcome = "verified";
                verified = catalog.Audit(entry).ok();
            }
            command.push_back(elapsedMs(start));
            if (!verified) ++failed;
        }
        const double bareMs = Median(bare);
        const double applyMs = Median(apply);
        const double commandMs = Median(command);
        state.SetIterationTime(applyMs / 1000.0);
        state.counters["bare_median_ms"] = bareMs;
        state.counters["apply_median_ms"] = applyMs;
        state.counters["ratio_to_bare"] = bareMs > 0 ? applyMs / bareMs : 0;
        state.counters["command_median_ms"] = commandMs;
        state.counters["command_ratio_to_bare"] = bareMs > 0 ? commandMs / bareMs : 0;
        state.counters["failed"] = failed;
    }
}
BENCHMARK(BM_ApplyAgainstBareWrite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return rx350::bench::RunWithApplication<QCoreApplication>(argc, argv);
}
