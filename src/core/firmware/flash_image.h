// The flash image that a firmware update sends, and the blocks it travels in.
//
//   image offset 0x0000-0x3FFF  whatever the ARM text puts there; never sent
//   0x4000 ..                   the part that is sent, up to the image size
//   0x4200                      length field: image size - 0x4000
//   0x4204                      checksum field: the image checksum
//   0x8000                      the scrambled MiniMCU block, 2048 bytes
//
// Image offset x is the instrument's address 0x08000000 + x. The image size is the ARM reader's
// result (highest offset written + 1).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/firmware/intel_hex.h"

namespace rx350::firmware {

inline constexpr uint32_t kFlashImageSize = 0x80000;
inline constexpr uint32_t kFirstSentOffset = 0x4000;
inline constexpr uint32_t kLengthFieldOffset = 0x4200;
inline constexpr uint32_t kChecksumFieldOffset = 0x4204;
inline constexpr uint32_t kMiniMcuBlockOffset = 0x8000;
inline constexpr uint32_t kMiniMcuBlockSize = 2048;
inline constexpr uint32_t kBlockDataSize = 2048;
inline constexpr uint32_t kFirmwareBlockSize = 12 + kBlockDataSize;  // 2060

// The six 16-bit key words of the MiniMCU block (TDeviceInfo::MiniMcuKeyWord 0..5).
using MiniMcuKey = std::array<uint16_t, 6>;

// The block the program carries for the MiniMCU before the text of payload 4 is read over it
// (assets/firmware/minimcu_default.bin, 2048 bytes).
std::span<const uint8_t> DefaultMiniMcuBlock();

// Word i of the block (1024 little-endian 16-bit words) XOR key word i mod 6.
void ScrambleMiniMcuBlock(std::span<uint8_t, kMiniMcuBlockSize> block, const MiniMcuKey& key);

// Sum modulo 2^32 of the little-endian words at 0x4000, 0x4004, ... below `imageSize`.
uint32_t ImageChecksum(std::span<const uint8_t, kFlashImageSize> image, uint32_t imageSize);

// Writes the length field, the MiniMCU block and then the checksum (counted with its own field
// at 0); returns the checksum.
uint32_t CompleteFlashImage(std::span<uint8_t, kFlashImageSize> image, uint32_t imageSize,
                            std::span<const uint8_t, kMiniMcuBlockSize> scrambledBlock);

// Blocks of 2048 image bytes from 0x4000 on, while the offset is below the image size.
uint32_t FirmwareBlockCount(uint32_t imageSize);
// (offset - 0x4000) * 100 / (imageSize - 0x4000).
uint32_t FirmwareBlockPercent(uint32_t offset, uint32_t imageSize);

// The 2060-byte payload of one firmware block: address, percent, nonce, then the image's 512
// words from `offset` on, each (word XOR nonce) + serial number.
std::array<uint8_t, kFirmwareBlockSize> BuildFirmwareBlock(
    std::span<const uint8_t, kFlashImageSize> image, uint32_t imageSize, uint32_t offset,
    uint32_t nonce, uint32_t serialNumber);

// The instrument's side: the image word that a block word carries.
inline uint32_t RecoverImageWord(uint32_t blockWord, uint32_t serialNumber, uint32_t nonce) {
    return (blockWord - serialNumber) ^ nonce;
}

// The whole image from the decoded texts of payloads 4 and 3 (or 5). `miniMcuText` or `armText`
// is empty when its payload was missing or did not decode. A text with data that its part of the
// image cannot hold (MiniMCU past its 2048 bytes, ARM outside the 512 KiB flash) is refused like
// a damaged one: the instrument would be flashed with a program cut short.
enum class FlashImageFault { None, MiniMcu, Arm };
struct FlashImage {
    std::vector<uint8_t> bytes;  // kFlashImageSize bytes
    uint32_t size = 0;
    uint32_t checksum = 0;
    // With a fault: the data the faulty text held outside its part (no bytes when it was
    // refused for another reason).
    HexOutside outside;
};
FlashImageFault BuildFlashImage(std::span<const uint8_t> miniMcuText,
                                std::span<const uint8_t> armText, const MiniMcuKey& key,
                                FlashImage& image);

// For a build refused with `fault` because its text held data outside its part: "16 data bytes
// outside the flash image 0x08000000-0x0807FFFF, the first at 0x08080000"; empty otherwise.
std::string OutsideDataText(FlashImageFault fault, const FlashImage& image);

// The USB product that the ARM program names in its version text ("... for USB product 0x1608"),
// or nothing when it names none.
std::optional<uint16_t> ProductNamedBy(const FlashImage& image);

}  // namespace rx350::firmware
