// Any bytes through the encoder and back: the decoder returns them exactly.
#include <cstdint>
#include <cstdlib>

#include "core/codec/lzhuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rx350::shell;
    const std::span<const uint8_t> input(data, size);
    const auto encoded = EncodeCompressed(input);
    const auto decoded = DecodeCompressedBytes(encoded, size + 64);
    if (!decoded || decoded->size() != size ||
        !std::equal(decoded->begin(), decoded->end(), input.begin()))
        std::abort();
    return 0;
}
