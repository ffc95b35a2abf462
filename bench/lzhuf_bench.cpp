// Decoder throughput on 1 MiB of mixed data (text, binary tables, runs, noise), against a
// straightforward bit-at-a-time decoder measured in the same run; and the encoder's ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/lzhuf_reference.h"
#include "shell/lzhuf.h"

namespace {

using namespace rx350::shell;
using Bytes = std::vector<uint8_t>;

Bytes MixedInput(size_t n) {
    std::mt19937 rng(350);
    const std::string words[] = {"RX-350 ", "cable ", "VBUS ", "GND ", ":10400000", "D+ ",
                                 "firmware ", "测试 ", "\r\n", "0.00Ω "};
    Bytes b;
    while (b.size() < n) {
        switch (rng() % 4) {
            case 0:
                for (int i = 0; i < 24; ++i) {
                    const std::string& w = words[rng() % 10];
                    b.insert(b.end(), w.begin(), w.end());
                }
                break;
            case 1:
                for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(i * 4 + rng() % 3));
                break;
            case 2: b.insert(b.end(), rng() % 100, static_cast<uint8_t>(rng())); break;
            default:
                for (int i = 0; i < 40; ++i) b.push_back(static_cast<uint8_t>(rng()));
        }
    }
    b.resize(n);
    return b;
}

const Bytes& Input() {
    static const Bytes input = MixedInput(1 << 20);
    return input;
}
const Bytes& Compressed() {
    static const Bytes compressed = EncodeCompressed(Input());
    return compressed;
}

// An output that keeps its storage from one run to the next, so only decoding is measured.
class ReusedOutput final : public ByteStream {
public:
    explicit ReusedOutput(size_t capacity) : bytes_(capacity) {}
    size_t Read(uint8_t*, size_t) override { return 0; }
    size_t Write(const uint8_t* source, size_t count) override {
        if (count > bytes_.size() - position_) count = bytes_.size() - position_;
        std::memcpy(bytes_.data() + position_, source, count);
        position_ += count;
        return count;
    }
    uint64_t Position() const override { return position_; }
    void SetPosition(uint64_t p) override { position_ = p; }
    uint64_t Size() const override { return position_; }

private:
    Bytes bytes_;
    size_t position_ = 0;
};

bool DecodeFast(ReusedOutput*& out) {
    TDecodeStreams streams;
    streams.Input = std::make_unique<MemoryStream>(Compressed());
    streams.Output.reset(out);
    const bool ok = DecodeCompressed(streams);
    streams.Output.release();
    return ok;
}

bool DecodeReference(ReusedOutput* out) {
    MemoryStream in(Compressed());
    static rx350::testing::ReferenceLzhuf reference;
    return reference.Decode(in, *out);
}

void BM_DecodeCompressed(benchmark::State& state) {
    ReusedOutput output(Input().size() + 64);
    auto* out = &output;
    for (auto _ : state) {
        output.SetPosition(0);
        benchmark::DoNotOptimize(DecodeFast(out));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Input().size()));
    state.counters["compressed %"] = 100.0 * Compressed().size() / Input().size();
}
BENCHMARK(BM_DecodeCompressed)->Unit(benchmark::kMillisecond);

void BM_DecodeBitAtATimeReference(benchmark::State& state) {
    ReusedOutput output(Input().size() + 64);
    for (auto _ : state) {
        output.SetPosition(0);
        benchmark::DoNotOptimize(DecodeReference(&output));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Input().size()));
}
BENCHMARK(BM_DecodeBitAtATimeReference)->Unit(benchmark::kMillisecond);

// Both decoders in turn in one benchmark: the figure to read is "speedup".
void BM_DecoderSpeedupOverReference(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    ReusedOutput output(Input().size() + 64);
    auto* out = &output;
    Clock::duration fast{}, reference{};
    for (auto _ : state) {
        output.SetPosition(0);
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(DecodeFast(out));
        auto t1 = Clock::now();
        output.SetPosition(0);
        benchmark::DoNotOptimize(DecodeReference(&output));
        auto t2 = Clock::now();
        fast += t1 - t0;
        reference += t2 - t1;
    }
    const double seconds = std::chrono::duration<double>(fast).count();
    state.counters["speedup"] = std::chrono::duration<double>(reference).count() / seconds;
    state.counters["fast MB/s"] = state.iterations() * Input().size() / seconds / 1e6;
}
BENCHMARK(BM_DecoderSpeedupOverReference)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_EncodeCompressed(benchmark::State& state) {
    size_t size = 0;
    for (auto _ : state) size = EncodeCompressed(Input()).size();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Input().size()));
    state.counters["compressed %"] = 100.0 * size / Input().size();
}
BENCHMARK(BM_EncodeCompressed)->Unit(benchmark::kMillisecond);

}  // namespace
