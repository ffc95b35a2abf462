// The table of numbered payloads appended to the program's executable:
//
//   ... payloads (each a compressed block, stored as it is) ...
//   directory: N entries of 60 bytes, XOR-ed with PAYLOAD_TABLE_KEY from its first byte on
//   N, 32-bit little-endian
//   4 bytes that are not part of the table
//
// Entry i describes payload i; its words 13 and 14 (bytes 52-59) hold the payload's file offset
// and size. The program reads only those; the tool that writes the table also keeps a tag, a
// checksum and the source's name in the other words, so it can recognise and list its own table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/codec/byte_stream.h"

namespace rx350::shell {

// Shared with rx350-tool, which writes the table.
inline constexpr uint8_t PAYLOAD_TABLE_KEY[7] = {0x5A, 0xC3, 0x17, 0x8E, 0x62, 0xB9, 0x3D};

inline constexpr size_t kPayloadEntrySize = 60;
inline constexpr size_t kPayloadTrailerSize = 8;  // N and the 4 bytes after it

// Where payload `number` lies in `file`, or nothing when the table does not describe one: a
// number below 0 or at or above N, a directory that would start before the file, an entry that
// reaches past the directory's start. A payload of size 0 is found, empty.
struct PayloadLocation {
    uint64_t offset = 0;
    uint64_t size = 0;
};
std::optional<PayloadLocation> FindPayload(std::span<const uint8_t> file, int32_t number);

// The bytes of payload `number` (still compressed); empty when there is none.
std::vector<uint8_t> PayloadBytes(std::span<const uint8_t> file, int32_t number);

// Payload `number` of the running program's own executable as a new memory stream whose position
// is at its end. The file is read again at every call and never changed. A missing payload, a
// damaged table or a file that cannot be read all give an empty stream.
std::unique_ptr<MemoryStream> LoadAppendedPayload(int32_t number);

// The same for the executable at `path`.
std::unique_ptr<MemoryStream> LoadAppendedPayloadFrom(const std::string& path, int32_t number);

// Reads a whole file; nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);

// XORs `bytes`, which start at directory byte `directoryOffset`, with the key.
void ScramblePayloadDirectory(std::span<uint8_t> bytes, uint64_t directoryOffset);

}  // namespace rx350::shell
