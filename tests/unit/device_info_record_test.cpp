/*
 * Tests the device information record. The checks cover each word's scrambling against a challenge
 * and its inverse, the packing of the record into little-endian answer bytes and back, the reading
 * of the MiniMCU key as 16-bit halves, and the information box text for each language. Scrambling
 * XORs the word with the challenge and then adds DEVICE_INFO_BIAS modulo 2^32, so descrambling
 * must subtract the bias before the XOR.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/firmware/device_info.h"

using namespace rx350::firmware;

// With challenge 0, the plain values 0xFFFFFFFF - DEVICE_INFO_BIAS and the one after it sit on
// either side of the point where adding the bias wraps, so both paths of the subtraction are
// exercised.
TEST(DeviceInfo, DescramblingUndoesTheInstrumentsScramblingWithWrapAround) {
    const uint32_t challenges[] = {0, 1, 0x12345678, 0xFFFFFFFF, DEVICE_INFO_BIAS};
    const uint32_t plains[] = {0,
                               1,
                               123,
                               0x7FFFFFFF,
                               0x80000000,
                               0xFFFFFFFF,
                               0xFFFFFFFF - DEVICE_INFO_BIAS,
                               0xFFFFFFFF - DEVICE_INFO_BIAS + 1};
    for (uint32_t c : challenges) {
        // A wire word of exactly the bias is the challenge itself.
        EXPECT_EQ(DescrambleDeviceInfoWord(DEVICE_INFO_BIAS, c), c);
        for (uint32_t p : plains) {
            const uint32_t wire = (p ^ c) + DEVICE_INFO_BIAS;  // wraps past 2^32 for large values
            EXPECT_EQ(ScrambleDeviceInfoWord(p, c), wire);
            EXPECT_EQ(DescrambleDeviceInfoWord(wire, c), p) << p << " " << c;
        }
    }
    // Worked by hand: wire 0x00000010 with the bias 0x5D3A96C7 is 0xA2C56949 before the XOR.
    EXPECT_EQ(DescrambleDeviceInfoWord(0x10, 0), 0xA2C56949u);
}

TEST(DeviceInfo, AnswerBytesAreNineLittleEndianWordsInRecordOrder) {
    TDeviceInfo info;
    // Each word gets a distinct value, 0x01020304 times its index plus one, so a word landing in
    // the wrong slot would break the round trip.
    for (size_t i = 0; i < TDeviceInfo::kWordCount; ++i) info.SetWord(i, 0x01020304u * (i + 1));
    const uint32_t challenge = 0xCAFEF00D;
    const auto answer = ScrambleDeviceInfo(info, challenge);
    const uint32_t expectedSerial = ScrambleDeviceInfoWord(info.SerialNumber, challenge);
    // Answer bytes 4 to 7 carry the serial number word, least significant byte first.
    EXPECT_EQ(answer[4], static_cast<uint8_t>(expectedSerial));
    EXPECT_EQ(answer[7], static_cast<uint8_t>(expectedSerial >> 24));
    const TDeviceInfo back = DescrambleDeviceInfo(answer, challenge);
    EXPECT_EQ(back, info);
    // The record's memory order is the wire order (the window keeps it as one 36-byte block).
    uint32_t words[9];
    // Copying the raw record into nine words checks that the fields lie in wire order with no
    // padding, and that Word(i) reads the same slot the memory holds.
    std::memcpy(words, &back, sizeof words);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(words[i], back.Word(i));
}

TEST(DeviceInfo, MiniMcuKeyIsSixHalvesOfWordsTwoToFour) {
    TDeviceInfo info;
    info.MiniMcuKey[0] = 0x22221111;
    info.MiniMcuKey[1] = 0x44443333;
    info.MiniMcuKey[2] = 0x66665555;
    const uint16_t expected[] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(info.MiniMcuKeyWord(k), expected[k]);
    // Index 6 lies past the six halves and reads as 0.
    EXPECT_EQ(info.MiniMcuKeyWord(6), 0);
}

// Versions print as hundredths, so 1234 becomes 12.34 and 7 becomes 0.07, and the serial is padded
// to ten digits. Languages 0 and 1 differ only in the serial label, language 2 uses a compact
// English layout, and an unknown language gives an empty string.
TEST(DeviceInfo, InformationBoxTextInEachLanguage) {
    TDeviceInfo info;
    info.SerialNumber = 123;
    info.HardwareVersion = 7;
    info.BiosVersion = 1234;
    info.FirmwareVersion = 0;
    EXPECT_EQ(
        FormatDeviceInfo(info, 0),
        "        序 列 号: 0000000123\n\n        硬件版本: 0.07\n\n        Bios版本: 12.34\n\n"
        "        固件版本: 0.00\n");
    EXPECT_EQ(
        FormatDeviceInfo(info, 1),
        "        序 列 號: 0000000123\n\n        硬件版本: 0.07\n\n        Bios版本: 12.34\n\n"
        "        固件版本: 0.00\n");
    EXPECT_EQ(FormatDeviceInfo(info, 2),
              "Serial No. 0000000123\n Hardware: 0.07\n     Bios: 12.34\n Firmware: 0.00");
    EXPECT_EQ(FormatDeviceInfo(info, 3), "");
}

// 4294967295 is the largest uint32_t, so the serial fills all ten digits and the hardware version
// prints as 42949672.95. A default record prints all zeros.
TEST(DeviceInfo, LargestValuesFillEveryDigit) {
    TDeviceInfo info;
    info.SerialNumber = 4294967295u;
    info.HardwareVersion = 4294967295u;
    info.BiosVersion = 100;
    info.FirmwareVersion = 199;
    EXPECT_EQ(FormatDeviceInfo(info, 2),
              "Serial No. 4294967295\n Hardware: 42949672.95\n     Bios: 1.00\n Firmware: 1.99");
    EXPECT_EQ(FormatDeviceInfo(TDeviceInfo{}, 2),
              "Serial No. 0000000000\n Hardware: 0.00\n     Bios: 0.00\n Firmware: 0.00");
}
