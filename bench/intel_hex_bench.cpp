// Intel HEX reader throughput: a 512 KiB ARM image as text (16-byte records, CR LF), read into
// the 524288-byte firmware buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/firmware/intel_hex.h"
#include "support/hex_records.h"

namespace {

using namespace rx350::firmware;

std::string Record(uint8_t type, uint16_t address, const uint8_t* data, size_t n) {
    return rx350::testing::HexRecord(type, address, std::vector<uint8_t>(data, data + n));
}

// Built once, on the first call, by a static initializer, so making the text stays out of the
// timed loop.
const std::string& ArmText() {
    static const std::string text = [] {
        std::string t;
        uint8_t data[16];
        // 0x80000 bytes in 16-byte steps: 32768 data records.
        for (uint32_t linear = kArmImageBase; linear < kArmImageBase + 0x80000; linear += 16) {
            // At each 64 KiB boundary an extended linear address record (type 4) gives the upper
            // 16 address bits, high byte first.
            if ((linear & 0xFFFF) == 0) {
                const uint8_t upper[2] = {static_cast<uint8_t>(linear >> 24),
                                          static_cast<uint8_t>(linear >> 16)};
                t += Record(4, 0, upper, 2);
            }
            for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(linear * 7 + i * 13);
            t += Record(0, static_cast<uint16_t>(linear), data, 16);
        }
        // The end-of-file record closes the text.
        return t + ":00000001FF\r\n";
    }();
    return text;
}

void BM_LoadArmHex(benchmark::State& state) {
    const std::string& text = ArmText();
    std::vector<uint8_t> image(0x80000);
    const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    uint32_t result = 0;
    for (auto _ : state) {
        // The same image buffer is overwritten on each iteration.
        result = LoadArmHex(image.data(), 0x80000, bytes);
        benchmark::DoNotOptimize(image.data());
    }
    // Only the last iteration's result is checked; 0x80000 means the whole image was filled, as
    // the error text says.
    if (result != 0x80000) state.SkipWithError("the text did not fill the image");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["text KiB"] = text.size() / 1024.0;
}
BENCHMARK(BM_LoadArmHex)->Unit(benchmark::kMillisecond);

}  // namespace
