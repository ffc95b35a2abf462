/*
 * Builds the flash image and cuts it into transfer blocks. BuildFlashImage fills a MiniMCU block
 * (0xFF, then the default block, then the MiniMCU HEX text) and scrambles it with the instrument's
 * key. It then loads the ARM HEX text into a zeroed 512 KiB buffer and calls CompleteFlashImage to
 * write the length field, the scrambled block and the checksum. BuildFirmwareBlock turns the sent
 * part into 2060-byte payloads with FirmwareBlockPercent as progress, and OutsideDataText and
 * ProductNamedBy report on a built or refused image.
 */
#include "core/firmware/flash_image.h"

#include <algorithm>
#include <string_view>

#include "core/base/hex_text.h"
#include "core/base/le_bytes.h"

namespace rx350::firmware {

using core::ReadU32LE;
using core::WriteU32LE;

void ScrambleMiniMcuBlock(std::span<uint8_t, kMiniMcuBlockSize> block, const MiniMcuKey& key) {
    for (uint32_t i = 0; i < kMiniMcuBlockSize / 2; ++i) {
        uint8_t* word = block.data() + 2 * i;
        // Key words repeat every six: words 0 and 6 both take key[0], and word 1023 takes key[3].
        core::WriteU16LE(word, static_cast<uint16_t>(core::ReadU16LE(word) ^ key[i % 6]));
    }
}

uint32_t ImageChecksum(std::span<const uint8_t, kFlashImageSize> image, uint32_t imageSize) {
    uint32_t sum = 0;
    // The last word may start below the size and end past it; it stays inside the buffer.
    for (uint32_t offset = kFirstSentOffset; offset < imageSize && offset < kFlashImageSize;
         offset += 4)
        sum += ReadU32LE(image.data() + offset);
    return sum;
}

uint32_t CompleteFlashImage(std::span<uint8_t, kFlashImageSize> image, uint32_t imageSize,
                            std::span<const uint8_t, kMiniMcuBlockSize> scrambledBlock) {
    // Example: an image of size 0x20000 gets length 0x1C000.
    WriteU32LE(image.data() + kLengthFieldOffset, imageSize - kFirstSentOffset);
    // The field lies in the summed range, so it is zeroed first; whatever the ARM text put there
    // would otherwise enter the sum.
    WriteU32LE(image.data() + kChecksumFieldOffset, 0);
    // Copied before summing because offset 0x8000 is in the summed range whenever the image size
    // exceeds it.
    std::copy(scrambledBlock.begin(), scrambledBlock.end(), image.begin() + kMiniMcuBlockOffset);
    const uint32_t checksum = ImageChecksum(image, imageSize);
    WriteU32LE(image.data() + kChecksumFieldOffset, checksum);
    return checksum;
}

uint32_t FirmwareBlockCount(uint32_t imageSize) {
    // Example: size 0x4801 leaves 0x801 bytes, and (2049 + 2047) / 2048 = 2 blocks; any size up to
    // 0x4000 gives 0.
    if (imageSize <= kFirstSentOffset) return 0;
    return (imageSize - kFirstSentOffset + kBlockDataSize - 1) / kBlockDataSize;
}

uint32_t FirmwareBlockPercent(uint32_t offset, uint32_t imageSize) {
    const uint32_t span = imageSize - kFirstSentOffset;
    // Example: offset 0x4800 in an image of size 0x5000 gives 2048 * 100 / 4096 = 50.
    return span == 0 ? 0 : (offset - kFirstSentOffset) * 100 / span;
}

std::array<uint8_t, kFirmwareBlockSize> BuildFirmwareBlock(
    std::span<const uint8_t, kFlashImageSize> image, uint32_t imageSize, uint32_t offset,
    uint32_t nonce, uint32_t serialNumber) {
    std::array<uint8_t, kFirmwareBlockSize> block{};
    WriteU32LE(block.data(), 0x08000000u + offset);
    WriteU32LE(block.data() + 4, FirmwareBlockPercent(offset, imageSize));
    WriteU32LE(block.data() + 8, nonce);
    // A block always carries 2048 bytes; offsets are below the image size, so it ends inside
    // the buffer.
    for (uint32_t k = 0; k < kBlockDataSize / 4 && offset + 4 * k + 4 <= kFlashImageSize; ++k) {
        const uint32_t word = ReadU32LE(image.data() + offset + 4 * k);
        // RecoverImageWord undoes this on the instrument's side: subtract the serial number, then
        // XOR the nonce.
        WriteU32LE(block.data() + 12 + 4 * k, (word ^ nonce) + serialNumber);
    }
    return block;
}

FlashImageFault BuildFlashImage(std::span<const uint8_t> miniMcuText,
                                std::span<const uint8_t> armText, const MiniMcuKey& key,
                                FlashImage& image) {
    std::array<uint8_t, kMiniMcuBlockSize> block;
    // Bytes beyond the default block that the text does not write stay 0xFF.
    block.fill(0xFF);
    const auto fallback = DefaultMiniMcuBlock();
    std::copy_n(fallback.begin(), std::min<size_t>(fallback.size(), block.size()), block.begin());
    // Cleared so that a successful build reports no outside data left over from an earlier call on
    // the same image.
    image.outside = HexOutside{};
    if (LoadFlatHex(block.data(), kMiniMcuBlockSize, miniMcuText, &image.outside) == 0) {
        // A text that is no valid HEX text is told as such, whatever it held before the fault.
        image.outside = HexOutside{};
        return FlashImageFault::MiniMcu;
    }
    // Any byte addressed at or past 2048 refuses the text, even though its bytes inside the block
    // were loaded.
    if (image.outside.bytes != 0) return FlashImageFault::MiniMcu;
    ScrambleMiniMcuBlock(block, key);

    // Zero-filled on each build, so ARM addresses the text leaves out count as 0 in the checksum
    // and in the blocks.
    image.bytes.assign(kFlashImageSize, 0);
    image.size = LoadArmHex(image.bytes.data(), kFlashImageSize, armText, &image.outside);
    if (image.size == 0) image.outside = HexOutside{};
    // An image that ends before the part that is sent has nothing to transfer, and its length
    // field (size - 0x4000) would wrap: it is no program for the instrument.
    if (image.outside.bytes != 0 || image.size <= kFirstSentOffset) return FlashImageFault::Arm;
    const std::span<uint8_t, kFlashImageSize> bytes(image.bytes.data(), kFlashImageSize);
    image.checksum = CompleteFlashImage(bytes, image.size, block);
    return FlashImageFault::None;
}

std::string OutsideDataText(FlashImageFault fault, const FlashImage& image) {
    // Only a refused build that counted outside bytes gives text; a count of 1 reads "1 data
    // byte", any other count "bytes".
    if (fault == FlashImageFault::None || image.outside.bytes == 0) return {};
    const bool arm = fault == FlashImageFault::Arm;
    const uint32_t first = arm ? kArmImageBase : 0;
    const uint32_t last = arm ? kArmImageBase + kFlashImageSize - 1 : kMiniMcuBlockSize - 1;
    return std::to_string(image.outside.bytes) + " data byte" +
           (image.outside.bytes == 1 ? "" : "s") + " outside the " +
           (arm ? "flash image " : "MiniMCU block ") + core::HexWord(first, 8) + "-" +
           core::HexWord(last, 8) + ", the first at " +
           core::HexWord(image.outside.firstAddress, 8);
}

std::optional<uint16_t> ProductNamedBy(const FlashImage& image) {
    static constexpr std::string_view kMark = "for USB product 0x";
    const std::string_view bytes(reinterpret_cast<const char*>(image.bytes.data()),
                                 std::min<size_t>(image.size, image.bytes.size()));
    const size_t mark = bytes.find(kMark);
    // The four characters after the mark must lie within the image size; "for USB product 0x1608"
    // yields 0x1608, and lower-case hex digits are accepted here, unlike in the HEX reader.
    if (mark == std::string_view::npos || bytes.size() - mark < kMark.size() + 4)
        return std::nullopt;
    uint16_t product = 0;
    for (const char c : bytes.substr(mark + kMark.size(), 4)) {
        const int value = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (value < 0) return std::nullopt;
        product = static_cast<uint16_t>(product << 4 | value);
    }
    return product;
}

}  // namespace rx350::firmware
