// Decoder throughput on 1 MiB inputs against a straightforward bit-at-a-time decoder measured in
// the same run (the figure to read is "speedup"), and the encoder's speed and ratio. Inputs:
//   assets     the program's own resources from assets/ (picture, firmware texts, language
//              lists), repeated to 1 MiB: what the program really decodes
//   synthetic  resource-like text: Intel HEX of code, bitmap rows, UI text, code bytes
//   noisy      text and tables cut with runs of random bytes, where the adaptive model's updates
//              (the same work in both decoders) dominate
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/lzhuf_reference.h"
#include "core/codec/lzhuf.h"

namespace {

using namespace rx350::shell;
using Bytes = std::vector<uint8_t>;
// Every input is cut or padded to exactly 1,048,576 bytes, so the MB/s figures of the three inputs
// compare alike.
constexpr size_t kInputSize = 1 << 20;

void Append(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
}

// Emits n bytes as little-endian 16-bit words whose high byte comes from fourteen fixed shapes and
// whose low byte is random, so the high bytes repeat and the low ones do not; 0x4600 with low byte
// 0x3C gives the bytes 3C 46. The loop pushes pairs, so resize drops the last byte when n is odd.
Bytes CodeLike(std::mt19937& rng, size_t n) {
    static const uint16_t shapes[] = {0x4600, 0x6800, 0x6000, 0x2000, 0x3000, 0xB500, 0xBD00,
                                      0xF000, 0x4770, 0xE000, 0xD000, 0x1C00, 0x0000, 0x4800};
    Bytes b;
    while (b.size() < n) {
        const uint16_t w = static_cast<uint16_t>(shapes[rng() % 14] | (rng() & 0xFF));
        b.push_back(static_cast<uint8_t>(w));
        b.push_back(static_cast<uint8_t>(w >> 8));
    }
    b.resize(n);
    return b;
}

// Concatenates the asset files found under RX350_SOURCE_DIR, then repeats the whole concatenation
// until it reaches at least 1 MiB and truncates. If nothing was read, the guard stops the loop and
// resize leaves 1 MiB of zeros.
Bytes AssetsInput() {
    const char* files[] = {"artwork/rx350.bmp",     "firmware/arm_0608.hex", "firmware/minimcu.hex",
                           "firmware/arm_1608.hex", "lang/lang_zh_cn.txt",   "lang/lang_zh_tw.txt",
                           "lang/lang_en.txt"};
    Bytes all;
    for (const char* f : files) {
        std::ifstream in(std::string(RX350_SOURCE_DIR) + "/assets/" + f, std::ios::binary);
        all.insert(all.end(), std::istreambuf_iterator<char>(in), {});
    }
    Bytes b;
    while (!all.empty() && b.size() < kInputSize) b.insert(b.end(), all.begin(), all.end());
    b.resize(kInputSize);
    return b;
}

// The fixed seed gives the same bytes on every run. Each round adds 256 HEX records of 4096 code
// bytes, eight bitmap rows, sixty UI words and 1024 raw code bytes, until the total passes 1 MiB.
Bytes SyntheticInput() {
    std::mt19937 rng(350);
    Bytes b;
    while (b.size() < kInputSize) {
        // Intel HEX text of code, 16 bytes per record.
        const Bytes code = CodeLike(rng, 4096);
        for (size_t at = 0; at < code.size(); at += 16) {
            char line[64];
            // Record header: byte count 0x10, the offset as a four-digit address, type 00.
            int n = std::snprintf(line, sizeof line, ":10%04X00", static_cast<unsigned>(at));
            // Adding the whole offset adds the same low byte as its low byte would; for at 0x120,
            // 0x10 + 0x01 + 0x120 is 0x131, which truncates to 0x31.
            uint8_t sum = static_cast<uint8_t>(0x10 + (at >> 8) + at);
            for (size_t k = 0; k < 16; ++k) {
                n += std::snprintf(line + n, sizeof line - n, "%02X", code[at + k]);
                sum = static_cast<uint8_t>(sum + code[at + k]);
            }
            // The two's complement makes all bytes of the record sum to zero modulo 256. The whole
            // line is 45 characters, well inside the 64-byte buffer.
            std::snprintf(line + n, sizeof line - n, "%02X\r\n", static_cast<uint8_t>(-sum));
            Append(b, line);
        }
        // Bitmap rows: a gradient with a flat box and a dark line of "text".
        for (int y = 0; y < 8; ++y) {
            // 489 pixels of three bytes each. Inside the box, v + 16 wraps from 0xF4 to 0x04
            // through the cast.
            for (int x = 0; x < 489; ++x) {
                const bool box = x > 140 && x < 370 && y > 2;
                // Ink appears only on row 5 inside the box, at about four positions in eleven,
                // shifted by a random 0 to 2.
                const bool ink = box && y == 5 && (x * 7 + rng() % 3) % 11 < 4;
                const uint8_t v = ink ? 0x20 : box ? 0xF4 : static_cast<uint8_t>(0x60 + x / 4);
                b.insert(b.end(), {v, static_cast<uint8_t>(v + 8), static_cast<uint8_t>(v + 16)});
            }
            b.push_back(0);
        }
        // UI text lines.
        const char* words[] = {"Test=", "测试",  "Settings=", "设置", "VBUS ",
                               "GND ",  "0.00Ω", "OK",        "NG",   "Instrument connected",
                               "\r\n"};
        for (int i = 0; i < 60; ++i) Append(b, words[rng() % 11]);
        const Bytes tail = CodeLike(rng, 1024);
        b.insert(b.end(), tail.begin(), tail.end());
    }
    b.resize(kInputSize);
    return b;
}

// Each round appends one of four chunk kinds: 24 words, a 64-byte ramp with jitter that peaks at
// 254 and never wraps, a run of 0 to 99 copies of one random byte, or 40 random bytes.
Bytes NoisyInput() {
    std::mt19937 rng(350);
    const std::string words[] = {"RX-350 ", "cable ",    "VBUS ", "GND ", ":10400000",
                                 "D+ ",     "firmware ", "测试 ", "\r\n", "0.00Ω "};
    Bytes b;
    while (b.size() < kInputSize) {
        switch (rng() % 4) {
            case 0:
                for (int i = 0; i < 24; ++i) Append(b, words[rng() % 10]);
                break;
            case 1:
                for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(i * 4 + rng() % 3));
                break;
            case 2:
                b.insert(b.end(), rng() % 100, static_cast<uint8_t>(rng()));
                break;
            default:
                for (int i = 0; i < 40; ++i) b.push_back(static_cast<uint8_t>(rng()));
        }
    }
    b.resize(kInputSize);
    return b;
}

