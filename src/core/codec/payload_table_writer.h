// Writing the payload table: what rx350-tool does to the linked executable. Besides the offset
// and size that the program reads, each entry carries a tag, a CRC-32 of the stored bytes and the
// name of the file the payload came from, so the tool can recognise, check and list its table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rx350::shell {

struct PayloadSource {
    std::string name;             // kept in the entry, cut to 36 bytes
    std::vector<uint8_t> stored;  // the bytes as the table stores them (compressed)
};

struct PayloadEntryInfo {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t crc = 0;  // as recorded in the entry
    bool crcMatches = false;
    std::string name;
};

// A table written by the tool, read back: nothing when the file does not end with one (no table,
// a damaged one, or a table that another tool wrote).
struct PayloadTableInfo {
    uint64_t start = 0;      // where the table's payloads begin: the size of the file before it
    uint64_t directory = 0;  // where its directory begins
    std::vector<PayloadEntryInfo> entries;
};
std::optional<PayloadTableInfo> ReadPayloadTable(std::span<const uint8_t> file);

// The file with `payloads` added: numbered after those of a table the tool wrote earlier, which
// is kept; any other file gets a new table behind its last byte.
std::vector<uint8_t> AppendPayloads(std::span<const uint8_t> file,
                                    const std::vector<PayloadSource>& payloads);

uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace rx350::shell
