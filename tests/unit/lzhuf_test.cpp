#include "core/codec/lzhuf.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/base/le_bytes.h"
#include "core/codec/lzhuf_model.h"
#include "support/lzhuf_reference.h"

using namespace rx350::shell;
using Bytes = std::vector<uint8_t>;

namespace {

struct Decoded {
    bool ok = false;
    bool writeFailed = false;
    Bytes output;
};

Decoded Decode(const Bytes& input, size_t capacity = SIZE_MAX, size_t skip = 0) {
    TDecodeStreams streams;
    streams.Input = std::make_unique<MemoryStream>(input);
    streams.Input->SetPosition(skip);
    auto* output = new MemoryStream(capacity);
    streams.Output.reset(output);
    const bool ok = DecodeCompressed(streams);
    return {ok, streams.WriteFailed, output->Bytes()};
}

Decoded DecodeWithReference(const Bytes& input, size_t capacity = SIZE_MAX) {
    MemoryStream in(input), out(capacity);
    rx350::testing::ReferenceLzhuf reference;
    const bool ok = reference.Decode(in, out);
    return {ok, false, out.Bytes()};
}

Bytes Header(uint32_t length) {
    Bytes h(kCompressedHeaderSize, 0xEE);  // the prefix may hold anything
    rx350::core::WriteU32LE(h.data() + kCompressedPrefixSize, length);
    return h;
}

Bytes ToBytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
std::string ToString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Writes streams symbol by symbol, to build the cases that an encoder would never produce.
class StreamWriter {
public:
    explicit StreamWriter(uint32_t length) : bytes_(Header(length)) { model_.Start(); }

    StreamWriter& Literal(char c) {
        Symbol(static_cast<uint8_t>(c));
        return *this;
    }
    // A match of `length` bytes from position code `position` (start = r - position - 1).
    StreamWriter& Match(unsigned length, unsigned position) {
        Symbol(rx350::shell::lzhuf::kMatchSymbolBase + length);
        const unsigned upper = position >> 6;
        const auto& pc = rx350::shell::lzhuf::kPositionCode;
        const size_t before = BitCount();
        Bits(pc.code[upper] >> (8 - pc.length[upper]), pc.length[upper]);
        Bits(position & 63, 6);
        lastPositionBits = BitCount() - before;
        return *this;
    }
    Bytes Finish() {
        Bytes out = bytes_;
        if (pending_ > 0) out.push_back(static_cast<uint8_t>(accumulator_ << (8 - pending_)));
        return out;
    }
    size_t BitCount() const { return (bytes_.size() - kCompressedHeaderSize) * 8 + pending_; }
    size_t lastPositionBits = 0;

private:
    void Symbol(unsigned s) {
        std::vector<int> path;
        for (unsigned n = model_.parent[s + rx350::shell::lzhuf::kNodes];
             n != rx350::shell::lzhuf::kRoot; n = model_.parent[n])
            path.push_back(n & 1);
        for (auto it = path.rbegin(); it != path.rend(); ++it) Bits(*it, 1);
        model_.Update(s);
    }
    void Bits(unsigned value, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            accumulator_ = (accumulator_ << 1) | ((value >> i) & 1);
            if (++pending_ == 8) {
                bytes_.push_back(static_cast<uint8_t>(accumulator_));
                pending_ = 0;
            }
        }
    }

    rx350::shell::lzhuf::HuffmanModel model_;
    Bytes bytes_;
    unsigned accumulator_ = 0, pending_ = 0;
};

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// Text, binary structures, runs and noise: what resources and firmware texts look like.
Bytes Mixed(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    const char* words[] = {"RX-350 ", "cable ", "VBUS ",     "GND ",  ":10400000",
                           "0D0A",    "  ",     "firmware ", "测试 ", "\r\n"};
    Bytes b;
    while (b.size() < n) {
        switch (rng() % 4) {
            case 0:
                for (int i = 0; i < 20; ++i) {
                    const std::string w = words[rng() % 10];
                    b.insert(b.end(), w.begin(), w.end());
                }
                break;
            case 1:
                for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(i * 4 + rng() % 3));
                break;
            case 2:
                b.insert(b.end(), rng() % 200, static_cast<uint8_t>(rng()));
                break;
            default:
                for (int i = 0; i < 50; ++i) b.push_back(static_cast<uint8_t>(rng()));
        }
    }
    b.resize(n);
    return b;
}

}  // namespace

