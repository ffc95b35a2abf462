// Any bytes as a compressed block: the decoder stays inside its storage and agrees byte for byte
// with the bit-at-a-time reference, including where a capped output refuses.
#include <cstdint>
#include <cstdlib>

#include "core/codec/lzhuf.h"
#include "support/lzhuf_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rx350::shell;
    // Two wraps of the ring and more; larger outputs only slow the search down.
    constexpr size_t kCapacity = 10 * 1024;
    const std::span<const uint8_t> input(data, size);

    TDecodeStreams streams;
    streams.Input = std::make_unique<MemoryStream>(input);
    auto* output = new MemoryStream(kCapacity);
    streams.Output.reset(output);
    const bool ok = DecodeCompressed(streams);

    MemoryStream referenceIn(input), referenceOut(kCapacity);
    static rx350::testing::ReferenceLzhuf reference;
    const bool referenceOk = reference.Decode(referenceIn, referenceOut);

    if (ok != referenceOk || output->Bytes() != referenceOut.Bytes()) std::abort();
    if (ok == streams.WriteFailed && size >= kCompressedHeaderSize) std::abort();
    return 0;
}
