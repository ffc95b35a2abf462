/*
 * Tests the flash image. The checks cover scrambling the MiniMCU block with a six-half key, the
 * length and checksum fields that CompleteFlashImage fills in, the split into 2048-byte blocks
 * with their wire words, and BuildFlashImage. BuildFlashImage parses a MiniMCU HEX text and an ARM
 * HEX text into one kFlashImageSize buffer and reports which of the two was at fault. ARM data
 * from offset 0x4000 upward is the part that is summed and sent, and the MiniMCU block sits at
 * offset 0x8000.
 */
#include "core/firmware/flash_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/le_bytes.h"
#include "support/hex_records.h"

using namespace rx350::firmware;
using rx350::core::ReadU32LE;
using rx350::core::WriteU32LE;
using Bytes = std::vector<uint8_t>;

namespace {

// A zeroed full-size buffer with the fixed-extent span view that CompleteFlashImage and
// BuildFirmwareBlock take.
struct Image {
    Bytes bytes = Bytes(kFlashImageSize, 0);
    std::span<uint8_t, kFlashImageSize> span() {
        return std::span<uint8_t, kFlashImageSize>(bytes.data(), kFlashImageSize);
    }
};

// Byte i is seed + 3i truncated to a byte, so Pattern(1) and Pattern(2) differ in every byte.
std::array<uint8_t, kMiniMcuBlockSize> Pattern(uint8_t seed) {
    std::array<uint8_t, kMiniMcuBlockSize> b{};
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(seed + i * 3);
    return b;
}

std::string Record(uint8_t type, uint16_t address, const Bytes& data) {
    return rx350::testing::HexRecord(type, address, data);
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Reads a sample file under the source tree. A missing file gives an empty vector.
Bytes ReadAsset(const char* name) {
    std::ifstream in(std::string(RX350_SOURCE_DIR) + "/assets/firmware/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The block is read as 1024 little-endian 16-bit words, and word i is XORed with key[i % 6]. Word
// 0 becomes 0x1111 ^ 0x0001 = 0x1110 and word 1 becomes 0x2222 ^ 0x0010 = 0x2232. Word 6 uses key
// 0 again, and word 1023 uses key 1023 % 6 = 3.
TEST(FlashImage, MiniMcuBlockWordsAreXoredWithTheKeyInTurn) {
    std::array<uint8_t, kMiniMcuBlockSize> block{};
    WriteU32LE(block.data(), 0x22221111);       // words 0, 1
    WriteU32LE(block.data() + 12, 0x44443333);  // words 6, 7
    const MiniMcuKey key = {0x0001, 0x0010, 0x0100, 0x1000, 0xFFFF, 0x8000};
    ScrambleMiniMcuBlock(block, key);
    EXPECT_EQ(ReadU32LE(block.data()), 0x22321110u);
    EXPECT_EQ(rx350::core::ReadU16LE(block.data() + 8), 0xFFFFu);     // word 4: 0 ^ key 4
    EXPECT_EQ(ReadU32LE(block.data() + 12), 0x44543332u);             // words 6, 7: keys 0, 1 again
    EXPECT_EQ(rx350::core::ReadU16LE(block.data() + 2046), 0x1000u);  // word 1023: key 3
}

// The checksum adds the 32-bit little-endian words from 0x4000 up to the size, modulo 2^32. The
// checksum field counts as zero, and the length field holds size - 0x4000, here 0x208. Both fields
// fall inside the summed range.
TEST(FlashImage, ChecksumCountsTheLengthFieldAndItsOwnFieldAsZero) {
    Image image;
    WriteU32LE(image.bytes.data() + 0x4000, 0x11111111);
    WriteU32LE(image.bytes.data() + 0x4100, 0xF0000000);
    WriteU32LE(image.bytes.data() + kChecksumFieldOffset, 0xDEADBEEF);  // what the text put there
    WriteU32LE(image.bytes.data() + 0x3FFC, 0x12345678);                // below 0x4000: not summed
    const auto block = Pattern(1);
    const uint32_t checksum = CompleteFlashImage(image.span(), 0x4208, block);
    // 0x11111111 + 0xF0000000 + length 0x208, modulo 2^32.
    EXPECT_EQ(checksum, 0x01111319u);
    EXPECT_EQ(ReadU32LE(image.bytes.data() + kLengthFieldOffset), 0x208u);
    EXPECT_EQ(ReadU32LE(image.bytes.data() + kChecksumFieldOffset), checksum);
    // The block is written although an image this small neither sums nor sends it.
    EXPECT_EQ(image.bytes[kMiniMcuBlockOffset + 5], block[5]);
    // 0x208 bytes past 0x4000 fit in one 2048-byte block.
    EXPECT_EQ(FirmwareBlockCount(0x4208), 1u);
}

// 0x9000 - 0x4000 = 0x5000 bytes make ten blocks of kBlockDataSize. Each data word goes out as
// (image word XOR nonce) + serial modulo 2^32, and RecoverImageWord undoes this.
TEST(FlashImage, ImageOf0x9000GoesOutInTenBlocks) {
    Image image;
    for (uint32_t o = 0x4000; o < 0x9000; o += 4) WriteU32LE(image.bytes.data() + o, o * 7);
    const auto block = Pattern(9);
    const uint32_t checksum = CompleteFlashImage(image.span(), 0x9000, block);
    EXPECT_EQ(ReadU32LE(image.bytes.data() + kLengthFieldOffset), 0x5000u);
    ASSERT_EQ(FirmwareBlockCount(0x9000), 10u);

    const uint32_t serial = 0xFFFFFF00, nonce = 0x1234ABCD;  // the addition wraps
    for (uint32_t n = 0; n < 10; ++n) {
        const uint32_t offset = 0x4000 + n * kBlockDataSize;
        const auto b = BuildFirmwareBlock(image.span(), 0x9000, offset, nonce, serial);
        EXPECT_EQ(ReadU32LE(b.data()), 0x08000000u + offset) << n;
        EXPECT_EQ(ReadU32LE(b.data() + 4), n * 10) << n;
        EXPECT_EQ(ReadU32LE(b.data() + 8), nonce) << n;
        for (uint32_t k = 0; k < 512; ++k) {
            const uint32_t sent = ReadU32LE(b.data() + 12 + 4 * k);
            ASSERT_EQ(sent, (ReadU32LE(image.bytes.data() + offset + 4 * k) ^ nonce) + serial);
            ASSERT_EQ(RecoverImageWord(sent, serial, nonce),
                      ReadU32LE(image.bytes.data() + offset + 4 * k));
        }
        if (n == 0) {  // data bytes 512-519: the length and checksum fields
            EXPECT_EQ(RecoverImageWord(ReadU32LE(b.data() + 12 + 512), serial, nonce), 0x5000u);
            EXPECT_EQ(RecoverImageWord(ReadU32LE(b.data() + 12 + 516), serial, nonce), checksum);
        }
        if (n == 8) {  // image offset 0x8000: the MiniMCU block
            // The word unpacks to Pattern(9)'s raw bytes, which shows that CompleteFlashImage
            // stores the given block unchanged.
            EXPECT_EQ((ReadU32LE(b.data() + 12) - serial) ^ nonce, ReadU32LE(block.data()));
        }
    }
}

// The count is size - 0x4000 rounded up to whole 2048-byte blocks. For example, 0x4801 leaves
// 0x801 bytes, which need two blocks, and 0x80000 leaves 0x7C000 bytes, which need 248. The
// percent for the last block's offset stays below 100 in every case.
TEST(FlashImage, BlocksCountAndPercentsNeverReach100) {
    struct Case {
        uint32_t size, blocks, lastPercent;
    };
    for (const Case c : {Case{0x4000, 0, 0}, Case{0x4001, 1, 0}, Case{0x4800, 1, 0},
                         Case{0x4801, 2, 99}, Case{0xE000, 20, 95}, Case{0x80000, 248, 99}}) {
        EXPECT_EQ(FirmwareBlockCount(c.size), c.blocks) << c.size;
        if (c.blocks > 0) {
            EXPECT_EQ(FirmwareBlockPercent(0x4000 + (c.blocks - 1) * 2048, c.size), c.lastPercent)
                << c.size;
        }
    }
}

// At size 0x8000 the summed range ends where the MiniMCU block begins, so different blocks give
// the same checksum. At 0x8004 the range takes in the block's first word, and the checksums
// differ.
TEST(FlashImage, SmallImageLeavesTheMiniMcuBlockOutOfTheChecksum) {
    Image a, b;
    const uint32_t withOne = CompleteFlashImage(a.span(), 0x8000, Pattern(1));
    const uint32_t withOther = CompleteFlashImage(b.span(), 0x8000, Pattern(2));
    EXPECT_EQ(withOne, withOther);
    EXPECT_NE(a.bytes, b.bytes);  // both blocks are in their buffers
    EXPECT_NE(CompleteFlashImage(a.span(), 0x8004, Pattern(1)),
              CompleteFlashImage(b.span(), 0x8004, Pattern(2)));
}

// ARM data at 0x08004010 makes the image end at 0x4014. The MiniMCU bytes 0x11 and 0x22 form the
// word 0x2211, which is XORed with key half 0. The rest of the block comes from
// DefaultMiniMcuBlock, scrambled the same way.
TEST(FlashImage, BuiltFromTheTextsOfBothPrograms) {
    const std::string mini = Record(0, 0x0000, {0x11, 0x22}) + Record(1, 0, {});
    const std::string arm =
        Record(4, 0, {0x08, 0x00}) + Record(0, 0x4010, {1, 2, 3, 4}) + Record(1, 0, {});
    const MiniMcuKey key = {0x0F0F, 0, 0, 0, 0, 0};
    FlashImage image;
    ASSERT_EQ(BuildFlashImage(Text(mini), Text(arm), key, image), FlashImageFault::None);
    EXPECT_EQ(image.size, 0x4014u);
    EXPECT_EQ(image.bytes.size(), kFlashImageSize);
    // The text's bytes, scrambled; the rest of the block is the default block, scrambled.
    EXPECT_EQ(rx350::core::ReadU16LE(&image.bytes[0x8000]), 0x2211 ^ 0x0F0F);
    EXPECT_EQ(image.bytes[0x8000 + 2040], DefaultMiniMcuBlock()[2040] ^ 0x0F);  // word 1020: key 0
    EXPECT_EQ(ReadU32LE(&image.bytes[kChecksumFieldOffset]), image.checksum);
    EXPECT_EQ(image.checksum, 0x04030201u);  // the length field lies past this image's end

    FlashImage failed;
    EXPECT_EQ(BuildFlashImage({}, Text(arm), key, failed), FlashImageFault::MiniMcu);
    EXPECT_EQ(BuildFlashImage(Text(mini), {}, key, failed), FlashImageFault::Arm);
    EXPECT_EQ(BuildFlashImage(Text(mini), Text(":0100000001fe\r\n:00000001FF\r\n"), key, failed),
              FlashImageFault::Arm);
    // Texts that the HEX reader takes but that hold nothing from 0x4000 on.
    for (const std::string& empty :
         {Record(1, 0, {}), Record(4, 0, {0x08, 0x00}) + Record(0, 0x3FFF, {9}) + Record(1, 0, {})})
        EXPECT_EQ(BuildFlashImage(Text(mini), Text(empty), key, failed), FlashImageFault::Arm);
}

TEST(FlashImage, SamplePayloadsMakeImagesOfTheirSize) {
    ASSERT_EQ(DefaultMiniMcuBlock().size(), kMiniMcuBlockSize);
    const MiniMcuKey key = {1, 2, 3, 4, 5, 6};
    for (const auto& [name, size] :
         {std::pair{"arm_0608.hex", 0xE000u}, {"arm_1608.hex", 0xF800u}}) {
        FlashImage image;
        EXPECT_EQ(BuildFlashImage(ReadAsset("minimcu.hex"), ReadAsset(name), key, image),
                  FlashImageFault::None)
            << name;
        EXPECT_EQ(image.size, size) << name;
    }
}

// OutsideDataText gives the count and first address of data lying outside its part's range. It is
// empty when nothing lies outside, and also when a broken record makes the text invalid, even if
// the outside data came first.
TEST(FlashImage, TextsWithDataOutsideTheirPartAreRefused) {
    const std::string mini = Record(0, 0x0000, {0x11, 0x22}) + Record(1, 0, {});
    const std::string arm =
        Record(4, 0, {0x08, 0x00}) + Record(0, 0x4010, {1, 2, 3, 4}) + Record(1, 0, {});
    // Upper address 0x0807 plus offset 0xFFF8 fills 0x0807FFF8 to 0x0807FFFF, the last eight bytes
    // of the flash, with no end record yet.
    const std::string armToTheEnd = Record(4, 0, {0x08, 0x07}) + Record(0, 0xFFF8, Bytes(8, 7));
    struct Case {
        const char* what;
        std::string mini, arm;
        FlashImageFault fault;
        const char* outside;
    };
    const Case cases[] = {
        {"ARM up to the last byte of the flash", mini, armToTheEnd + Record(1, 0, {}),
         FlashImageFault::None, ""},
        {"ARM record crossing the end of the flash", mini,
         Record(4, 0, {0x08, 0x07}) + Record(0, 0xFFFC, Bytes(8, 7)) + Record(1, 0, {}),
         FlashImageFault::Arm,
         "4 data bytes outside the flash image 0x08000000-0x0807FFFF, the first at 0x08080000"},
        {"ARM record after the flash", mini,
         armToTheEnd + Record(4, 0, {0x08, 0x09}) + Record(0, 0x0000, {1}) + Record(1, 0, {}),
         FlashImageFault::Arm,
         "1 data byte outside the flash image 0x08000000-0x0807FFFF, the first at 0x08090000"},
        {"ARM data below the flash", mini, Record(0, 0x0100, {1, 2}) + arm, FlashImageFault::Arm,
         "2 data bytes outside the flash image 0x08000000-0x0807FFFF, the first at 0x00000100"},
        {"MiniMCU past its block", Record(0, 0x07FE, {1, 2, 3}) + Record(1, 0, {}), arm,
         FlashImageFault::MiniMcu,
         "1 data byte outside the MiniMCU block 0x00000000-0x000007FF, the first at 0x00000800"},
        {"broken ARM text", mini, ":0100000001fe\r\n" + Record(1, 0, {}), FlashImageFault::Arm, ""},
        // Data outside, then a record with a wrong checksum: the text is no valid HEX text.
        {"MiniMCU past its block, then a broken record",
         Record(0, 0x07FE, {1, 2, 3}) + ":0100000001fe\r\n" + Record(1, 0, {}), arm,
         FlashImageFault::MiniMcu, ""},
        {"ARM past the flash, then a broken record", mini,
         Record(4, 0, {0x08, 0x09}) + Record(0, 0x0000, {1}) + ":0100000001fe\r\n" +
             Record(1, 0, {}),
         FlashImageFault::Arm, ""},
    };
    for (const Case& c : cases) {
        FlashImage image;
        const FlashImageFault fault = BuildFlashImage(Text(c.mini), Text(c.arm), {}, image);
        EXPECT_EQ(fault, c.fault) << c.what;
        EXPECT_EQ(OutsideDataText(fault, image), c.outside) << c.what;
    }
}

// ProductNamedBy looks in the image for a "for USB product 0x" mark followed by hex digits. Each
// sample names its own product, and an ARM text without the mark gives std::nullopt.
TEST(FlashImage, ArmProgramNamesItsProduct) {
    const Bytes mini = ReadAsset("minimcu.hex");
    for (const auto& [name, product] :
         {std::pair{"arm_0608.hex", uint16_t{0x0608}}, {"arm_1608.hex", uint16_t{0x1608}}}) {
        FlashImage image;
        ASSERT_EQ(BuildFlashImage(mini, ReadAsset(name), {}, image), FlashImageFault::None);
        EXPECT_EQ(ProductNamedBy(image), product) << name;
    }
    FlashImage unnamed;
    const std::string arm =
        Record(4, 0, {0x08, 0x00}) + Record(0, 0x4010, {1, 2, 3, 4}) + Record(1, 0, {});
    ASSERT_EQ(BuildFlashImage(mini, Text(arm), {}, unnamed), FlashImageFault::None);
    EXPECT_EQ(ProductNamedBy(unnamed), std::nullopt);
    // A mark cut off by the image's end, or followed by no hex digits, names nothing.
    const std::string cut = "for USB product 0x16";
    const std::string garbled = "for USB product 0xZZZZ";
    for (const std::string& mark : {cut, garbled}) {
        std::string text = Record(4, 0, {0x08, 0x00});
        // The mark is the last ARM data, so it ends the image and nothing follows its last
        // character.
        text += Record(0, 0x4300, Bytes(mark.begin(), mark.end()));
        FlashImage image;
        ASSERT_EQ(BuildFlashImage(mini, Text(text + Record(1, 0, {})), {}, image),
                  FlashImageFault::None);
        EXPECT_EQ(ProductNamedBy(image), std::nullopt) << mark;
    }
}
