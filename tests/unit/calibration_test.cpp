/*
 * Unit tests of DescribeCalibration, which turns a 76-byte calibration answer into per-line texts
 * and a verdict. The Answer helper builds such answers: one code byte per line at offsets 48 to
 * 51, the verdict byte at 59, and four little-endian 32-bit resistances at 60 to 75. The tests
 * cover the text for each code, the decimal separator, the verdict colours, and answers shorter
 * than 76 bytes, which must read as zeros past their end.
 */
#include "core/protocol/calibration.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/le_bytes.h"

using namespace rx350::protocol;

namespace {

struct Answer {
    uint8_t b[76] = {};
    // Codes are truncated to a byte, so -1 is stored as 0xFF.
    Answer& Codes(int dp, int dm, int vbus, int gnd) {
        b[48] = static_cast<uint8_t>(dp);
        b[49] = static_cast<uint8_t>(dm);
        b[50] = static_cast<uint8_t>(vbus);
        b[51] = static_cast<uint8_t>(gnd);
        return *this;
    }
    // Order differs from Codes: VBUS and GND come before D+ and D-.
    Answer& Res(int32_t vbus, int32_t gnd, int32_t dp, int32_t dm) {
        rx350::core::WriteI32LE(b + 60, vbus);
        rx350::core::WriteI32LE(b + 64, gnd);
        rx350::core::WriteI32LE(b + 68, dp);
        rx350::core::WriteI32LE(b + 72, dm);
        return *this;
    }
    Answer& Verdict(int v) {
        b[59] = static_cast<uint8_t>(v);
        return *this;
    }
};

}  // namespace

TEST(Calibration, LineTexts) {
    struct Case {
        int dp, dm, vbus, gnd;
        const char *tVbus, *tGnd, *tDp, *tDm;
    };
    // Codes 0, 1, 2, 4, 11 and 0xFF all show the resistance; 3 shows the open text on every line;
    // 5 and 6 give short texts on D+ and D- only, while VBUS and GND still show the resistance.
    const Case cases[] = {
        {0, 0, 0, 0, "0.12Ω", "1.50Ω", "0.00Ω", "-0.05Ω"},
        {3, 3, 3, 3, "开路", "开路", "开路", "开路"},
        {5, 6, 5, 6, "0.12Ω", "1.50Ω", "与GND短路",
         "与VBUS短路"},  // shorts exist for the data lines only
        {6, 5, 4, 11, "0.12Ω", "1.50Ω", "与VBUS短路", "与GND短路"},
        {4, -1, 1, 2, "0.12Ω", "1.50Ω", "0.00Ω", "-0.05Ω"},
    };
    for (const Case& c : cases) {
        Answer a;
        // Resistances are in hundredths of an ohm: 12 shows as 0.12Ω, 150 as 1.50Ω, -5 as -0.05Ω.
        a.Codes(c.dp, c.dm, c.vbus, c.gnd).Res(12, 150, 0, -5);
        const CalibrationDisplay d = DescribeCalibration(a.b, 76);
        EXPECT_EQ(d.vbus, c.tVbus) << c.vbus;
        EXPECT_EQ(d.gnd, c.tGnd) << c.gnd;
        EXPECT_EQ(d.dp, c.tDp) << c.dp;
        EXPECT_EQ(d.dm, c.tDm) << c.dm;
    }
    Answer a;
    a.Res(150, 0, 0, 0);
    // The third argument replaces the decimal point in every text.
    EXPECT_EQ(DescribeCalibration(a.b, 76, ",").vbus, "1,50Ω");
}

TEST(Calibration, Verdict) {
    // Any nonzero verdict byte counts as success, with green 0x008000; only 0 fails, with red.
    for (auto [byte, ok] : {std::pair{1, true}, {0x80, true}, {255, true}, {0, false}}) {
        Answer a;
        a.Verdict(byte);
        const CalibrationDisplay d = DescribeCalibration(a.b, 76);
        EXPECT_EQ(d.succeeded, ok);
        EXPECT_EQ(d.verdict, ok ? "校准成功!" : "校准失败!");
        EXPECT_EQ(d.verdictColour, ok ? 0x008000u : 0xFF0000u);
    }
}

TEST(Calibration, AShortAnswerReadsZerosPastItsEnd) {
    // Behind the payload the buffer holds an older, successful answer: it must not show.
    std::vector<uint8_t> buffer(200, 0);
    Answer old;
    old.Codes(5, 6, 3, 3).Res(111, 222, 333, 444).Verdict(1);
    std::copy(old.b, old.b + 76, buffer.begin());
    // Every length here stops before the verdict at 59; the VBUS code 3 at offset 50 shows only
    // past length 50, and the D+ code 5 at 48 only past 48.
    for (uint32_t length : {0u, 48u, 59u}) {
        const CalibrationDisplay d = DescribeCalibration(buffer.data(), length);
        EXPECT_FALSE(d.succeeded) << length;
        EXPECT_EQ(d.verdict, "校准失败!");
        EXPECT_EQ(d.vbus, length > 50 ? "开路" : "0.00Ω") << length;
        EXPECT_EQ(d.dp, length > 48 ? "与GND短路" : "0.00Ω") << length;
    }
    const CalibrationDisplay cut =
        DescribeCalibration(buffer.data(), 73);  // D- has one byte of four
    EXPECT_TRUE(cut.succeeded);
    EXPECT_EQ(cut.dp, "与GND短路");
    Answer plain;
    plain.Res(0, 0, 0, 0x01020304).Verdict(1);
    // Only the low byte 0x04 of D- lies within 73 bytes, so it reads as 4 hundredths.
    EXPECT_EQ(DescribeCalibration(plain.b, 73).dm, "0.04Ω");
    // A null buffer of length 0 reads as all zeros, hence failure.
    EXPECT_EQ(DescribeCalibration(nullptr, 0).verdict, "校准失败!");
}
