// The decoder reads its input in chunks into fixed storage and keeps up to 64 bits of the stream
// in a word, so a symbol's bits cost a shift each instead of a byte-refill test per bit. The bit
// window lives in local variables of the decoding loop, where the compiler keeps it in registers.
// The ring buffer doubles as the output buffer: it is handed to the output whenever it wraps.
#include <cstring>

#include "core/base/le_bytes.h"
#include "core/codec/lzhuf.h"
#include "core/codec/lzhuf_model.h"

namespace rx350::shell {

namespace {

using namespace lzhuf;

constexpr size_t kChunkSize = 4096;

struct Storage {
    HuffmanModel model;
    uint8_t ring[kRingSize];
    uint8_t chunk[kChunkSize];
};

// One working storage per thread; a decode is not re-entrant.
thread_local Storage tStorage;

// The storage as a plain pointer: the decoding loop then addresses it like any other memory,
// which is about a tenth faster than through the thread-local segment.
[[gnu::noinline]] Storage* ThisThreadsStorage() {
    return &tStorage;
}

bool Decode(TDecodeStreams& streams, Storage& storage) {
    streams.WriteFailed = false;
    ByteStream* const input = streams.Input.get();
    ByteStream* const output = streams.Output.get();
    if (input == nullptr) return false;

    uint8_t header[kCompressedHeaderSize];
    for (size_t got = 0; got < sizeof header;) {
        const size_t n = input->Read(header + got, sizeof header - got);
        if (n == 0) return false;  // no complete length: nothing to decode
        got += n;
    }
    const uint64_t length = core::ReadU32LE(header + kCompressedPrefixSize);
    if (length == 0) return true;
    if (output == nullptr) {
        streams.WriteFailed = true;
        return false;
    }

    HuffmanModel& model = storage.model;
    uint8_t* const ring = storage.ring;
    uint8_t* const chunk = storage.chunk;
    model.Start();
    std::memset(ring, ' ', kRingStart);
    // Positions that a valid stream writes before it reads them. A damaged stream may read them
    // early; it then gets zeros, never bytes left over from an earlier decode.
    std::memset(ring + kRingStart, 0, kRingSize - kRingStart);

    // The bit window: the next `count` bits of the stream, most significant first.
    uint64_t bits = 0;
    unsigned count = 0;
    const uint8_t* next = chunk;
    const uint8_t* end = chunk;
    bool inputEnded = false;

    // Fills the window to at least 57 bits; bytes past the input's end are zeros.
    auto refill = [&] {
        if (end - next >= 8) {
            // Eight bytes at once, without a loop whose length the processor cannot predict.
            // Bits of the next, partly loaded byte may lie below the window; the next refill ORs
            // the same bits over them.
            uint64_t word;
            std::memcpy(&word, next, sizeof word);
            bits |= __builtin_bswap64(word) >> count;
            next += (63 - count) >> 3;
            count |= 56;
            return;
        }
        while (count <= 56) {
            if (next == end && !inputEnded) {
                const size_t n = input->Read(chunk, kChunkSize);
                inputEnded = n == 0;
                next = chunk;
                end = chunk + n;
            }
            const uint8_t byte = next < end ? *next++ : 0;
            bits |= static_cast<uint64_t>(byte) << (56 - count);
            count += 8;
        }
    };
    auto takeBit = [&] {
        if (count == 0) refill();
        const unsigned bit = static_cast<unsigned>(bits >> 63);
        bits <<= 1;
        --count;
        return bit;
    };

    unsigned r = kRingStart;
    unsigned flushFrom = kRingStart;
    // Hands ring[flushFrom, to) to the output; false once the output refuses.
    auto flush = [&](unsigned to) {
        const size_t n = to - flushFrom;
        flushFrom = to & kRingMask;
        return n == 0 || output->Write(ring + (to - n), n) == n;
    };

    uint64_t written = 0;  // wide, so a last match past a length near 2^32 cannot wrap it
    bool refused = false;  // the output took fewer bytes than it was given: stop there
    while (written < length && !refused) {
        refill();

        // A symbol: down the tree from the root, one bit per level.
        unsigned node = model.child[kRoot];
        while (node < kNodes) node = model.child[node + takeBit()];
        const unsigned symbol = node - kNodes;
        model.Update(symbol);

        if (symbol < 256) {
            ring[r] = static_cast<uint8_t>(symbol);
            r = (r + 1) & kRingMask;
            ++written;
            refused = r == 0 && !flush(kRingSize);
            continue;
        }

        // A match: the position's upper 6 bits by their 3- to 8-bit code, then 6 plain bits.
        if (count < 14) refill();
        const unsigned i = static_cast<unsigned>(bits >> 56);
        const unsigned positionBits = kPositionCode.decodeLength[i] + 6u;
        const unsigned position = (static_cast<unsigned>(kPositionCode.decodeValue[i]) << 6) |
                                  (static_cast<unsigned>(bits >> (64 - positionBits)) & 63u);
        bits <<= positionBits;
        count -= positionBits;

        const unsigned start = (r - position - 1) & kRingMask;
        const unsigned matchLength = symbol - kMatchSymbolBase;
        written += matchLength;
        if (start + matchLength <= kRingSize && r + matchLength < kRingSize) {
            // Neither side wraps: a plain forward copy, which also repeats overlapping bytes.
            for (unsigned k = 0; k < matchLength; ++k) ring[r + k] = ring[start + k];
            r += matchLength;
            continue;
        }
        for (unsigned k = 0; k < matchLength && !refused; ++k) {
            ring[r] = ring[(start + k) & kRingMask];
            r = (r + 1) & kRingMask;
            refused = r == 0 && !flush(kRingSize);
        }
    }
    if (refused || !flush(r)) {
        streams.WriteFailed = true;
        return false;
    }
    return true;
}

}  // namespace

bool DecodeCompressed(TDecodeStreams& streams) {
    return Decode(streams, *ThisThreadsStorage());
}

std::optional<std::vector<uint8_t>> DecodeCompressedBytes(std::span<const uint8_t> compressed,
                                                          size_t capacity) {
    TDecodeStreams streams;
    streams.Input = std::make_unique<MemoryStream>(compressed);
    auto* output = new MemoryStream(capacity);
    streams.Output.reset(output);
    if (!DecodeCompressed(streams)) return std::nullopt;
    return output->Bytes();
}

}  // namespace rx350::shell
