// Builds test result records field by field for the tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/le_bytes.h"
#include "core/results/test_result.h"

namespace rx350::testing {

// Builds a test-result record in memory so tests can write chosen bytes at the offsets the enum
// names. The constructor stores kTestResultSize as a little-endian 16-bit value at the start of
// the record, and the tests read that back as Size(), which they expect to be 172. I32 writes a
// little-endian word, U8 keeps only the low 8 bits (255 stays 0xFF), and Text copies raw bytes
// with no terminator. Each setter returns the builder so calls can be chained. Each setter first
// calls Check, which aborts the test process on a negative offset or on a write past the record's
// end.
struct RecordBuilder {
    results::TTestResult r;
    RecordBuilder() { core::WriteU16LE(r.Bytes, results::kTestResultSize); }
    RecordBuilder& I32(int offset, int32_t v) {
        Check(offset, 4);
        core::WriteI32LE(r.Bytes + offset, v);
        return *this;
    }
    RecordBuilder& U8(int offset, int v) {
        Check(offset, 1);
        r.Bytes[offset] = static_cast<uint8_t>(v);
        return *this;
    }
    RecordBuilder& Text(int offset, const std::string& bytes) {
        Check(offset, bytes.size());
        std::memcpy(r.Bytes + offset, bytes.data(), bytes.size());
        return *this;
    }
    // A test that writes outside the record is wrong itself; stop it loudly.
    static void Check(int offset, size_t size) {
        if (offset < 0 || offset + size > results::kTestResultSize) std::abort();
    }
    // Field offsets.
    enum : int {
        kLimitShield = 4,
        kLimitImp = 8,
        kLimitDpDmMin = 12,
        kLimitDpDmMax = 16,
        kLimitStandby = 20,
        kLimitChipVersion = 24,
        kLimitChipCode = 28,
        kLimitMsn = 32,
        kLimitAsn = 36,
        kHasResult = 44,
        kPass = 45,
        kCableType = 46,
        kChipVariant = 47,
        kDpCode = 48,
        kDmCode = 49,
        kVbusCode = 50,
        kGndCode = 51,
        kShieldCode = 52,
        kChipProtocolCode = 53,
        kChipProgramCode = 54,
        kMsnCode = 55,
        kAsnCode = 56,
        kMosCode = 57,
        kStandbyCode = 58,
        kVbusRes = 76,
        kGndRes = 80,
        kDpRes = 84,
        kDmRes = 88,
        kChipIos = 92,
        kChipProgram = 96,
        kStandbyMv = 100,
        kVbusDrop = 104,
        kGndDrop = 108,
        kData76Tag = 112,
        kData76 = 113,
        kMsnTag = 124,
        kMsnText = 125,
        kAsnTag = 148,
        kAsnText = 149,
    };
};

}  // namespace rx350::testing
