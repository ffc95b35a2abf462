// Any bytes as an Intel HEX text, read in both address modes into buffers of a few sizes: no
// byte is written outside the buffer, and a success never claims more than the buffer holds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/firmware/intel_hex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rx350::firmware;
    const std::span<const uint8_t> text(data, size);
    for (uint32_t bufferSize : {0u, 1u, 37u, 2048u}) {
        // Exactly the size, on the heap, so the address sanitizer sees any byte past it.
        std::vector<uint8_t> buffer(bufferSize);
        for (bool arm : {false, true}) {
            const uint32_t result = arm ? LoadArmHex(buffer.data(), bufferSize, text)
                                        : LoadFlatHex(buffer.data(), bufferSize, text);
            if (result > bufferSize && !(bufferSize == 0 && result == 1)) std::abort();
        }
    }
    return 0;
}
