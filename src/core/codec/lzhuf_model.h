// What the LZHUF decoder and encoder share: the parameters, the position code and the adaptive
// Huffman model. Both sides must update the model identically (including the moment of the
// rebuild), so there is exactly one implementation of it.
#pragma once

#include <array>
#include <cstdint>

namespace rx350::shell::lzhuf {

inline constexpr unsigned kRingSize = 4096;
inline constexpr unsigned kRingMask = kRingSize - 1;
inline constexpr unsigned kMaxMatch = 60;
inline constexpr unsigned kThreshold = 2;                           // longest useless match
inline constexpr unsigned kRingStart = kRingSize - kMaxMatch;       // first position written
inline constexpr unsigned kSymbols = 256 - kThreshold + kMaxMatch;  // 314
inline constexpr unsigned kNodes = 2 * kSymbols - 1;                // 627
inline constexpr unsigned kRoot = kNodes - 1;                       // 626
inline constexpr unsigned kMaxFrequency = 0x8000;
inline constexpr unsigned kMatchSymbolBase = 256 - kThreshold - 1;  // symbol = base + length

// The prefix code of a match position's upper 6 bits: codes of 3 to 8 bits assigned in
// increasing order of the value, each the previous code plus one.
struct PositionCode {
    std::array<uint8_t, 64> code{};           // left-aligned in 8 bits
    std::array<uint8_t, 64> length{};         // in bits
    std::array<uint8_t, 256> decodeValue{};   // by the next 8 bits of the stream
    std::array<uint8_t, 256> decodeLength{};  // length of the code those bits start with
};

consteval PositionCode MakePositionCode() {
    // How many values get codes of 3, 4, ... 8 bits.
    constexpr unsigned kCountByLength[] = {1, 3, 8, 12, 24, 16};
    PositionCode pc;
    unsigned value = 0, code = 0, length = 3;
    for (unsigned group = 0; group < 6; ++group, ++length) {
        if (group > 0) code <<= 1;
        for (unsigned n = 0; n < kCountByLength[group]; ++n, ++value, ++code) {
            pc.code[value] = static_cast<uint8_t>(code << (8 - length));
            pc.length[value] = static_cast<uint8_t>(length);
            for (unsigned low = 0; low < (1u << (8 - length)); ++low) {
                pc.decodeValue[pc.code[value] | low] = static_cast<uint8_t>(value);
                pc.decodeLength[pc.code[value] | low] = static_cast<uint8_t>(length);
            }
        }
    }
    return pc;
}

inline constexpr PositionCode kPositionCode = MakePositionCode();
static_assert(kPositionCode.code[63] == 0xFF && kPositionCode.length[63] == 8);
static_assert(kPositionCode.decodeLength[0x00] == 3 && kPositionCode.decodeValue[0x1F] == 0);
static_assert(kPositionCode.decodeValue[0x20] == 1 && kPositionCode.decodeValue[0xFE] == 62);

// The adaptive Huffman tree. Nodes are kept in order of frequency; the two children of an inner
// node are neighbours (child and child + 1), so a node's index parity is its code bit.
struct HuffmanModel {
    uint16_t freq[kNodes + 1];           // entry kNodes is a sentinel above every frequency
    uint16_t child[kNodes];              // >= kNodes: a leaf of symbol (value - kNodes)
    uint16_t parent[kNodes + kSymbols];  // parent[kNodes + s]: the node holding symbol s's leaf

    void Start() {
        for (unsigned s = 0; s < kSymbols; ++s) {
            freq[s] = 1;
            child[s] = static_cast<uint16_t>(s + kNodes);
            parent[s + kNodes] = static_cast<uint16_t>(s);
        }
        for (unsigned j = kSymbols, i = 0; j <= kRoot; ++j, i += 2) {
            freq[j] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
            child[j] = static_cast<uint16_t>(i);
            parent[i] = parent[i + 1] = static_cast<uint16_t>(j);
        }
        freq[kNodes] = 0xFFFF;
        parent[kRoot] = 0;
    }

    // Halves every leaf's frequency and builds the inner nodes again in frequency order.
    void Rebuild() {
        unsigned j = 0;
        for (unsigned i = 0; i < kNodes; ++i) {
            if (child[i] >= kNodes) {
                freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2);
                child[j] = child[i];
                ++j;
            }
        }
        for (unsigned i = 0, j2 = kSymbols; j2 < kNodes; i += 2, ++j2) {
            const unsigned f = freq[i] + freq[i + 1];
            unsigned k = j2 - 1;
            while (f < freq[k]) --k;
            ++k;
            for (unsigned m = j2; m > k; --m) {
                freq[m] = freq[m - 1];
                child[m] = child[m - 1];
            }
            freq[k] = static_cast<uint16_t>(f);
            child[k] = static_cast<uint16_t>(i);
        }
        for (unsigned i = 0; i < kNodes; ++i) {
            const unsigned k = child[i];
            parent[k] = static_cast<uint16_t>(i);
            if (k < kNodes) parent[k + 1] = static_cast<uint16_t>(i);
        }
    }

    // Counts one more occurrence of `symbol`, moving nodes up to keep the frequency order. The
    // rebuild comes first, in the update after the one that took the root to the limit.
    void Update(unsigned symbol) {
        if (freq[kRoot] == kMaxFrequency) Rebuild();
        unsigned c = parent[symbol + kNodes];
        do {
            const unsigned k = ++freq[c];
            if (k > freq[c + 1]) {
                // Move c past the nodes of its old frequency: exchange it with the last of them.
                unsigned l = c + 1;
                while (k > freq[l + 1]) ++l;
                freq[c] = freq[l];
                freq[l] = static_cast<uint16_t>(k);

                const unsigned i = child[c];
                parent[i] = static_cast<uint16_t>(l);
                if (i < kNodes) parent[i + 1] = static_cast<uint16_t>(l);
                const unsigned j = child[l];
                child[l] = static_cast<uint16_t>(i);
                parent[j] = static_cast<uint16_t>(c);
                if (j < kNodes) parent[j + 1] = static_cast<uint16_t>(c);
                child[c] = static_cast<uint16_t>(j);
                c = l;
            }
            c = parent[c];
        } while (c != 0);
    }
};

}  // namespace rx350::shell::lzhuf