struct Input {
    const char* name;
    Bytes plain;
    Bytes compressed;
};

// The statics build all three inputs on the first call, which comes before any timed loop, and
// encode them only once. The value of which must be 0, 1 or 2, matching DenseRange(0, 2); nothing
// checks it.
const Input& Inputs(int which) {
    static const Input inputs[] = {
        {"assets", AssetsInput(), {}},
        {"synthetic", SyntheticInput(), {}},
        {"noisy", NoisyInput(), {}},
    };
    static const bool encoded = [] {
        for (auto& in : const_cast<Input(&)[3]>(inputs)) in.compressed = EncodeCompressed(in.plain);
        return true;
    }();
    (void)encoded;
    return inputs[which];
}

// An output that keeps its storage from one run to the next, so only decoding is measured.
class ReusedOutput final : public ByteStream {
public:
    explicit ReusedOutput(size_t capacity) : bytes_(capacity) {}
    size_t Read(uint8_t*, size_t) override { return 0; }
    // Writes past the capacity are cut short rather than grown. With 1,048,640 bytes and position
    // 1,048,600, a write of 100 bytes copies 40 and returns 40.
    size_t Write(const uint8_t* source, size_t count) override {
        if (count > bytes_.size() - position_) count = bytes_.size() - position_;
        std::memcpy(bytes_.data() + position_, source, count);
        position_ += count;
        return count;
    }
    uint64_t Position() const override { return position_; }
    void SetPosition(uint64_t p) override { position_ = p; }
    // Size is the count written so far, not the capacity.
    uint64_t Size() const override { return position_; }

private:
    Bytes bytes_;
    size_t position_ = 0;
};

