// The instrument link against rx350-sim on a private virtual bus:
//   * a 100000-report burst delivered to the message handler (the dispatcher's place): reports
//     per second, reports lost (must be 0), and the ratio to a bare socket reader of the same
//     burst in the same process;
//   * CPU used over 10 s with a quiet, connected instrument: by the link alone in this process,
//     and by the whole program (rx350, offscreen) once it has started;
//   * time from the reader thread's stop request to its end.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

#include "allocation_count.h"
#include "bench_main.h"
#include "core/base/le_bytes.h"
#include "instrument/hid_controller.h"
#include "instrument/instrument_link.h"
#include "instrument/reader_thread.h"
#include "sim_bench_support.h"

using namespace rx350;
using bench::CpuSeconds;
using bench::PrivateBus;
using bench::Sim;

namespace {

constexpr int kBurstReports = 100000;

// Pumps the Qt event queue in rounds of at most 50 ms until done is true or timeoutMs has passed;
// done is checked before each round, so the end can fall up to one round past the timeout.
void RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The same two payload bytes follow the command code in the hand-built command of
// BareReportsPerSecond.
const uint8_t kStartPayload[2] = {0x20, 0x20};

// The same burst read straight from the socket, without framing, thread or events.
double BareReportsPerSecond() {
    // Returns 0 when the simulator does not start or the socket does not connect; the caller then
    // reports a ratio of 0.
    PrivateBus bus;
    Sim sim;
    if (!sim.Start(
            {"--scenario", "burst", "--param", QStringLiteral("reports=%1").arg(kBurstReports)}))
        return 0;
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, bus.DevicePath().c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
    uint8_t packet[128];
    // The first packet is the descriptor; it is read and dropped before the command goes out.
    recv(fd, packet, sizeof packet, 0);  // descriptor
    uint8_t command[65] = {0, 0xAA, 0xAA, 0x55, 0x55, 2, 0, 0, 0, link::CMD_START_TEST, 0x20, 0x20};
    const auto start = std::chrono::steady_clock::now();
    send(fd, command, sizeof command, MSG_NOSIGNAL);
    int got = 0;
    while (got < kBurstReports && recv(fd, packet, sizeof packet, 0) == 65) ++got;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(fd);
    return got / seconds;
}

void BM_BurstToDispatcher(benchmark::State& state) {
    for (auto _ : state) {
        // The reference runs right before, so both see the same load on the machine.
        const double bare = BareReportsPerSecond();
        PrivateBus bus;
        Sim sim;
        if (!sim.Start({"--scenario", "burst", "--param",
                        QStringLiteral("reports=%1").arg(kBurstReports)})) {
            state.SkipWithError("rx350-sim did not start");
            return;
        }
        link::InstrumentLink link;
        uint32_t received = 0, outOfOrder = 0;
        // Each message must be a 4-byte raw-bytes message holding, little-endian, the number of
        // messages seen before it; any other message counts as out of order but still advances
        // received.
        link.SetMessageHandler([&](uint32_t type, const uint8_t* payload, uint32_t length) {
            if (type != link::MSG_RAW_BYTES || length != 4 || core::ReadU32LE(payload) != received)
                ++outOfOrder;
            ++received;
        });
        link.HandleDeviceChange();
        link.EnablePosting();
        if (!link.HasReaderThread()) {
            state.SkipWithError("not connected");
            return;
        }
        // The handler gets one message per two reports, so 100000 reports make 50000 messages and
        // the rates below double received: 50000 messages in 0.25 s give 400000 reports/s.
        const uint32_t expected = kBurstReports / 2;
        // Taken after the link is connected, so the count covers only the burst's delivery.
        const long allocationsBefore = bench::Allocations();
        const auto start = std::chrono::steady_clock::now();
        link.SendCommand(link::CMD_START_TEST, kStartPayload, 2);
        // Gives up after 120 s; the shortfall then shows in reports_lost.
        RunEventsUntil([&] { return received >= expected; }, 120000);
        const long allocations = bench::Allocations() - allocationsBefore;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The iteration lasts from the command to the last expected message, not the whole setup.
        state.SetIterationTime(seconds);
        const double rate = 2.0 * received / seconds;
        state.counters["reports_per_s"] = rate;
        // min keeps the unsigned subtraction from wrapping when more messages arrive than
        // expected.
        state.counters["reports_lost"] = 2.0 * (expected - std::min(received, expected));
        state.counters["out_of_order"] = outOfOrder;
        state.counters["bare_reports_per_s"] = bare;
        state.counters["ratio_to_bare"] = bare > 0 ? rate / bare : 0;
        state.counters["allocs_per_report"] =
            static_cast<double>(allocations) / std::max(1u, 2 * received);
    }
}
// Three runs of one iteration each, with only their aggregates shown.
BENCHMARK(BM_BurstToDispatcher)
    ->Iterations(1)
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_QuietConnectedCpu(benchmark::State& state) {
    for (auto _ : state) {
        PrivateBus bus;
        Sim sim;
        if (!sim.Start({"--scenario", "silent"})) {
            state.SkipWithError("rx350-sim did not start");
            return;
        }
        link::InstrumentLink link;
        // Lets the link follow device changes during the measured 10 s.
        QObject::connect(&link, &link::InstrumentLink::deviceChange, &link,
                         [&] { link.HandleDeviceChange(); });
        link.HandleDeviceChange();
        link.EnablePosting();
        // The difference of CpuSeconds over the 10 s event loop is what the idle link costs;
        // connected is read only at the end.
        const double cpuBefore = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuBefore;
        state.SetIterationTime(wall);
        state.counters["connected"] = link.HasReaderThread() ? 1 : 0;
        state.counters["cpu_ms"] = cpu * 1000;
        state.counters["cpu_percent"] = 100 * cpu / wall;
    }
}
BENCHMARK(BM_QuietConnectedCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// utime + stime of a process, in seconds.
double ProcessCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // -1 marks a process whose stat cannot be read, as after it has ended.
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name (which is in parentheses and may hold spaces).
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return -1;
    // fields[0] is the state, so fields[11] and fields[12] are utime and stime in clock ticks; 250
    // + 50 ticks at 100 ticks per second give 3.0 s.
    return (fields[11].toDouble() + fields[12].toDouble()) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_QuietProgramCpu(benchmark::State& state) {
    for (auto _ : state) {
        PrivateBus bus;
        Sim sim;
        if (!sim.Start({})) {
            state.SkipWithError("rx350-sim did not start");
            return;
        }
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run with no display.
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(RX350_APP_PATH), {});
        if (!program.waitForStarted(5000)) {
            state.SkipWithError("rx350 did not start");
            return;
        }
        // Start-up (splash, first identity read) is over after a few seconds.
        QThread::msleep(5000);
        const double before = ProcessCpuSeconds(program.processId());
        const auto start = std::chrono::steady_clock::now();
        QThread::msleep(10000);
        const double after = ProcessCpuSeconds(program.processId());
        // A failed read or a program no longer running means the 10 s did not measure a live
        // program.
        if (before < 0 || after < 0 || program.state() != QProcess::Running) {
            state.SkipWithError("rx350 ended early");
            return;
        }
        const double cpu = after - before;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Stopped only after both readings, so terminating falls outside the window.
        program.terminate();
        program.waitForFinished(5000);
        state.SetIterationTime(wall);
        state.counters["cpu_ms"] = cpu * 1000;  // in steps of the clock tick (10 ms)
        state.counters["cpu_percent"] = 100 * cpu / wall;
        state.counters["total_cpu_ms"] = after * 1000;
    }
}
BENCHMARK(BM_QuietProgramCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ReaderStopLatency(benchmark::State& state) {
    PrivateBus bus;
    Sim sim;
    if (!sim.Start({"--scenario", "silent"})) {
        state.SkipWithError("rx350-sim did not start");
        return;
    }
    // The device is checked out once and shared by every iteration; only the reader thread is made
    // and stopped each time.
    platform::HidController controller;
    auto device = controller.CheckOutByCallback(&link::InstrumentLink::IsInstrument);
    if (!device) {
        state.SkipWithError("no instrument");
        return;
    }
    // One ReaderShared, on the heap, serves all 100 readers in turn.
    auto shared = std::make_unique<link::ReaderShared>();
    device->SetReading(true);
    std::vector<double> samples;
    for (auto _ : state) {
        link::TDevInThread reader(*shared, device);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // settled in its wait
        const auto start = std::chrono::steady_clock::now();
        // Only Terminate and WaitFor are timed; constructing the reader and its 5 ms settling stay
        // outside.
        reader.Terminate();
        reader.WaitFor();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(samples.begin(), samples.end());
    // With 100 samples the median is samples[50], and the worst is the last one after sorting.
    state.counters["median_us"] = samples[samples.size() / 2] * 1e6;
    state.counters["worst_us"] = samples.back() * 1e6;
}
BENCHMARK(BM_ReaderStopLatency)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// Runs the selected benchmarks under a QCoreApplication kept on main's stack.
int main(int argc, char** argv) {
    return rx350::bench::RunWithApplication<QCoreApplication>(argc, argv);
}
