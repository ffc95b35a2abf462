/*
 * Locates a numbered payload by reading the count N from the trailer and placing the directory
 * just before the trailer. It then descrambles only the wanted 60-byte entry and takes the offset
 * and size from its bytes 52-59. The loaders read the whole file, copy that range into a new
 * MemoryStream, and turn every failure along the way into an empty stream.
 */
#include "core/codec/payload_table.h"

#include <algorithm>
#include <fstream>

#include "core/base/le_bytes.h"

namespace rx350::shell {

// The key index counts from the directory's first byte, so a slice needs its offset: entry 1
// starts at offset 60, and 60 % 7 = 4 selects key byte 4 for its first byte. XOR undoes itself, so
// the same call scrambles and descrambles.
void ScramblePayloadDirectory(std::span<uint8_t> bytes, uint64_t directoryOffset) {
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] ^= PAYLOAD_TABLE_KEY[(directoryOffset + i) % sizeof PAYLOAD_TABLE_KEY];
}

std::optional<PayloadLocation> FindPayload(std::span<const uint8_t> file, int32_t number) {
    const uint64_t size = file.size();
    if (number < 0 || size < kPayloadTrailerSize) return std::nullopt;
    const uint64_t count = core::ReadU32LE(file.data() + size - kPayloadTrailerSize);
    if (static_cast<uint64_t>(number) >= count) return std::nullopt;
    // 64-bit arithmetic: N up to 2^32 - 1 times 60 cannot wrap.
    const uint64_t directorySize = count * kPayloadEntrySize;
    // Rejects a count whose directory cannot fit before the trailer; the subtraction below relies
    // on it not wrapping.
    if (directorySize > size - kPayloadTrailerSize) return std::nullopt;
    const uint64_t directory = size - kPayloadTrailerSize - directorySize;

    // Only the wanted entry is descrambled, in a copy; the key keeps counting from the
    // directory's first byte.
    const uint64_t entryOffset = static_cast<uint64_t>(number) * kPayloadEntrySize;
    uint8_t entry[kPayloadEntrySize];
    std::copy_n(file.data() + directory + entryOffset, kPayloadEntrySize, entry);
    ScramblePayloadDirectory(entry, entryOffset);

    const PayloadLocation location{core::ReadU32LE(entry + 52), core::ReadU32LE(entry + 56)};
    // Both fields are below 2^32, so their 64-bit sum cannot wrap; a payload must end at or before
    // the directory's start.
    if (location.offset + location.size > directory) return std::nullopt;
    return location;
}

std::vector<uint8_t> PayloadBytes(std::span<const uint8_t> file, int32_t number) {
    const auto location = FindPayload(file, number);
    if (!location) return {};
    const auto first = file.begin() + static_cast<ptrdiff_t>(location->offset);
    return {first, first + static_cast<ptrdiff_t>(location->size)};
}

std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    // Seeking to the end makes tellg the size; -1 means the stream could not report it.
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

std::unique_ptr<MemoryStream> LoadAppendedPayloadFrom(const std::string& path, int32_t number) {
    auto result = std::make_unique<MemoryStream>();
    if (const auto file = ReadWholeFile(path)) {
        const auto bytes = PayloadBytes(*file, number);
        result->Write(bytes.data(), bytes.size());
    }
    return result;
}

std::unique_ptr<MemoryStream> LoadAppendedPayload(int32_t number) {
    // The running program's own file, whatever name it was started under.
    return LoadAppendedPayloadFrom("/proc/self/exe", number);
}

}  // namespace rx350::shell
