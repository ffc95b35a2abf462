/*
 * Unit tests of the console operations table and of DescribeConsoleAnswer. Each payload's last
 * byte is checked against a CRC recomputed here bit by bit, and the table is compared byte for
 * byte with the payload each button sends, in table order. The answer tests cover the hex line for
 * any length, including a null buffer, and the text part, which appears only for 22-byte answers
 * and runs from byte 1 to the first zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/protocol/console.h"

using namespace rx350::protocol;

namespace {

// The chip's CRC-8: polynomial 0x31 taken least-significant bit first (0x8C), initial 0xFF, no
// final XOR. Recomputed here so that a mistyped table entry cannot pass.
uint8_t ChipCrc8(const uint8_t* bytes, int length) {
    // Reflected form: each byte is XORed into the low end, then shifted right eight times, folding
    // in 0x8C whenever the bit shifted out is 1.
    uint8_t crc = 0xFF;
    for (int i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : crc >> 1;
    }
    return crc;
}

}  // namespace

TEST(ProtocolConsole, EveryPayloadEndsInTheCrcOfTheBytesBeforeIt) {
    for (const ConsoleOperation& op : kConsoleOperations) {
        // At least one data byte plus the CRC; op.button names the failing entry.
        ASSERT_GE(op.length, 2) << op.button;
        EXPECT_EQ(op.bytes[op.length - 1], ChipCrc8(op.bytes, op.length - 1)) << op.button;
    }
}

TEST(ProtocolConsole, PayloadTableAsTheButtonsSendIt) {
    struct Expected {
        const char* button;
        std::vector<uint8_t> bytes;
    };
    // Sized by kConsoleOperationCount: a shorter table makes this initializer too long to compile,
    // and a longer one leaves null entries that fail the STREQ check.
    const Expected expected[kConsoleOperationCount] = {
        {"SpeedButton2", {0x70, 0x80, 0x00, 0x12}},
        {"SpeedButton4", {0x70, 0x00, 0x00, 0x3D}},
        {"RzBitBtn1", {0x72, 0x71}},
        {"SpeedButton5", {0x74, 0x00, 0x01, 0xFD}},
        {"SpeedButton6", {0x76, 0x10}},
        {"SpeedButton7", {0x78, 0x0F}},
        {"SpeedButton8", {0x7A, 0xB3}},
    };
    for (int i = 0; i < kConsoleOperationCount; ++i) {
        const ConsoleOperation& op = kConsoleOperations[i];
        EXPECT_STREQ(op.button, expected[i].button);
        EXPECT_EQ(std::vector<uint8_t>(op.bytes, op.bytes + op.length), expected[i].bytes)
            << op.button;
    }
}

TEST(ProtocolConsole, AnswerLines) {
    uint8_t answer[23];
    // Bytes 'A', 'B', 'C' and on, so hexOf can predict any prefix of the array from its length
    // alone.
    for (int i = 0; i < 23; ++i) answer[i] = static_cast<uint8_t>('A' + i);
    auto hexOf = [](int n) {
        std::string s = "收到: ";
        for (int i = 0; i < n; ++i) {
            char pair[4];
            // Two uppercase hex digits and a space per byte, so every line ends in a space.
            std::snprintf(pair, sizeof pair, "%02X ", 'A' + i);
            s += pair;
        }
        return s;
    };

    const uint8_t three[] = {0x75, 0x01, 0xA2};
    ConsoleAnswerLine line = DescribeConsoleAnswer(three, 3);
    EXPECT_EQ(line.hex, "收到: 75 01 A2 ");
    EXPECT_FALSE(line.hasText);

    line = DescribeConsoleAnswer(answer, 0);
    EXPECT_EQ(line.hex, "收到: ");
    EXPECT_FALSE(line.hasText);
    EXPECT_EQ(DescribeConsoleAnswer(nullptr, 0).hex, "收到: ");

    // 21 and 23 bytes give only the hex: the text depends on the length being exactly 22.
    for (int n : {21, 23}) {
        line = DescribeConsoleAnswer(answer, n);
        EXPECT_EQ(line.hex, hexOf(n));
        EXPECT_FALSE(line.hasText) << n;
    }

    // 22 bytes without a zero after b0: exactly b1..b21 in the parentheses.
    line = DescribeConsoleAnswer(answer, 22);
    EXPECT_EQ(line.hex, hexOf(22));
    EXPECT_TRUE(line.hasText);
    // Byte 0 ('A') is skipped and bytes 1 to 21 are taken, since none of them is zero.
    EXPECT_EQ(line.textBytes, "BCDEFGHIJKLMNOPQRSTUV");

    // Letters then a zero at b5: the text stops there.
    uint8_t abcd[22] = {0x74, 'A', 'B', 'C', 'D', 0, 'X'};
    line = DescribeConsoleAnswer(abcd, 22);
    EXPECT_EQ(line.textBytes, "ABCD");

    // A zero at b1: empty parentheses.
    uint8_t empty[22] = {0x74, 0, 'X'};
    // With the zero right after byte 0 the text is present but empty, and the 'X' behind it is not
    // reached.
    line = DescribeConsoleAnswer(empty, 22);
    EXPECT_TRUE(line.hasText);
    EXPECT_EQ(line.textBytes, "");
}
