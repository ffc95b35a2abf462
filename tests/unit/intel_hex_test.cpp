/*
 * Tests the two Intel HEX loaders on texts built line by line. LoadFlatHex uses a data record's
 * address as the buffer offset. LoadArmHex adds the upper 16 bits from type-4 records and counts
 * offsets from 0x08000000. Both return the end offset of the highest data written, capped at the
 * buffer size; they return 1 when no data landed and 0 for malformed text, and bytes already
 * written stay in place. An optional HexOutside reports how many bytes fell outside the buffer and
 * the address of the first one.
 */
#include "core/firmware/intel_hex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/hex_records.h"

using namespace rx350::firmware;
using Bytes = std::vector<uint8_t>;

namespace {

// One record line with its checksum: ":LLAAAATT<data>CC".
std::string Record(uint8_t type, uint16_t address, const Bytes& data) {
    return rx350::testing::HexRecord(type, address, data, "");
}

std::string Upper(uint16_t upper) {
    // A type-4 record: address 0 and the upper 16 address bits, high byte first.
    return Record(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}

Bytes Counting(size_t n, uint8_t first = 1) {
    Bytes b(n);
    // The bytes run first, first+1, ... and wrap at 256; starting at 1 keeps the first 255
    // non-zero.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
    return b;
}

// The end-of-file record: length 0, address 0, type 1, checksum FF.
const std::string kEnd = ":00000001FF";

struct Loaded {
    uint32_t result;
    Bytes buffer;
};

Loaded Load(bool arm, const std::string& text, uint32_t size = 64, uint8_t fill = 0xEE) {
    // Fills the buffer with 0xEE so every byte a loader did not write stays visible.
    Loaded l{0, Bytes(size, fill)};
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                         text.size());
    l.result =
        arm ? LoadArmHex(l.buffer.data(), size, bytes) : LoadFlatHex(l.buffer.data(), size, bytes);
    return l;
}

std::string Lines(std::initializer_list<std::string> lines, const char* eol = "\r\n") {
    std::string text;
    // Every line, the last one too, ends with eol.
    for (const auto& l : lines) text += l + eol;
    return text;
}

}  // namespace

TEST(IntelHex, AddressModesMapLinearAddressesDifferently) {
    const std::string data = Record(0, 0x0000, Counting(16));
    const std::string withUpper = Lines({Upper(0x0800), data, kEnd});
    const std::string without = Lines({data, kEnd});

    // Upper 0x0800 and address 0 make linear 0x08000000, which is offset 0 for the ARM loader; the
    // flat loader takes the upper bits too, so the same bytes land past the 64-byte buffer.
    const auto arm = Load(true, withUpper);
    EXPECT_EQ(arm.result, 16u);
    EXPECT_EQ(Bytes(arm.buffer.begin(), arm.buffer.begin() + 16), Counting(16));
    EXPECT_EQ(arm.buffer[16], 0xEE);  // untouched beyond the record

    const auto flatHigh = Load(false, withUpper);
    EXPECT_EQ(flatHigh.result, 1u);
    EXPECT_EQ(flatHigh.buffer, Bytes(64, 0xEE));

    const auto flat = Load(false, without);
    EXPECT_EQ(flat.result, 16u);
    EXPECT_EQ(Bytes(flat.buffer.begin(), flat.buffer.begin() + 16), Counting(16));

    const auto armLow = Load(true, without);  // below 0x08000000: wraps past any buffer
    EXPECT_EQ(armLow.result, 1u);
    EXPECT_EQ(armLow.buffer, Bytes(64, 0xEE));
}

TEST(IntelHex, ResultsOfWellFormedTexts) {
    struct Case {
        const char* what;
        std::string text;
        uint32_t result;
    };
    // The 60 + 8 case is cut to 64; a length-0 record with a wrong checksum still ends the text,
    // giving 3 + 1 = 4; 251 data bytes plus the five pairs of length, address, type and checksum
    // make 256 pairs, the most a line may hold.
    const Case cases[] = {
        {"only the end record", kEnd, 1},
        {"end record without a line break", Record(0, 0x10, {7}) + "\n" + kEnd, 0x11},
        {"LF line breaks", Lines({Record(0, 0x20, {1, 2}), kEnd}, "\n"), 0x22},
        {"CR line breaks", Lines({Record(0, 0x20, {1, 2}), kEnd}, "\r"), 0x22},
        {"a record over the buffer's end stops at its size",
         Lines({Record(0, 60, Counting(8)), kEnd}), 64},
        {"a record wholly past the buffer", Lines({Record(0, 64, Counting(8)), kEnd}), 1},
        {"length 0 with a wrong checksum ends the text", Lines({Record(0, 3, {9}), ":0000000100"}),
         4},
        {"any length-0 record ends the text; later lines are not read",
         Lines({Record(0, 5, {9}), ":00123400FF", "garbage"}), 6},
        {"a length-0 line of one pair ends the text", Lines({Record(0, 1, {9}), ":00"}), 2},
        {"type-2 records do not move data",
         Lines({Record(2, 0, {0x10, 0x00}), Record(0, 4, {1}), kEnd}), 5},
        {"type-4 with another length is ignored",
         Lines({Record(4, 0, {0, 0, 1}), Record(0, 4, {1}), kEnd}), 5},
        {"type-4 with an address is ignored",
         Lines({Record(4, 2, {0, 1}), Record(0, 4, {1}), kEnd}), 5},
        {"start address and other types are skipped",
         Lines({Record(5, 0, {8, 0, 1, 2}), Record(3, 0, {1, 2, 3, 4}), Record(1, 0, {1}),
                Record(0, 2, {1}), kEnd}),
         3},
        {"pairs past the checksum are ignored", Lines({Record(0, 2, {1}) + "ABCD", kEnd}), 3},
        {"251 data bytes fit the record buffer", Lines({Record(0, 0, Counting(251)), kEnd}), 64},
    };
    for (const auto& c : cases) EXPECT_EQ(Load(false, c.text).result, c.result) << c.what;
}

