// Throughput of the frame assembler and of command framing, and the heap allocations made on
// the report path (counted by replacing the global operator new; must stay at zero).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "allocation_count.h"
#include "core/protocol/framing.h"

using namespace rx350::link;

namespace {

// A stream of test-result messages (172 bytes: one header and three data reports each).
std::vector<uint8_t> ResultStream(int messages) {
    // Each message carries the same 172-byte payload of bytes 0, 1, 2 and so on, so every message
    // frames the same way.
    std::vector<uint8_t> payload(172);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> bodies;
    for (int m = 0; m < messages; ++m)
        FrameMessage(MSG_TEST_RESULT, payload.data(), 172, [&](const uint8_t* r) {
            // Keeps each report minus its first byte, so bodies holds the report bodies back to
            // back, kReportBodySize apart, as FeedReport takes them; the callback returns true for
            // every report.
            bodies.insert(bodies.end(), r + 1, r + kReportSize);
            return true;
        });
    return bodies;
}

void BM_AssemblerFeedReport(benchmark::State& state) {
    const auto bodies = ResultStream(256);
    // With 256 messages of four reports each, as the comment above has them, this gives 1024
    // reports per iteration.
    const size_t reports = bodies.size() / kReportBodySize;
    auto assembler = std::make_unique<TFrameAssembler>();
    long completed = 0;
    // Taken after the stream and the assembler are built, so only allocations made inside the
    // timed loop count.
    const long before = rx350::bench::Allocations();
    for (auto _ : state) {
        for (size_t r = 0; r < reports; ++r) {
            assembler->FeedReport(bodies.data() + r * kReportBodySize);
            // The benchmark clears Complete itself after each finished message, and completed
            // counts messages over all iterations, not per iteration.
            if (assembler->Complete.load(std::memory_order_acquire)) {
                assembler->Complete.store(false, std::memory_order_release);
                ++completed;
            }
        }
    }
    const long allocations = rx350::bench::Allocations() - before;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * reports));
    state.counters["reports/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * reports), benchmark::Counter::kIsRate);
    state.counters["allocs/report"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * reports);
    state.counters["messages"] = static_cast<double>(completed);
}
BENCHMARK(BM_AssemblerFeedReport);

void BM_FrameCommand2060(benchmark::State& state) {
    std::vector<uint8_t> block(2060, 0x5A);
    uint8_t sink = 0;
    const long before = rx350::bench::Allocations();
    for (auto _ : state) {
        // The counters below take each 2060-byte command to make 33 reports; the callback touches
        // byte 64 of each, and DoNotOptimize on sink keeps that work from being dropped.
        FrameCommand(CMD_FIRMWARE_BLOCK, block.data(), 2060, [&](const uint8_t* r) {
            sink ^= r[64];
            return true;
        });
    }
    benchmark::DoNotOptimize(sink);
    state.counters["reports/s"] = benchmark::Counter(static_cast<double>(state.iterations() * 33),
                                                     benchmark::Counter::kIsRate);
    state.counters["allocs/report"] = static_cast<double>(rx350::bench::Allocations() - before) /
                                      static_cast<double>(state.iterations() * 33);
}
BENCHMARK(BM_FrameCommand2060);

}  // namespace
