// The 172-byte test result record as the instrument sends it, and the names of its result codes.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/le_bytes.h"

namespace rx350::results {

constexpr uint32_t kTestResultSize = 172;

// Tags that mark the chip answers inside the record as present.
constexpr uint8_t kData76Tag = 0x77;
constexpr uint8_t kMsnTag = 0x79;
constexpr uint8_t kAsnTag = 0x7B;
constexpr uint32_t kData76Size = 10;
constexpr uint32_t kChipTextSize = 23;

// The record is kept as its raw little-endian bytes; fields are read through accessors at their
// fixed offsets, so nothing depends on the host's byte order or the compiler's packing, and no
// accessor can reach past the 172 bytes.
struct TTestResult {
    uint8_t Bytes[kTestResultSize] = {};

    // A record from a message payload: the first 172 bytes; bytes the payload does not carry
    // are zero, never left over from an earlier record.
    static TTestResult FromPayload(const uint8_t* payload, uint32_t length);

    uint16_t Size() const { return core::ReadU16LE(Bytes + 0); }
    int32_t LimitShield() const { return I32(4); }
    int32_t LimitImp() const { return I32(8); }
    int32_t LimitDpDmResMin() const { return I32(12); }
    int32_t LimitDpDmResMax() const { return I32(16); }
    int32_t LimitStandbyVoltage() const { return I32(20); }
    int32_t LimitChipVersion() const { return I32(24); }
    int32_t LimitChipCode() const { return I32(28); }
    int32_t LimitMsn() const { return I32(32); }
    int32_t LimitAsn() const { return I32(36); }
    int32_t LimitTryCount() const { return I32(40); }
    uint8_t HasResult() const { return Bytes[44]; }
    uint8_t Pass() const { return Bytes[45]; }
    uint8_t CableType() const { return Bytes[46]; }
    uint8_t ChipVariant() const { return Bytes[47]; }
    int8_t DpCode() const { return I8(48); }
    int8_t DmCode() const { return I8(49); }
    int8_t VbusCode() const { return I8(50); }
    int8_t GndCode() const { return I8(51); }
    int8_t ShieldCode() const { return I8(52); }
    int8_t ChipProtocolCode() const { return I8(53); }
    int8_t ChipProgramCode() const { return I8(54); }
    int8_t MsnCode() const { return I8(55); }
    int8_t AsnCode() const { return I8(56); }
    int8_t MosCode() const { return I8(57); }
    int8_t StandbyCode() const { return I8(58); }
    int32_t VbusRes() const { return I32(76); }
    int32_t GndRes() const { return I32(80); }
    int32_t DpRes() const { return I32(84); }
    int32_t DmRes() const { return I32(88); }
    int32_t ChipIos() const { return I32(92); }
    int32_t ChipProgram() const { return I32(96); }
    int32_t StandbyMv() const { return I32(100); }
    int32_t VbusDropMv() const { return I32(104); }
    int32_t GndDropMv() const { return I32(108); }
    uint8_t Data76Tag() const { return Bytes[112]; }
    const uint8_t* Data76() const { return Bytes + 113; }  // kData76Size bytes
    uint8_t MsnTag() const { return Bytes[124]; }
    uint8_t AsnTag() const { return Bytes[148]; }
    // The chip's 8-bit texts (code page 936), up to their first zero byte or the field's end.
    std::string_view MsnText() const { return Text(125); }
    std::string_view AsnText() const { return Text(149); }

private:
    int32_t I32(uint32_t offset) const { return core::ReadI32LE(Bytes + offset); }
    int8_t I8(uint32_t offset) const { return static_cast<int8_t>(Bytes[offset]); }
    std::string_view Text(uint32_t offset) const;
};

static_assert(sizeof(TTestResult) == kTestResultSize);

// Result codes shared by every line and test item of the record.
enum ResultCode : int32_t {
    RESULT_OK = 0,
    RESULT_EXEMPT = 1,
    RESULT_NOT_TESTED = 2,
    RESULT_OPEN = 3,
    RESULT_SHORT = 4,
    RESULT_SHORT_TO_GND = 5,
    RESULT_SHORT_TO_VBUS = 6,
    RESULT_SHORT_TO_DM = 7,
    RESULT_SHORT_TO_DP = 8,
    RESULT_CROSSED_TO_DP = 9,
    RESULT_CROSSED_TO_DM = 10,
    RESULT_RESISTANCE_OUT_OF_RANGE = 11,  // no name; the data lines then show their resistance
    RESULT_NO_RESPONSE = 13,
    RESULT_DATA_ERROR = 14,
    RESULT_WRONG_GENERATION = 15,  // no name; the chip row then shows the chip's generation
};

// The display text of a result code (UTF-8); the empty text for codes without a name.
const char* ResultCodeName(int32_t code);

}  // namespace rx350::results