TEST(IntelHex, MalformedLinesFailTheText) {
    std::string lower = Record(0, 0, {0xAB, 0xCD});
    // Lower-cases the digits too, so the line fails even with a correct checksum; only upper-case
    // hex is accepted.
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string badSum = Record(0, 0, {1, 2});
    // Swaps the last digit between 0 and 1, so the checksum is always wrong.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    // 257 pairs, one over the limit.
    const std::string tooLong = ":" + std::string(2 * 257, '0');
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty text", ""},
        {"lines run out before a length-0 record", Lines({Record(0, 0, {1})})},
        {"lower-case digits, correct checksum", Lines({lower, kEnd})},
        {"wrong checksum", Lines({badSum, kEnd})},
        {"blank line before the end record", Lines({Record(0, 0, {1}), "", kEnd})},
        {"no colon", Lines({Record(0, 0, {1}).substr(1), kEnd})},
        {"a blank in the line", Lines({":01 000000FF", kEnd})},
        {"odd number of digits", Lines({Record(0, 0, {1}) + "0", kEnd})},
        {"a colon alone", Lines({":", kEnd})},
        {"shorter than its length + 5", Lines({":0500000001", kEnd})},
        {"more than 256 pairs", Lines({tooLong, kEnd})},
        {"252 data bytes need 257 pairs", Lines({Record(0, 0, Counting(252)), kEnd})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Load(false, c.text).result, 0u) << c.what;
        EXPECT_EQ(Load(true, c.text).result, 0u) << c.what;
    }
}

TEST(IntelHex, DataBeforeAFailureStaysWritten) {
    // The failure returns 0, but the first record's three bytes stay in the buffer while byte 3
    // keeps its 0xEE.
    const auto l = Load(false, Lines({Record(0, 0, {1, 2, 3}), "bad", kEnd}));
    EXPECT_EQ(l.result, 0u);
    EXPECT_EQ(Bytes(l.buffer.begin(), l.buffer.begin() + 4), (Bytes{1, 2, 3, 0xEE}));
}

TEST(IntelHex, LaterRecordsWinAndTheHighestOffsetCounts) {
    // Records apply in order, so offset 9 ends as 7; the result is 11, the end of the 3 bytes at
    // 8, not the last record's end of 10.
    const auto l =
        Load(false, Lines({Record(0, 8, {1, 1, 1}), Record(0, 2, {5}), Record(0, 9, {7}), kEnd}));
    EXPECT_EQ(l.result, 11u);
    EXPECT_EQ(l.buffer[9], 7);
    EXPECT_EQ(l.buffer[2], 5);
}

TEST(IntelHex, ArmRecordCrossingTheBaseKeepsItsUpperPart) {
    // Linear 0x07FFFFFC..0x08000003: the four bytes from the base on land at offsets 0-3.
    const auto l = Load(true, Lines({Upper(0x07FF), Record(0, 0xFFFC, Counting(8)), kEnd}));
    // Counting(8) gives 1 to 8; the first four fall below the base, so only 5 to 8 land and the
    // result is 4.
    EXPECT_EQ(l.result, 4u);
    EXPECT_EQ(Bytes(l.buffer.begin(), l.buffer.begin() + 5), (Bytes{5, 6, 7, 8, 0xEE}));
}

TEST(IntelHex, StreamIsReadFromItsStart) {
    const std::string text = Lines({Record(0, 1, {0x42}), kEnd});
    rx350::shell::MemoryStream stream(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    // The loader reads from the stream's start wherever its position stands.
    stream.SetPosition(stream.Size());  // where a decoder leaves its output
    Bytes buffer(16, 0);
    EXPECT_EQ(LoadFlatHex(buffer.data(), 16, stream), 2u);
    EXPECT_EQ(buffer[1], 0x42);
}

TEST(IntelHex, DroppedBytesAreCountedFromTheFirst) {
    struct Case {
        const char* what;
        bool arm;
        std::string text;
        uint32_t result, dropped, firstAddress;
    };
    // Crossing: 0x38 + 16 ends at 0x48, so the 8 bytes from 0x40 on drop; arm above: 0x08000040 is
    // offset 64; below the base the address is reported as written, 0x10.
    const Case cases[] = {
        {"inside", false, Lines({Record(0, 0x30, Counting(16)), kEnd}), 64, 0, 0},
        {"crossing the end", false, Lines({Record(0, 0x38, Counting(16)), kEnd}), 64, 8, 0x40},
        {"past the end after data", false,
         Lines({Record(0, 0, {1}), Record(0, 0x100, {2, 3}), kEnd}), 1, 2, 0x100},
        {"arm above its buffer", true, Lines({Upper(0x0800), Record(0, 0x40, {1, 2, 3}), kEnd}), 1,
         3, 0x08000040},
        {"arm below its base", true, Lines({Record(0, 0x10, {1, 2}), kEnd}), 1, 2, 0x10},
    };
    for (const Case& c : cases) {
        Bytes buffer(64, 0);
        // 99 in both fields shows any field the loader left unset.
        HexOutside outside{99, 99};
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.text.data()),
                                             c.text.size());
        const uint32_t result = c.arm ? LoadArmHex(buffer.data(), 64, bytes, &outside)
                                      : LoadFlatHex(buffer.data(), 64, bytes, &outside);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(outside.bytes, c.dropped) << c.what;
        // The first address means something only when bytes were dropped.
        if (c.dropped) {
            EXPECT_EQ(outside.firstAddress, c.firstAddress) << c.what;
        }
    }
}
