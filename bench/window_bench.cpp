// The main window against rx350-sim on a private virtual bus, on the offscreen platform:
//   * a 100000-report burst of numbered MSG_RAW_BYTES through the link into the window's own
//     dispatcher (every message becomes an engineering log line): reports per second and reports
//     lost (must be 0);
//   * the round-trip time of a settings read (request out, 88-byte answer in, record taken), as
//     the settings button makes it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

#include "bench_main.h"
#include "core/base/le_bytes.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"
#include "instrument/instrument_session.h"
#include "sim_bench_support.h"
#include "ui/frame/main_window.h"
#include "ui/preferences/options.h"

using namespace rx350;
using bench::CpuSeconds;
using bench::Sim;

namespace {

constexpr int kBurstReports = 100000;

// The window's Options.ini goes into the private folder too.
struct WindowBus : bench::PrivateBus {
    WindowBus() { shell::Options::SetDirectoryForTests(dir.path()); }
    ~WindowBus() { shell::Options::SetDirectoryForTests(QString()); }
};

double ResidentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return 0;
}

std::unique_ptr<TfmMain> ConnectedWindow() {
    auto window = std::make_unique<TfmMain>(std::make_unique<link::InstrumentLink>());
    window->Timer1->stop();  // no identity read in the middle of a measurement
    return window;
}

void BM_BurstToWindowDispatcher(benchmark::State& state) {
    for (auto _ : state) {
        WindowBus bus;
        Sim sim;
        if (!sim.Start({"--scenario", "burst", "--param",
                        QStringLiteral("reports=%1").arg(kBurstReports)})) {
            state.SkipWithError("rx350-sim did not start");
            return;
        }
        auto window = ConnectedWindow();
        if (!window->HasReaderThread()) {
            state.SkipWithError("not connected");
            return;
        }
        uint32_t received = 0, outOfOrder = 0;
        TfmMain* w = window.get();
        window->Session()->onMessage = [&, w](uint32_t type, const QByteArray& bytes) {
            const auto* payload = reinterpret_cast<const uint8_t*>(bytes.constData());
            const auto length = static_cast<uint32_t>(bytes.size());
            if (type != link::MSG_RAW_BYTES || length != 4 || core::ReadU32LE(payload) != received)
                ++outOfOrder;
            ++received;
            w->DispatchInstrumentMessage(type, payload, length);
        };
        const uint32_t expected = kBurstReports / 2;
        const uint8_t start[2] = {0x20, 0x20};
        const double rssBefore = ResidentMiB();
        const double cpuBefore = CpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        window->SendCommand(link::CMD_START_TEST, start, 2);
        QElapsedTimer clock;
        clock.start();
        while (received < expected && clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        state.counters["reports_per_s"] = 2.0 * received / seconds;
        state.counters["reports_lost"] = 2.0 * (expected - std::min(received, expected));
        state.counters["out_of_order"] = outOfOrder;
        state.counters["cpu_us_per_message"] =
            1e6 * (CpuSeconds() - cpuBefore) / std::max(1u, received);
        // What the burst left behind in memory: the log keeps 500 lines, so this should not grow
        // with the number of messages.
        state.counters["rss_growth_mib"] = ResidentMiB() - rssBefore;
        state.counters["log_undo_steps"] = window->memoEngneer->document()->availableUndoSteps();
    }
}
BENCHMARK(BM_BurstToWindowDispatcher)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_SettingsReadRoundTrip(benchmark::State& state) {
    WindowBus bus;
    Sim sim;
    if (!sim.Start({})) {
        state.SkipWithError("rx350-sim did not start");
        return;
    }
    auto window = ConnectedWindow();
    std::vector<double> samples;
    int failed = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        bool ok = false;
        window->Session()->RunAndWait(
            [&ok](link::InstrumentLink& l) { ok = link::ReadSettings(l).ok(); });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!ok) ++failed;
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
        QCoreApplication::processEvents();
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2] * 1e3;
    state.counters["worst_ms"] = samples.back() * 1e3;
    state.counters["failed"] = failed;
}
BENCHMARK(BM_SettingsReadRoundTrip)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return rx350::bench::RunWithApplication<QApplication>(argc, argv);
}
