// Any bytes as a HID report descriptor (what the kernel hands over for a real device): the parser
// stays inside the bytes, and what it claims agrees with a plain second count.
#include <cstdint>
#include <cstdlib>
#include <map>

#include "core/protocol/report_descriptor.h"

namespace {

// The same walk, short items only, without the push/pop stack: used only when the descriptor
// has neither long items nor push/pop, where both must agree.
bool SimpleInputLength(const uint8_t* d, size_t size, uint32_t* length) {
    uint64_t reportSize = 0, reportCount = 0, id = 0;
    std::map<uint64_t, uint64_t> bits;
    for (size_t pos = 0; pos < size;) {
        const uint8_t prefix = d[pos];
        if (prefix == 0xFE) return false;
        const size_t n = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (pos + 1 + n > size) return false;
        uint64_t value = 0;
        for (size_t i = 0; i < n; ++i) value |= uint64_t{d[pos + 1 + i]} << (8 * i);
        pos += 1 + n;
        const int type = (prefix >> 2) & 3, tag = prefix >> 4;
        if (type == 1 && (tag == 0xA || tag == 0xB)) return false;
        if (type == 1 && tag == 0x7) reportSize = value;
        if (type == 1 && tag == 0x9) reportCount = value;
        if (type == 1 && tag == 0x8) id = value;
        if (type == 0 && tag == 0x8) {
            bits[id] += reportSize * reportCount;
            if (bits[id] > (uint64_t{1} << 32)) return false;  // past the parser's cap
        }
    }
    uint64_t longest = 0;
    for (const auto& [reportId, b] : bits) longest = std::max(longest, (b + 7) / 8);
    *length = bits.empty() ? 0 : static_cast<uint32_t>(longest + 1);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto info = rx350::link::ParseReportDescriptor(data, size);
    if (!info.valid && (info.inputReportLength != 0 || info.outputReportLength != 0)) std::abort();
    uint32_t expected = 0;
    if (SimpleInputLength(data, size, &expected) &&
        (!info.valid || info.inputReportLength != expected))
        std::abort();
    return 0;
}
