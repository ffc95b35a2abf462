// The 172-byte test result record as the instrument sends it.
#pragma once

#include <cstdint>

namespace rx350::results {

constexpr uint32_t kTestResultSize = 172;

// The record is kept as its raw little-endian bytes; fields are read through accessors.
struct TTestResult {
    uint8_t Bytes[kTestResultSize] = {};
};

}  // namespace rx350::results
