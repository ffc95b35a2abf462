/*
 * Walks a HID report descriptor item by item and tracks the global report size, count and ID,
 * which push and pop save and restore. The bits of each Input and Output main item are summed per
 * report ID. The longest report in each direction becomes that direction's length in bytes, plus
 * one for the ID byte. A truncated item, or a pop with nothing pushed, ends the walk early: valid
 * stays false and both lengths stay 0.
 */
#include "core/protocol/report_descriptor.h"

#include <map>
#include <vector>

namespace rx350::link {

namespace {

enum ItemType { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag { kInput = 0x8, kOutput = 0x9 };
enum GlobalTag { kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB };

struct Globals {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

// A report of more than this many bits is not a real device; the sum stops growing there.
constexpr uint64_t kBitCap = uint64_t{1} << 32;

}  // namespace

ReportDescriptorInfo ParseReportDescriptor(const uint8_t* d, size_t size) {
    ReportDescriptorInfo info;
    Globals globals;
    std::vector<Globals> stack;
    // Keying by report ID means several main items under one ID add up to a single report.
    std::map<uint32_t, uint64_t> inputBits, outputBits;  // by report ID
    size_t pos = 0;
    while (pos < size) {
        const uint8_t prefix = d[pos];
        // A long item is skipped whole, tag and data alike. It needs its size byte and its tag
        // byte, then as many data bytes as the size byte says.
        if (prefix == 0xFE) {  // long item: prefix, data size, tag, data
            if (pos + 2 >= size) return info;
            pos += 3 + d[pos + 1];
            if (pos > size) return info;
            continue;
        }
        // For a short item, the low two bits give 0, 1 or 2 data bytes, and code 3 means 4. The
        // bytes are read little-endian. For example, prefix 0x75 has 1 data byte, type (0x75>>2)&3
        // = 1 (global) and tag 7 (Report Size).
        const size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (pos + 1 + dataSize > size) return info;
        uint32_t value = 0;
        for (size_t i = 0; i < dataSize; ++i)
            value |= static_cast<uint32_t>(d[pos + 1 + i]) << (8 * i);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        pos += 1 + dataSize;

        if (type == kGlobal) {
            switch (tag) {
                case kReportSize:
                    globals.reportSize = value;
                    break;
                case kReportCount:
                    globals.reportCount = value;
                    break;
                case kReportId:
                    globals.reportId = value;
                    info.usesReportIds = true;
                    break;
                case kPush:
                    stack.push_back(globals);
                    break;
                case kPop:
                    // A pop with no matching push counts as malformed, so the descriptor is
                    // reported invalid.
                    if (stack.empty()) return info;
                    globals = stack.back();
                    stack.pop_back();
                    break;
                default:
                    break;
            }
        } else if (type == kMain && (tag == kInput || tag == kOutput)) {
            uint64_t& bits = (tag == kInput ? inputBits : outputBits)[globals.reportId];
            // Size times count is done in 64 bits and capped, so a huge count cannot wrap the sum.
            // For example, size 8 and count 64 add 512 bits.
            bits = std::min(kBitCap, bits + uint64_t{globals.reportSize} * globals.reportCount);
        }
    }
    auto longest = [&](const std::map<uint32_t, uint64_t>& reports) -> uint32_t {
        uint64_t bytes = 0;
        // Bits round up to whole bytes, and the ID byte is added. For example, 512 bits give 64
        // bytes and a length of 65; 9 bits give 2 bytes and a length of 3.
        for (const auto& [id, bits] : reports) bytes = std::max(bytes, (bits + 7) / 8);
        return reports.empty() ? 0
                               : static_cast<uint32_t>(std::min<uint64_t>(bytes + 1, UINT32_MAX));
    };
    info.inputReportLength = longest(inputBits);
    info.outputReportLength = longest(outputBits);
    info.valid = true;
    return info;
}

}  // namespace rx350::link