bool DecodeFast(const Input& in, ReusedOutput& out) {
    // Rewinding lets every run overwrite the same storage from its start.
    out.SetPosition(0);
    TDecodeStreams streams;
    streams.Input = std::make_unique<MemoryStream>(in.compressed);
    // The streams get a pointer they must not keep, and it is released again after decoding.
    streams.Output.reset(&out);
    const bool ok = DecodeCompressed(streams);
    (void)streams.Output.release();  // the stream belongs to the benchmark
    return ok;
}

bool DecodeReference(const Input& in, ReusedOutput& out) {
    out.SetPosition(0);
    MemoryStream compressed(in.compressed);
    // One reference decoder serves every call of every benchmark.
    static rx350::testing::ReferenceLzhuf reference;
    return reference.Decode(compressed, out);
}

void BM_DecodeCompressed(benchmark::State& state) {
    // range(0) picks assets, synthetic or noisy as 0, 1 or 2, and the output gets 64 bytes of room
    // beyond the plain size.
    const Input& in = Inputs(static_cast<int>(state.range(0)));
    ReusedOutput out(in.plain.size() + 64);
    for (auto _ : state) benchmark::DoNotOptimize(DecodeFast(in, out));
    state.SetLabel(in.name);
    // Throughput counts decoded plain bytes, so the rate is an output rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.plain.size()));
}
BENCHMARK(BM_DecodeCompressed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_DecodeBitAtATimeReference(benchmark::State& state) {
    const Input& in = Inputs(static_cast<int>(state.range(0)));
    ReusedOutput out(in.plain.size() + 64);
    for (auto _ : state) benchmark::DoNotOptimize(DecodeReference(in, out));
    state.SetLabel(in.name);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.plain.size()));
}
BENCHMARK(BM_DecodeBitAtATimeReference)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Both decoders in turn, timed in processor time, so a busy machine slows both alike.
void BM_DecoderSpeedup(benchmark::State& state) {
    const Input& in = Inputs(static_cast<int>(state.range(0)));
    ReusedOutput out(in.plain.size() + 64);
    std::clock_t fast = 0, reference = 0;
    for (auto _ : state) {
        const std::clock_t t0 = std::clock();
        benchmark::DoNotOptimize(DecodeFast(in, out));
        const std::clock_t t1 = std::clock();
        benchmark::DoNotOptimize(DecodeReference(in, out));
        // Here t1 splits each iteration between the fast and the reference decoder, which always
        // run in that order.
        reference += std::clock() - t1;
        fast += t1 - t0;
    }
    const double fastSeconds = static_cast<double>(fast) / CLOCKS_PER_SEC;
    const double referenceSeconds = static_cast<double>(reference) / CLOCKS_PER_SEC;
    // Decimal megabytes: 20 iterations of 1,048,576 bytes give about 20.97 MB.
    const double mb = static_cast<double>(state.iterations() * in.plain.size()) / 1e6;
    state.SetLabel(in.name);
    state.counters["fast MB/s"] = mb / fastSeconds;
    state.counters["reference MB/s"] = mb / referenceSeconds;
    // A reference time of 2.0 s against a fast time of 0.5 s gives a speedup of 4.0.
    state.counters["speedup"] = referenceSeconds / fastSeconds;
}
BENCHMARK(BM_DecoderSpeedup)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_EncodeCompressed(benchmark::State& state) {
    const Input& in = Inputs(static_cast<int>(state.range(0)));
    size_t size = 0;
    // Each iteration encodes afresh, including building the result vector, and only the last size
    // is kept.
    for (auto _ : state) size = EncodeCompressed(in.plain).size();
    state.SetLabel(in.name);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.plain.size()));
    // A 262,144-byte result for 1,048,576 plain bytes shows as 25.
    state.counters["compressed %"] = 100.0 * static_cast<double>(size) / in.plain.size();
}
BENCHMARK(BM_EncodeCompressed)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
