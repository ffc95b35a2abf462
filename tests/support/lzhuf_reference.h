// A straightforward, bit-at-a-time LZHUF decoder, written independently of the program's own
// decoder: one input byte read from the stream per refill, one output byte written per symbol
// byte, a 16-bit bit buffer. The unit tests compare the program's decoder with it on arbitrary
// streams, and the benchmark measures the program's decoder against it.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/codec/byte_stream.h"

namespace rx350::testing {

// The class is not thread-safe or reentrant: `Decode` keeps the input pointer, bit buffer, tree
// and window in members, so one instance decodes one stream at a time.
class ReferenceLzhuf {
public:
    // Decodes `in` from its position into `out`; false when the header is incomplete or a write
    // is refused (where it stops).
    bool Decode(shell::ByteStream& in, shell::ByteStream& out) {
        in_ = &in;
        buffer_ = 0;
        count_ = 0;
        uint8_t header[14];
        // The length is bytes 10 to 13 of the header, little-endian; the other header bytes are
        // read and ignored.
        if (in.Read(header, 14) != 14) return false;
        const uint32_t length = header[10] | header[11] << 8 | header[12] << 16 |
                                static_cast<uint32_t>(header[13]) << 24;
        // A zero length ends at once with no output and no tree built.
        if (length == 0) return true;
        StartTree();
        for (int i = 0; i < N - F; ++i) ring_[i] = ' ';
        for (int i = N - F; i < N; ++i) ring_[i] = 0;  // read early only by damaged streams
        // New bytes go in at N - F, so a match in the first bytes copies from the run of spaces
        // before it.
        int r = N - F;
        uint64_t count = 0;
        while (count < length) {
            const int c = DecodeChar();
            if (c < 256) {
                const uint8_t b = static_cast<uint8_t>(c);
                if (out.Write(&b, 1) != 1) return false;
                ring_[r++] = b;
                r &= N - 1;
                ++count;
            } else {
                // The position counts back from the byte before `r`; the mask wraps it around the
                // 4096-byte window.
                const int i = (r - DecodePosition() - 1) & (N - 1);
                // Symbol 256 is the shortest match: 256 - 255 + 2 = 3 bytes.
                const int j = c - 255 + THRESHOLD;
                for (int k = 0; k < j; ++k) {
                    const uint8_t b = ring_[(i + k) & (N - 1)];
                    if (out.Write(&b, 1) != 1) return false;
                    ring_[r++] = b;
                    r &= N - 1;
                    ++count;
                }
            }
        }
        return true;
    }

private:
    static constexpr int N = 4096, F = 60, THRESHOLD = 2;
    static constexpr int N_CHAR = 256 - THRESHOLD + F;
    static constexpr int T = N_CHAR * 2 - 1;
    static constexpr int R = T - 1;
    static constexpr unsigned MAX_FREQ = 0x8000;

    int GetByte() {
        uint8_t b = 0;
        // Past the end of input, zero bytes are fed in, so a truncated stream still decodes, to
        // padding.
        return in_->Read(&b, 1) == 1 ? b : 0;
    }

    int GetBit() {
        while (count_ <= 8) {
            // Each byte is placed just below the bits still held. From empty: the first byte fills
            // bits 15..8, `count_` becomes 8, and a second byte fills bits 7..0.
            buffer_ = static_cast<uint16_t>(buffer_ | GetByte() << (8 - count_));
            count_ += 8;
        }
        const int bit = buffer_ >> 15;
        buffer_ = static_cast<uint16_t>(buffer_ << 1);
        --count_;
        return bit;
    }

    int GetByteBits() {
        while (count_ <= 8) {
            buffer_ = static_cast<uint16_t>(buffer_ | GetByte() << (8 - count_));
            count_ += 8;
        }
        const int byte = buffer_ >> 8;
        buffer_ = static_cast<uint16_t>(buffer_ << 8);
        count_ -= 8;
        return byte;
    }

    // Leaves sit at T and above in `son_`, one per symbol with frequency 1; internal nodes j from
    // N_CHAR to R each join the pair at i and i + 1, so R (626) is the root.
    void StartTree() {
        for (int i = 0; i < N_CHAR; ++i) {
            freq_[i] = 1;
            son_[i] = static_cast<uint16_t>(i + T);
            prnt_[i + T] = static_cast<uint16_t>(i);
        }
        for (int i = 0, j = N_CHAR; j <= R; i += 2, ++j) {
            freq_[j] = static_cast<uint16_t>(freq_[i] + freq_[i + 1]);
            son_[j] = static_cast<uint16_t>(i);
            prnt_[i] = prnt_[i + 1] = static_cast<uint16_t>(j);
        }
        // This sentinel stops the search in `Update` before it runs past the last node.
        freq_[T] = 0xFFFF;
        // The root's parent is 0, which ends the climb in `Update`.
        prnt_[R] = 0;
    }

