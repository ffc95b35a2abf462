/*
 * These tests read TTestResult accessors from records built byte by byte with RecordBuilder. They
 * also check that FromPayload copies a payload into the fixed-size record and that ResultCodeName
 * maps result codes to display names. Accessor values are checked against known bytes at each
 * named offset, so a wrong offset, byte order or signedness shows up as a mismatch.
 */
#include "core/results/test_result.h"

#include <gtest/gtest.h>

#include <array>

#include "unit/result_record_builder.h"

using namespace rx350::results;
using rx350::testing::RecordBuilder;

// Code bytes read back signed (0xFF as -1, 0x80 as -128), while HasResult and Pass read unsigned
// (255 stays 255). Offset 40 has no name in the builder, but LimitTryCount reads it. Distinct
// values at each offset make any overlap or misread visible.
TEST(TestResult, FieldsSitAtTheirOffsetsLittleEndianAndSigned) {
    RecordBuilder b;
    b.I32(b.kLimitShield, 2)
        .I32(b.kLimitImp, 100)
        .I32(b.kLimitDpDmMin, 50)
        .I32(b.kLimitDpDmMax, 10000)
        .I32(b.kLimitStandby, 2000)
        .I32(b.kLimitChipVersion, 1)
        .I32(b.kLimitChipCode, 2)
        .I32(b.kLimitMsn, 1)
        .I32(b.kLimitAsn, 2)
        .I32(40, 3)
        .U8(b.kHasResult, 1)
        .U8(b.kPass, 255)
        .U8(b.kCableType, 1)
        .U8(b.kChipVariant, 2)
        .U8(b.kDpCode, 0xFF)
        .U8(b.kDmCode, 11)
        .U8(b.kVbusCode, 3)
        .U8(b.kGndCode, 0x80)
        .U8(b.kShieldCode, 4)
        .U8(b.kChipProtocolCode, 15)
        .U8(b.kChipProgramCode, 2)
        .U8(b.kMsnCode, 13)
        .U8(b.kAsnCode, 14)
        .U8(b.kMosCode, 5)
        .U8(b.kStandbyCode, 6)
        .I32(b.kVbusRes, 153)
        .I32(b.kGndRes, -5)
        .I32(b.kDpRes, 0x12345678)
        .I32(b.kDmRes, INT32_MIN)
        .I32(b.kChipIos, 2)
        .I32(b.kChipProgram, 1)
        .I32(b.kStandbyMv, 4987)
        .I32(b.kVbusDrop, 350)
        .I32(b.kGndDrop, 123)
        .U8(b.kData76Tag, 0x77)
        .U8(b.kMsnTag, 0x79)
        .U8(b.kAsnTag, 0x7B);
    const TTestResult& r = b.r;
    EXPECT_EQ(r.Size(), 172);
    EXPECT_EQ(r.LimitShield(), 2);
    EXPECT_EQ(r.LimitImp(), 100);
    EXPECT_EQ(r.LimitDpDmResMin(), 50);
    EXPECT_EQ(r.LimitDpDmResMax(), 10000);
    EXPECT_EQ(r.LimitStandbyVoltage(), 2000);
    EXPECT_EQ(r.LimitChipVersion(), 1);
    EXPECT_EQ(r.LimitChipCode(), 2);
    EXPECT_EQ(r.LimitMsn(), 1);
    EXPECT_EQ(r.LimitAsn(), 2);
    EXPECT_EQ(r.LimitTryCount(), 3);
    EXPECT_EQ(r.HasResult(), 1);
    EXPECT_EQ(r.Pass(), 255);
    EXPECT_EQ(r.CableType(), 1);
    EXPECT_EQ(r.ChipVariant(), 2);
    EXPECT_EQ(r.DpCode(), -1);
    EXPECT_EQ(r.DmCode(), 11);
    EXPECT_EQ(r.VbusCode(), 3);
    EXPECT_EQ(r.GndCode(), -128);
    EXPECT_EQ(r.ShieldCode(), 4);
    EXPECT_EQ(r.ChipProtocolCode(), 15);
    EXPECT_EQ(r.ChipProgramCode(), 2);
    EXPECT_EQ(r.MsnCode(), 13);
    EXPECT_EQ(r.AsnCode(), 14);
    EXPECT_EQ(r.MosCode(), 5);
    EXPECT_EQ(r.StandbyCode(), 6);
    EXPECT_EQ(r.VbusRes(), 153);
    EXPECT_EQ(r.GndRes(), -5);
    EXPECT_EQ(r.DpRes(), 0x12345678);
    EXPECT_EQ(r.DmRes(), INT32_MIN);
    EXPECT_EQ(r.ChipIos(), 2);
    EXPECT_EQ(r.ChipProgram(), 1);
    EXPECT_EQ(r.StandbyMv(), 4987);
    EXPECT_EQ(r.VbusDropMv(), 350);
    EXPECT_EQ(r.GndDropMv(), 123);
    EXPECT_EQ(r.Data76Tag(), 0x77);
    EXPECT_EQ(r.MsnTag(), 0x79);
    EXPECT_EQ(r.AsnTag(), 0x7B);
}

TEST(TestResult, ChipTextsEndAtTheFirstZeroOrTheFieldEnd) {
    RecordBuilder b;
    // The 23 Z's fill the Asn text field up to the record's end with no zero byte, so the text
    // ends at the field boundary. The Msn text ends at its first zero, and a fresh builder gives
    // an empty Msn text.
    b.Text(b.kMsnText, "MSN123").Text(b.kAsnText, std::string(23, 'Z'));
    EXPECT_EQ(b.r.MsnText(), "MSN123");
    EXPECT_EQ(b.r.AsnText(), std::string(23, 'Z'));
    RecordBuilder empty;
    EXPECT_EQ(empty.r.MsnText(), "");
}

TEST(TestResult, FromPayloadTakes172BytesAndZeroFillsAShortPayload) {
    std::array<uint8_t, 200> payload;
    payload.fill(0xEE);
    // A longer payload is cut to the record size, so byte 171 is the last byte copied.
    const TTestResult full = TTestResult::FromPayload(payload.data(), 200);
    EXPECT_EQ(full.Bytes[171], 0xEE);

    // A shorter payload fills only its own length, and the rest of the record is zero. A null
    // payload of length 0 gives an all-zero record.
    const TTestResult shortOne = TTestResult::FromPayload(payload.data(), 50);
    EXPECT_EQ(shortOne.Bytes[49], 0xEE);
    for (uint32_t i = 50; i < kTestResultSize; ++i) ASSERT_EQ(shortOne.Bytes[i], 0) << i;

    const TTestResult none = TTestResult::FromPayload(nullptr, 0);
    for (uint8_t byte : none.Bytes) ASSERT_EQ(byte, 0);
}

TEST(TestResult, ResultCodeNames) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "OK"},        {1, "免测"},       {2, "未测"},     {3, "开路"},     {4, "短路"},
        {5, "与GND短路"}, {6, "与VBUS短路"}, {7, "与D-短路"}, {8, "与D+短路"}, {9, "交叉到D+"},
        {10, "交叉到D-"}, {11, ""},          {12, ""},        {13, "无响应"},  {14, "数据错误"},
        {15, ""},         {16, ""},          {-1, ""},        {-128, ""},      {INT32_MIN, ""},
    };
    // Codes 11, 12, 15, 16 and all negative codes map to an empty string rather than null, as
    // EXPECT_STREQ against "" requires.
    for (const auto& [code, name] : cases) EXPECT_STREQ(ResultCodeName(code), name) << code;
}
