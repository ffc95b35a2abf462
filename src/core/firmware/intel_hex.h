// Intel HEX firmware texts read into memory images. Only data records and extended linear
// address records (length 2, address 0000) act; every other record is skipped, and the first
// record of length 0 ends the text.
//
// Result: 0 for a failure (a line that is not a well-formed record with upper-case hex digits
// and a correct checksum, or a text that ends before a record of length 0); otherwise the highest
// buffer offset written plus 1. Bytes that fall outside the buffer are dropped silently; bytes
// that a failing text wrote before its bad line stay written.
#pragma once

#include <cstdint>
#include <span>

#include "core/codec/byte_stream.h"

namespace rx350::firmware {

// The ARM program's image starts at this linear address.
inline constexpr uint32_t kArmImageBase = 0x08000000;
// Lines carry at most this many hex pairs (length, address, type, 251 data bytes, checksum).
inline constexpr uint32_t kMaxRecordBytes = 256;

// The data bytes a reader dropped because their offset lay outside the buffer.
struct HexOutside {
    uint32_t bytes = 0;         // how many
    uint32_t firstAddress = 0;  // the linear address of the first of them
};

// Buffer offset = linear address - 0x08000000 (modulo 2^32). `outside`, when given, counts the
// dropped bytes of a text that was read (a failed text leaves it undefined).
uint32_t LoadArmHex(uint8_t* buffer, uint32_t size, std::span<const uint8_t> text,
                    HexOutside* outside = nullptr);
// Buffer offset = linear address.
uint32_t LoadFlatHex(uint8_t* buffer, uint32_t size, std::span<const uint8_t> text,
                     HexOutside* outside = nullptr);

// The same for the whole contents of a stream, whatever its position.
uint32_t LoadArmHex(uint8_t* buffer, uint32_t size, shell::MemoryStream& stream);
uint32_t LoadFlatHex(uint8_t* buffer, uint32_t size, shell::MemoryStream& stream);

}  // namespace rx350::firmware
