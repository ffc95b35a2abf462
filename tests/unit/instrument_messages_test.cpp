/*
 * Checks the texts made from instrument payloads: received bytes in hex, the insertion state,
 * seven diagnostic lines from seven little-endian 32-bit words, the size word of 172 that marks a
 * current result record, zero-ended text messages, and the lines and captions of a record built
 * with RecordBuilder. Bytes that a short payload lacks read as zero, never as whatever follows it
 * in the buffer.
 */
#include "core/results/instrument_messages.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/le_bytes.h"
#include "unit/result_record_builder.h"

using namespace rx350::results;
using rx350::testing::RecordBuilder;

TEST(InstrumentMessages, RawBytesLine) {
    const uint8_t bytes[] = {0x01, 0xAB, 0x00, 0xFF};
    // Each byte is written as two upper-case hex digits and a space after the prefix; a count of
    // 0, with or without a pointer, gives the prefix alone.
    EXPECT_EQ(RawBytesLine(bytes, 2), "收到:01 AB ");
    EXPECT_EQ(RawBytesLine(bytes, 4), "收到:01 AB 00 FF ");
    EXPECT_EQ(RawBytesLine(bytes, 0), "收到:");
    EXPECT_EQ(RawBytesLine(nullptr, 0), "收到:");
}

TEST(InstrumentMessages, InsertionStateHasAtLeastFourHexDigits) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0x1F, "001F"},
        {0, "0000"},
        {0xABCD, "ABCD"},
        {0x10000, "10000"},
        {0x80000000u, "80000000"},
        {0xFFFFFFFFu, "FFFFFFFF"},
        {0x00F00000, "F00000"},
    };
    // Zero-padded to four digits; longer values keep all their digits, so 0x10000 gives 10000.
    for (const auto& [state, text] : cases) EXPECT_EQ(InsertionStateHex(state), text) << state;
}

TEST(InstrumentMessages, DiagnosticsGiveSevenLines) {
    uint8_t payload[28];
    const int32_t words[7] = {0x1F, 5020, 123, 4987, -50, 0, 2000};
    // Words sit at offsets 0, 4, ... 24, little-endian; values in thousandths print with two
    // decimals, 5020 as 5.02 and -50 as -0.05.
    for (int i = 0; i < 7; ++i) rx350::core::WriteI32LE(payload + 4 * i, words[i]);
    const auto lines = DiagnosticsLines(payload, 28);
    const char* expected[7] = {"插入状态:001F", "输出电压:5.02V", "GND电压:0.12V", "VBUS电压:4.99V",
                               "D+电压:-0.05V", "D-电压:0.00V",   "屏蔽电压:2.00V"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(lines[i], expected[i]);
    // The third argument replaces the decimal point.
    EXPECT_EQ(DiagnosticsLines(payload, 28, ",")[1], "输出电压:5,02V");
}

TEST(InstrumentMessages, ShortPayloadsReadZerosNeverTheBytesBehindThem) {
    // The assembler's buffer behind a short payload holds an older message; it must not show.
    std::vector<uint8_t> buffer(200, 0x77);
    rx350::core::WriteI32LE(buffer.data(), 0x1F);
    rx350::core::WriteI32LE(buffer.data() + 4, 5020);
    // Only the first word lies within 4 bytes; the other six read as zero, not as the 0x77 filler.
    const auto lines = DiagnosticsLines(buffer.data(), 4);
    EXPECT_EQ(lines[0], "插入状态:001F");
    EXPECT_EQ(lines[1], "输出电压:0.00V");
    EXPECT_EQ(lines[6], "屏蔽电压:0.00V");
    EXPECT_EQ(DiagnosticsLines(buffer.data(), 5)[1], "输出电压:0.16V");  // 5020's low byte only
    const auto none = DiagnosticsLines(buffer.data(), 0);
    EXPECT_EQ(none[0], "插入状态:0000");
    EXPECT_EQ(none[6], "屏蔽电压:0.00V");

    rx350::core::WriteI32LE(buffer.data(), 4987);
    EXPECT_EQ(OutputVoltageMv(buffer.data(), 4), 4987);
    // Two bytes give only the low 16 bits; lengths over 4 still read one word.
    EXPECT_EQ(OutputVoltageMv(buffer.data(), 2), 4987 & 0xFFFF);
    EXPECT_EQ(OutputVoltageMv(buffer.data(), 0), 0);
    EXPECT_EQ(OutputVoltageMv(buffer.data(), 100), 4987);

    EXPECT_FALSE(IsCurrentResultRecord(buffer.data(), 0));
    // The size word's missing high byte reads as zero like every other missing byte.
    rx350::core::WriteU16LE(buffer.data(), 172 + 256);
    // 172 + 256 is 428, whose low byte is 172: with one byte it matches, and with two bytes it
    // reads 428 and fails.
    EXPECT_TRUE(IsCurrentResultRecord(buffer.data(), 1));
    EXPECT_FALSE(IsCurrentResultRecord(buffer.data(), 2));
}

TEST(InstrumentMessages, ResultRecordSizeWord) {
    uint8_t payload[174] = {};
    // Only exactly 172 passes; 171, 173 and 428 fail.
    for (uint16_t size : {171, 173, 0, 0xFFFF, 172 + 256}) {
        rx350::core::WriteU16LE(payload, size);
        EXPECT_FALSE(IsCurrentResultRecord(payload, sizeof payload)) << size;
    }
    rx350::core::WriteU16LE(payload, 172);
    EXPECT_TRUE(IsCurrentResultRecord(payload, sizeof payload));
}

TEST(InstrumentMessages, TextEndsAtItsFirstZeroOrThePayload) {
    const uint8_t text[] = {'A', 'B', 0, 'C'};
    EXPECT_EQ(TextMessageBytes(text, 4), "AB");
    EXPECT_EQ(TextMessageBytes(text, 2), "AB");
    EXPECT_EQ(TextMessageBytes(text + 3, 1), "C");
    EXPECT_EQ(TextMessageBytes(text, 0), "");
    EXPECT_EQ(TextMessageBytes(nullptr, 0), "");
}

TEST(InstrumentMessages, LabelsAndDataWindowOfARecord) {
    RecordBuilder b;
    b.I32(b.kGndDrop, 123).I32(b.kVbusDrop, 350);
    const auto lines = DataWindowLines(b.r);
    EXPECT_EQ(lines[0], "GND压降:0.12V");
    EXPECT_EQ(lines[1], "VBUS压降:0.35V");
    // A pass byte of 0 gives NG, and both 1 and 255 give OK with the same colour.
    for (auto [pass, caption, colour] :
         {std::tuple{0, "NG", 0xFF0000u}, {1, "OK", 0x00FF00u}, {255, "OK", 0x00FF00u}}) {
        b.U8(b.kPass, pass);
        EXPECT_STREQ(VerdictCaption(b.r), caption);
        EXPECT_EQ(VerdictColour(b.r), colour);
    }
    // Type 0 gets one caption; 1 and 2 share the other.
    for (auto [type, caption] : {std::pair{0, "数据线类型：苹果数据线"},
                                 {1, "数据线类型：普通数据线"},
                                 {2, "数据线类型：普通数据线"}}) {
        b.U8(b.kCableType, type);
        EXPECT_STREQ(CableTypeCaption(b.r), caption);
    }
}
