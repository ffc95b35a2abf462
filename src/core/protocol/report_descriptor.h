// The input report length of a HID device, computed from its report descriptor: the longest
// input report over all report IDs, in bytes, plus the report ID byte (which is counted even
// when the device uses no report IDs, as the device's capabilities always count it).
#pragma once

#include <cstddef>
#include <cstdint>

namespace rx350::link {

struct ReportDescriptorInfo {
    bool valid = false;               // false: truncated or malformed descriptor
    bool usesReportIds = false;       // input reports start with their ID byte on the wire
    uint32_t inputReportLength = 0;   // longest input report + 1 (0 when there is none)
    uint32_t outputReportLength = 0;  // longest output report + 1 (0 when there is none)
};

ReportDescriptorInfo ParseReportDescriptor(const uint8_t* descriptor, size_t size);

}  // namespace rx350::link
