// The program's compressed resource format: a 14-byte header (10 bytes of any prefix, then the
// decoded length as a little-endian 32-bit number) followed by an LZSS bit stream whose symbols
// are coded with an adaptive Huffman tree (the published LZHUF parameters). The splash picture
// and every payload appended to the executable use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/codec/byte_stream.h"

namespace rx350::shell {

inline constexpr size_t kCompressedPrefixSize = 10;
inline constexpr size_t kCompressedHeaderSize = 14;

// The pair of streams handed to the decoder. It owns both: destroying it (or Release) frees them,
// whatever the decoder's result.
struct TDecodeStreams {
    std::unique_ptr<ByteStream> Input;   // read from its current position
    std::unique_ptr<ByteStream> Output;  // decoded bytes are appended at its position
    bool WriteFailed = false;            // the output accepted fewer bytes than it was given

    void Release() {
        Input.reset();
        Output.reset();
    }
};

// Decodes all of `Input` into `Output`. False when the output refused a write (decoding stops
// there; the output keeps what it accepted) or when the input ends before the 4-byte length is
// complete (nothing is written). The decoder never judges the stream itself: bits past the end
// of the input read as 0. Uses one fixed working storage per thread and allocates nothing.
bool DecodeCompressed(TDecodeStreams& streams);

// Decodes a whole compressed block into bytes; nothing when decoding fails or the output would
// pass `capacity` bytes.
std::optional<std::vector<uint8_t>> DecodeCompressedBytes(std::span<const uint8_t> compressed,
                                                          size_t capacity);

// Compresses `data` (at most 0xFFFFFFFF bytes) with the longest matches found in the window.
// The result decodes with DecodeCompressed to exactly `data`.
std::vector<uint8_t> EncodeCompressed(std::span<const uint8_t> data);

}  // namespace rx350::shell
