/*
 * Reads Intel HEX text into a caller's buffer line by line, using data records and extended linear
 * address records and skipping the rest. LoadArmHex subtracts kArmImageBase from each address,
 * while LoadFlatHex uses addresses unchanged. Both return the highest offset written plus one at
 * the first length-0 record, and 0 for a malformed line or a text without such a record. Bytes
 * outside the buffer are dropped and counted in HexOutside.
 */
#include "core/firmware/intel_hex.h"

#include <array>
#include <cstring>

namespace rx350::firmware {

namespace {

constexpr uint8_t kNotHex = 0xFF;

// Digits and upper-case letters only: a lower-case digit fails the text.
constexpr std::array<uint8_t, 256> MakeHexTable() {
    std::array<uint8_t, 256> table{};
    table.fill(kNotHex);
    for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<uint8_t>(c - 'A' + 10);
    return table;
}
constexpr auto kHex = MakeHexTable();

constexpr uint8_t kTypeData = 0;
// A type 4 record counts only with two data bytes and address 0; any other record that is not data
// is passed over once its checksum holds.
constexpr uint8_t kTypeExtendedLinearAddress = 4;

uint32_t LoadHex(uint8_t* buffer, uint32_t size, std::span<const uint8_t> text, uint32_t base,
                 HexOutside* outside) {
    HexOutside dropped;
    if (!outside) outside = &dropped;
    *outside = HexOutside{};
    // Stays in force until the next type 4 record, so it applies to every data record that
    // follows.
    uint32_t upper = 0;    // upper 16 bits of the linear address
    uint32_t highest = 0;  // highest buffer offset written
    uint8_t record[kMaxRecordBytes];
    const uint8_t* p = text.data();
    const uint8_t* const end = p + text.size();

    while (p < end) {
        // One line: up to CR, LF or CR LF; a last line needs no terminator.
        const uint8_t* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
        const uint8_t* next = lineEnd;
        // Because a lone CR ends a line, text with CR CR yields an empty next line, which fails at
        // the check below.
        if (next < end) next += (*next == '\r' && next + 1 < end && next[1] == '\n') ? 2 : 1;

        const size_t characters = static_cast<size_t>(lineEnd - p);
        if (characters == 0 || p[0] != ':') return 0;
        const size_t digits = characters - 1;
        if (digits % 2 != 0 || digits == 0 || digits / 2 > kMaxRecordBytes) return 0;
        const size_t pairs = digits / 2;
        for (size_t i = 0; i < pairs; ++i) {
            const uint8_t high = kHex[p[1 + 2 * i]], low = kHex[p[2 + 2 * i]];
            // Valid digits are at most 0x0F, so the OR equals 0xFF only when one of the two is
            // kNotHex.
            if ((high | low) == kNotHex) return 0;
            record[i] = static_cast<uint8_t>(high << 4 | low);
        }

        const uint32_t length = record[0];
        if (length == 0) return highest + 1;
        // A record is count, two address bytes, type, data and checksum: length + 5 bytes.
        if (pairs < length + 5) return 0;  // the line is shorter than its record
        uint8_t sum = 0;
        // All record bytes, checksum included, must sum to 0 modulo 256; for bytes 01 00 00 00 41
        // the checksum is BE, since 0x42 + 0xBE = 0x100.
        for (uint32_t i = 0; i < length + 5; ++i) sum = static_cast<uint8_t>(sum + record[i]);
        if (sum != 0) return 0;

        const uint32_t address = static_cast<uint32_t>(record[1]) << 8 | record[2];
        const uint8_t type = record[3];
        const uint8_t* data = record + 4;
        if (type == kTypeExtendedLinearAddress && length == 2 && address == 0) {
            upper = static_cast<uint32_t>(data[0]) << 8 | data[1];
        } else if (type == kTypeData) {
            // Example with base 0: upper 0x0001 and address 0x0010 give offset 0x10010.
            const uint32_t offset = (upper << 16) + address - base;
            // Comparing length with size - offset avoids overflow in offset + length.
            if (offset < size && length <= size - offset) {
                std::memcpy(buffer + offset, data, length);
                if (offset + length - 1 > highest) highest = offset + length - 1;
            } else {
                // Crosses the buffer's end or wraps past 2^32: byte by byte, dropping the rest.
                for (uint32_t k = 0; k < length; ++k) {
                    const uint32_t at = offset + k;
                    if (at >= size) {
                        if (outside->bytes++ == 0) outside->firstAddress = at + base;
                        continue;
                    }
                    buffer[at] = data[k];
                    if (at > highest) highest = at;
                }
            }
        }
        p = next;
    }
    return 0;  // no record of length 0
}

}  // namespace

uint32_t LoadArmHex(uint8_t* buffer, uint32_t size, std::span<const uint8_t> text,
                    HexOutside* outside) {
    return LoadHex(buffer, size, text, kArmImageBase, outside);
}

uint32_t LoadFlatHex(uint8_t* buffer, uint32_t size, std::span<const uint8_t> text,
                     HexOutside* outside) {
    return LoadHex(buffer, size, text, 0, outside);
}

uint32_t LoadArmHex(uint8_t* buffer, uint32_t size, shell::MemoryStream& stream) {
    stream.SetPosition(0);
    return LoadArmHex(buffer, size, stream.View());
}

uint32_t LoadFlatHex(uint8_t* buffer, uint32_t size, shell::MemoryStream& stream) {
    stream.SetPosition(0);
    return LoadFlatHex(buffer, size, stream.View());
}

}  // namespace rx350::firmware
