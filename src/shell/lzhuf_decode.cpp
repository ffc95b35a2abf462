// The decoder reads its input in chunks into fixed storage and keeps up to 64 bits of the stream
// in a word, so a symbol's bits cost a shift each instead of a byte-refill test per bit. The ring
// buffer doubles as the output buffer: it is handed to the output stream whenever it wraps.
#include <cstring>

#include "core/le_bytes.h"
#include "shell/lzhuf.h"
#include "shell/lzhuf_model.h"

namespace rx350::shell {

namespace {

using namespace lzhuf;

constexpr size_t kChunkSize = 4096;

class Decoder {
public:
    bool Run(TDecodeStreams& streams);

private:
    // Fills the bit word to at least 57 bits; bytes past the input's end are zeros.
    void Refill() {
        if (end_ - next_ >= 8) {
            while (count_ <= 56) {
                bits_ |= static_cast<uint64_t>(*next_++) << (56 - count_);
                count_ += 8;
            }
            return;
        }
        while (count_ <= 56) {
            bits_ |= static_cast<uint64_t>(NextByte()) << (56 - count_);
            count_ += 8;
        }
    }

    uint8_t NextByte() {
        if (next_ == end_ && !LoadChunk()) return 0;
        return *next_++;
    }

    bool LoadChunk() {
        if (inputEnded_) return false;
        const size_t n = input_->Read(chunk_, kChunkSize);
        if (n == 0) {
            inputEnded_ = true;
            return false;
        }
        next_ = chunk_;
        end_ = chunk_ + n;
        return true;
    }

    unsigned TakeBit() {
        if (count_ == 0) Refill();
        const unsigned bit = static_cast<unsigned>(bits_ >> 63);
        bits_ <<= 1;
        --count_;
        return bit;
    }

    unsigned DecodeSymbol() {
        unsigned n = model_.child[kRoot];
        while (n < kNodes) n = model_.child[n + TakeBit()];
        const unsigned symbol = n - kNodes;
        model_.Update(symbol);
        return symbol;
    }

    unsigned DecodePosition() {
        if (count_ < 14) Refill();
        const unsigned i = static_cast<unsigned>(bits_ >> 56);
        const unsigned total = kPositionCode.decodeLength[i] + 6u;  // code bits + 6 plain bits
        const unsigned tail = static_cast<unsigned>(bits_ >> (64 - total)) & 63u;
        bits_ <<= total;
        count_ -= total;
        return (static_cast<unsigned>(kPositionCode.decodeValue[i]) << 6) | tail;
    }

    // Hands ring[flushFrom_, end) to the output; false once the output refuses.
    bool Flush(unsigned end) {
        const size_t n = end - flushFrom_;
        if (n > 0 && output_->Write(ring_ + flushFrom_, n) != n) return false;
        flushFrom_ = end & kRingMask;
        return true;
    }

    HuffmanModel model_;
    uint8_t ring_[kRingSize];
    uint8_t chunk_[kChunkSize];
    const uint8_t* next_;
    const uint8_t* end_;
    ByteStream* input_;
    ByteStream* output_;
    uint64_t bits_;
    unsigned count_;
    unsigned flushFrom_;
    bool inputEnded_;
};

bool Decoder::Run(TDecodeStreams& streams) {
    streams.WriteFailed = false;
    input_ = streams.Input.get();
    output_ = streams.Output.get();
    bits_ = 0;
    count_ = 0;
    next_ = end_ = chunk_;
    inputEnded_ = input_ == nullptr;
    if (inputEnded_) return false;

    uint8_t header[kCompressedHeaderSize];
    size_t got = 0;
    while (got < sizeof header) {
        const size_t n = input_->Read(header + got, sizeof header - got);
        if (n == 0) return false;  // no complete length: nothing to decode
        got += n;
    }
    const uint64_t length = core::ReadU32LE(header + kCompressedPrefixSize);
    if (length == 0) return true;
    if (output_ == nullptr) {
        streams.WriteFailed = true;
        return false;
    }

    model_.Start();
    std::memset(ring_, ' ', kRingStart);
    unsigned r = kRingStart;
    flushFrom_ = kRingStart;
    uint64_t written = 0;  // wide, so a last match past a length near 2^32 cannot wrap it

    while (written < length) {
        Refill();
        const unsigned c = DecodeSymbol();
        if (c < 256) {
            ring_[r] = static_cast<uint8_t>(c);
            r = (r + 1) & kRingMask;
            ++written;
            if (r == 0 && !Flush(kRingSize)) {
                streams.WriteFailed = true;
                return false;
            }
            continue;
        }
        const unsigned start = (r - DecodePosition() - 1) & kRingMask;
        const unsigned matchLength = c - kMatchSymbolBase;
        written += matchLength;
        if (start + matchLength <= kRingSize && r + matchLength < kRingSize) {
            // Neither side wraps: a plain forward copy, which also repeats overlapping bytes.
            for (unsigned k = 0; k < matchLength; ++k) ring_[r + k] = ring_[start + k];
            r += matchLength;
            continue;
        }
        for (unsigned k = 0; k < matchLength; ++k) {
            ring_[r] = ring_[(start + k) & kRingMask];
            r = (r + 1) & kRingMask;
            if (r == 0 && !Flush(kRingSize)) {
                streams.WriteFailed = true;
                return false;
            }
        }
    }
    if (!Flush(r)) {
        streams.WriteFailed = true;
        return false;
    }
    return true;
}

// One decoder per thread; the decoder itself is not re-entrant.
thread_local Decoder tDecoder;

}  // namespace

bool DecodeCompressed(TDecodeStreams& streams) { return tDecoder.Run(streams); }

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