TEST(Decoder, ZeroLengthYieldsNothingWhateverFollows) {
    Bytes input = Header(0);
    input.insert(input.end(), {0xFF, 0x12, 0x34});
    const auto d = Decode(input);
    EXPECT_TRUE(d.ok);
    EXPECT_TRUE(d.output.empty());
}

TEST(Decoder, InputShorterThanTheHeaderFailsWithoutOutput) {
    // A length left over from the call before must not be used.
    ASSERT_TRUE(Decode(StreamWriter(3).Literal('a').Literal('b').Literal('c').Finish()).ok);
    const Bytes header = Header(500);
    for (size_t n : {0, 1, 10, 13}) {
        const auto d = Decode(Bytes(header.begin(), header.begin() + n));
        EXPECT_FALSE(d.ok) << n;
        EXPECT_FALSE(d.writeFailed) << n;
        EXPECT_TRUE(d.output.empty()) << n;
    }
}

TEST(Decoder, ReadsFromTheInputsCurrentPosition) {
    Bytes input = {1, 2, 3};
    const Bytes stream = StreamWriter(2).Literal('o').Literal('k').Finish();
    input.insert(input.end(), stream.begin(), stream.end());
    EXPECT_EQ(ToString(Decode(input, SIZE_MAX, 3).output), "ok");
}

TEST(Decoder, FirstSymbolMayBeAMatchOverThePrefilledSpaces) {
    EXPECT_EQ(ToString(Decode(StreamWriter(5).Match(5, 0).Finish()).output), "     ");
}

TEST(Decoder, OverlappingMatchRepeatsTheLastByte) {
    const auto d = Decode(StreamWriter(61).Literal('Q').Match(60, 0).Finish());
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(ToString(d.output), std::string(61, 'Q'));
}

TEST(Decoder, PositionCodesTakeNineToFourteenBits) {
    struct Case {
        unsigned position;
        size_t bits;
    };
    for (const Case c :
         {Case{2, 9}, Case{0x003F, 9}, Case{0x0040, 10}, Case{0x02FF, 11}, Case{0x0FC0, 14}}) {
        StreamWriter w(8);
        w.Literal('a').Literal('b').Literal('c').Literal('d').Match(3, c.position).Literal('z');
        EXPECT_EQ(w.lastPositionBits, c.bits) << c.position;
        // Ring positions 4036..4039 hold "abcd"; further back lie the pre-filled spaces. The
        // literal after the match decodes right only if the match took exactly its bits.
        const unsigned start = (4040 - c.position - 1) & 4095;
        std::string expected = "abcd";
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned at = (start + k) & 4095;
            expected += at >= 4036 ? "abcd"[at - 4036] : ' ';
        }
        EXPECT_EQ(ToString(Decode(w.Finish()).output), expected + "z") << c.position;
    }
}

TEST(Decoder, PositionsNotYetWrittenReadAsZerosWhateverCameBefore) {
    // A damaged stream that copies from the 60 positions after the pre-fill before writing them
    // gets the same bytes on every call, not what an earlier decode left in the ring.
    ASSERT_TRUE(Decode(EncodeCompressed(Random(5000, 9))).ok);
    const Bytes early = StreamWriter(4).Match(4, 4095).Finish();  // start = r: position 4036
    EXPECT_EQ(Decode(early).output, Bytes(4, 0));
}

TEST(Decoder, LastMatchIsCopiedWholePastTheLength) {
    const auto d = Decode(StreamWriter(3).Literal('x').Match(40, 0).Finish());
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(ToString(d.output), std::string(41, 'x'));
}

TEST(Decoder, StreamCutAfterTheHeaderDecodesZeroBitsToTheFullLength) {
    const auto d = Decode(Header(1000));
    EXPECT_TRUE(d.ok);
    EXPECT_GE(d.output.size(), 1000u);
    EXPECT_LT(d.output.size(), 1060u);
    EXPECT_EQ(d.output, DecodeWithReference(Header(1000)).output);
}

