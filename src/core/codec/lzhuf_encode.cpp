// The encoder that the build uses to compress the program's resources. It sees the input as the
// decoder's ring sees it: 4036 spaces followed by the data, so a match may reach back into the
// pre-filled spaces. Matches are found through hash chains that cover the whole 4096-byte window,
// with one step of lazy evaluation (a literal is emitted when the next position matches longer).
#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "core/base/le_bytes.h"
#include "core/codec/lzhuf.h"
#include "core/codec/lzhuf_model.h"

namespace rx350::shell {

namespace {

using namespace lzhuf;

constexpr std::string_view kPrefix = "RX350 LZH";  // + its terminating zero: 10 bytes
static_assert(kPrefix.size() + 1 == kCompressedPrefixSize);

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}

    // Appends the low `count` bits of `value` (count <= 32), most significant first.
    void Put(uint32_t value, unsigned count) {
        accumulator_ = (accumulator_ << count) | (value & ((uint64_t{1} << count) - 1));
        pending_ += count;
        while (pending_ >= 8) {
            pending_ -= 8;
            out_.push_back(static_cast<uint8_t>(accumulator_ >> pending_));
        }
    }

    void Finish() {
        if (pending_ > 0) out_.push_back(static_cast<uint8_t>(accumulator_ << (8 - pending_)));
        pending_ = 0;
    }

private:
    std::vector<uint8_t>& out_;
    uint64_t accumulator_ = 0;
    unsigned pending_ = 0;
};

struct Match {
    unsigned length = 0;
    unsigned distance = 0;  // 1 to 4096 bytes back
};

class MatchFinder {
public:
    explicit MatchFinder(const std::vector<uint8_t>& text)
        : text_(text), head_(kHashSize, -1), previous_(kRingSize, -1) {}

    void Insert(int64_t position) {
        if (position + 2 >= static_cast<int64_t>(text_.size())) return;
        const uint32_t h = Hash(position);
        previous_[position & kRingMask] = head_[h];
        head_[h] = position;
    }

    // The longest match for `position` of at most `limit` bytes; the nearest among equals,
    // whose shorter distance costs no more to code.
    Match Find(int64_t position, unsigned limit) const {
        Match best;
        if (limit <= kThreshold) return best;
        const uint8_t* here = text_.data() + position;
        int64_t candidate = head_[Hash(position)];
        while (candidate >= 0 && position - candidate <= kRingSize) {
            const uint8_t* there = text_.data() + candidate;
            if (there[best.length] == here[best.length]) {
                unsigned n = 0;
                while (n < limit && there[n] == here[n]) ++n;
                if (n > best.length) {
                    best = {n, static_cast<unsigned>(position - candidate)};
                    if (n == limit) break;
                }
            }
            const int64_t older = previous_[candidate & kRingMask];
            if (older >= candidate) break;  // the slot was reused by a newer position
            candidate = older;
        }
        if (best.length <= kThreshold) best = {};
        return best;
    }

private:
    static constexpr unsigned kHashBits = 15;
    static constexpr size_t kHashSize = size_t{1} << kHashBits;

    uint32_t Hash(int64_t position) const {
        const uint8_t* p = text_.data() + position;
        const uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    const std::vector<uint8_t>& text_;
    std::vector<int64_t> head_;
    std::vector<int64_t> previous_;
};

class Encoder {
public:
    explicit Encoder(std::vector<uint8_t>& out) : bits_(out) { model_.Start(); }

    void PutSymbol(unsigned symbol) {
        // The code is the parities of the nodes from the leaf up to the root, read root first.
        uint8_t path[kNodes];
        unsigned depth = 0;
        unsigned node = model_.parent[symbol + kNodes];
        do {
            path[depth++] = static_cast<uint8_t>(node & 1);
            node = model_.parent[node];
        } while (node != kRoot);
        while (depth > 0) bits_.Put(path[--depth], 1);
        model_.Update(symbol);
    }

    void PutLiteral(uint8_t byte) { PutSymbol(byte); }

    void PutMatch(const Match& match) {
        PutSymbol(kMatchSymbolBase + match.length);
        const unsigned position = match.distance - 1;
        const unsigned upper = position >> 6;
        bits_.Put(kPositionCode.code[upper] >> (8 - kPositionCode.length[upper]),
                  kPositionCode.length[upper]);
        bits_.Put(position & 63u, 6);
    }

    void Finish() { bits_.Finish(); }

private:
    HuffmanModel model_;
    BitWriter bits_;
};

}  // namespace

std::vector<uint8_t> EncodeCompressed(std::span<const uint8_t> data) {
    if (data.size() > 0xFFFFFFFFu) throw std::length_error("input too large to compress");

    std::vector<uint8_t> out(kCompressedHeaderSize, 0);
    std::copy(kPrefix.begin(), kPrefix.end(), out.begin());
    core::WriteU32LE(out.data() + kCompressedPrefixSize, static_cast<uint32_t>(data.size()));
    if (data.empty()) return out;

    std::vector<uint8_t> text(kRingStart + data.size(), ' ');
    std::copy(data.begin(), data.end(), text.begin() + kRingStart);
    const int64_t end = static_cast<int64_t>(text.size());

    MatchFinder finder(text);
    for (int64_t p = 0; p < static_cast<int64_t>(kRingStart); ++p) finder.Insert(p);
    auto limitAt = [&](int64_t p) {
        return static_cast<unsigned>(std::min<int64_t>(kMaxMatch, end - p));
    };

    Encoder encoder(out);
    int64_t v = kRingStart;
    Match current = finder.Find(v, limitAt(v));
    while (v < end) {
        if (current.length == 0) {
            encoder.PutLiteral(text[v]);
            finder.Insert(v);
            ++v;
            if (v < end) current = finder.Find(v, limitAt(v));
            continue;
        }
        finder.Insert(v);
        if (current.length < kMaxMatch && v + 1 < end) {
            const Match next = finder.Find(v + 1, limitAt(v + 1));
            if (next.length > current.length) {
                encoder.PutLiteral(text[v]);
                ++v;
                current = next;
                continue;
            }
        }
        encoder.PutMatch(current);
        for (int64_t p = v + 1; p < v + current.length; ++p) finder.Insert(p);
        v += current.length;
        if (v < end) current = finder.Find(v, limitAt(v));
    }
    encoder.Finish();
    return out;
}

}  // namespace rx350::shell