    void Reconstruct() {
        int j = 0;
        for (int i = 0; i < T; ++i) {
            if (son_[i] >= T) {
                // Leaf counts are halved rounding up, so no count drops to zero.
                freq_[j] = static_cast<uint16_t>((freq_[i] + 1) / 2);
                son_[j] = son_[i];
                ++j;
            }
        }
        for (int i = 0, jj = N_CHAR; jj < T; i += 2, ++jj) {
            const unsigned f = freq_[i] + freq_[i + 1];
            int k = jj - 1;
            while (f < freq_[k]) --k;
            ++k;
            std::memmove(&freq_[k + 1], &freq_[k], sizeof freq_[0] * (jj - k));
            std::memmove(&son_[k + 1], &son_[k], sizeof son_[0] * (jj - k));
            freq_[k] = static_cast<uint16_t>(f);
            son_[k] = static_cast<uint16_t>(i);
        }
        for (int i = 0; i < T; ++i) {
            const int k = son_[i];
            if (k >= T) {
                prnt_[k] = static_cast<uint16_t>(i);
            } else {
                prnt_[k] = prnt_[k + 1] = static_cast<uint16_t>(i);
            }
        }
    }

    void Update(int c) {
        // Once the root reaches MAX_FREQ, all counts are halved before this increment.
        if (freq_[R] == MAX_FREQ) Reconstruct();
        c = prnt_[c + T];
        do {
            const unsigned k = ++freq_[c];
            int l = c + 1;
            // A count that rose above its right neighbour is swapped with the last node of smaller
            // count, keeping the order the tree needs.
            if (k > freq_[l]) {
                while (k > freq_[l + 1]) ++l;
                freq_[c] = freq_[l];
                freq_[l] = static_cast<uint16_t>(k);
                const int i = son_[c];
                prnt_[i] = static_cast<uint16_t>(l);
                if (i < T) prnt_[i + 1] = static_cast<uint16_t>(l);
                const int j = son_[l];
                son_[l] = static_cast<uint16_t>(i);
                prnt_[j] = static_cast<uint16_t>(c);
                if (j < T) prnt_[j + 1] = static_cast<uint16_t>(c);
                son_[c] = static_cast<uint16_t>(j);
                c = l;
            }
        } while ((c = prnt_[c]) != 0);
    }

    int DecodeChar() {
        unsigned c = son_[R];
        while (c < T) c = son_[c + GetBit()];
        c -= T;
        Update(static_cast<int>(c));
        return static_cast<int>(c);
    }

    // The position code worked out bit by bit from its definition: 3 to 8 bits for the upper
    // six bits, then six plain bits.
    int DecodePosition() {
        int i = GetByteBits();
        int upper, length;
        if (i < 0x20)
            upper = 0, length = 3;
        else if (i < 0x50)
            upper = 1 + ((i - 0x20) >> 4), length = 4;
        else if (i < 0x90)
            upper = 4 + ((i - 0x50) >> 3), length = 5;
        else if (i < 0xC0)
            upper = 12 + ((i - 0x90) >> 2), length = 6;
        else if (i < 0xF0)
            upper = 24 + ((i - 0xC0) >> 1), length = 7;
        else
            upper = 48 + (i - 0xF0), length = 8;
        // After the first byte, length - 2 more bits are shifted in. For a first byte of 0x25:
        // upper 1, two bits, (0x94 + bits) & 0x3F gives 20 to 23, so the position is 84 to 87.
        for (int j = length - 2; j > 0; --j) i = (i << 1) + GetBit();
        return (upper << 6) | (i & 0x3F);
    }

    shell::ByteStream* in_ = nullptr;
    uint16_t buffer_ = 0;
    int count_ = 0;
    // The extra entry is the sentinel at T.
    uint16_t freq_[T + 1];
    // The tail, indexed i + T, holds each leaf's parent.
    uint16_t prnt_[T + N_CHAR];
    uint16_t son_[T];
    uint8_t ring_[N];
};

}  // namespace rx350::testing