TEST(Decoder, RefusedWriteFailsAndKeepsWhatTheOutputAccepted) {
    const Bytes data = Mixed(20000, 7);
    const auto d = Decode(EncodeCompressed(data), 5000);
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.writeFailed);
    EXPECT_EQ(d.output, Bytes(data.begin(), data.begin() + 5000));

    // 60 bytes end exactly where the ring wraps: the refusal comes with the last byte.
    const Bytes sixty = Random(60, 8);
    const auto atEnd = Decode(EncodeCompressed(sixty), 59);
    EXPECT_FALSE(atEnd.ok);
    EXPECT_TRUE(atEnd.writeFailed);
    EXPECT_EQ(atEnd.output, Bytes(sixty.begin(), sixty.begin() + 59));

    // The flag does not stick to the next call.
    const auto again = Decode(EncodeCompressed(data));
    EXPECT_TRUE(again.ok);
    EXPECT_FALSE(again.writeFailed);
}

TEST(Decoder, AgreesWithTheBitAtATimeReferenceOnArbitraryStreams) {
    // Random bits are valid streams: every bit string decodes to something. Long ones pass many
    // rebuilds of the tree, so both must rebuild at the same moment to stay in step.
    std::mt19937 rng(350);
    for (int i = 0; i < 60; ++i) {
        const uint32_t length = i < 50 ? rng() % 5000 : 150000 + rng() % 100000;
        Bytes input = Header(length);
        const Bytes noise = Random(rng() % (length / 2 + 2), rng());
        input.insert(input.end(), noise.begin(), noise.end());
        const auto fast = Decode(input);
        const auto reference = DecodeWithReference(input);
        ASSERT_EQ(fast.ok, reference.ok) << i;
        ASSERT_EQ(fast.output, reference.output) << i;
    }
}

TEST(Decoder, RootFrequencyReachesTheLimitAndDecodingGoesOn) {
    // 40000 symbols of one kind take the root past 0x8000 more than once.
    StreamWriter w(40000);
    for (int i = 0; i < 40000; ++i) w.Literal('r');
    const Bytes input = w.Finish();
    EXPECT_EQ(Decode(input).output, Bytes(40000, 'r'));
    EXPECT_EQ(DecodeWithReference(input).output, Bytes(40000, 'r'));
}

TEST(RoundTrip, EncodedDataDecodesToItself) {
    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes allBytes(256);
    for (int i = 0; i < 256; ++i) allBytes[i] = static_cast<uint8_t>(i);
    Bytes spacesThenText(5000, ' ');
    for (char c : std::string("after the spaces")) spacesThenText.push_back(c);
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x42}},
        {"two bytes", ToBytes("ab")},
        {"tiny", ToBytes("abcabcabcabd")},
        {"all byte values", allBytes},
        {"spaces reaching into the pre-fill", spacesThenText},
        {"one byte repeated, 1 MiB", Bytes(1 << 20, 'a')},
        {"random", Random(70000, 1)},
        {"mixed, 1.5 MiB", Mixed(1536 * 1024, 2)},
    };
    for (const auto& c : cases) {
        const Bytes encoded = EncodeCompressed(c.data);
        const auto d = Decode(encoded);
        EXPECT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.output, c.data) << c.name;
        EXPECT_EQ(rx350::core::ReadU32LE(encoded.data() + kCompressedPrefixSize), c.data.size())
            << c.name;
    }
}

TEST(RoundTrip, CompressionFindsLongMatches) {
    // A 1 MiB run takes one 60-byte match (about ten bits) per 60 bytes; random data barely
    // grows.
    EXPECT_LT(EncodeCompressed(Bytes(1 << 20, 'a')).size(), 23000u);
    EXPECT_LT(EncodeCompressed(Random(100000, 3)).size(), 100000u * 101 / 100);
    // A block seen 4000 bytes back is found whole, not only its first few bytes.
    Bytes block = Random(3000, 4), twice = block;
    twice.insert(twice.end(), block.begin(), block.end());
    EXPECT_LT(EncodeCompressed(twice).size(), 3000u + 3000u / 10);
}
