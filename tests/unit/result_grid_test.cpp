/*
 * Tests DescribeResultCell, which turns one test-result record into the text, fill, colours,
 * boldness and verdict icon of one cell in a grid of 4 columns and 13 rows. It also tests the
 * functions that size the grid's font, rows and columns. Row 0 is the header and column 0 holds
 * the item names; rows 1 to 12 each read a status code, and often a measured value and a limit,
 * from the record. RecordBuilder writes bytes at named offsets of b.r, and WithResult sets the
 * has-result byte, without which columns 1 to 3 stay blank. Code 0 always ticks, and code 1 greys
 * rows 1 to 9 and row 10 on ordinary cables.
 */
#include "core/results/result_grid.h"

#include <gtest/gtest.h>

#include <random>

#include "unit/result_record_builder.h"

using namespace rx350::results;
using rx350::testing::RecordBuilder;

namespace {

// Colours are written as 0xRRGGBB: grey fill with grey text marks an exempt row, white fill with
// black text any other data cell.
constexpr uint32_t kWhite = 0xFFFFFF, kGreyFill = 0xE0E0E0, kBlack = 0x000000, kGreyText = 0x808080;

RecordBuilder WithResult() {
    RecordBuilder b;
    b.U8(b.kHasResult, 1);
    return b;
}

// Column 3 holds the verdict icon, so Icon always reads that column.
std::string Text(const RecordBuilder& b, int col, int row) {
    return DescribeResultCell(b.r, col, row).text;
}
CellIcon Icon(const RecordBuilder& b, int row) {
    return DescribeResultCell(b.r, 3, row).icon;
}

}  // namespace

// The header row and the name column ignore the record: the same bold, unfilled, black text
// appears with or without a result.
TEST(ResultGrid, HeaderAndNamesAreBoldOnTheGridsOwnGroundWithOrWithoutAResult) {
    const char* headers[] = {"测试项目", "测试结果", "参考值", "判定"};
    const char* names[] = {"Vcc",      "Gnd",   "D+",       "D-",     "屏蔽线",  "芯片协议",
                           "芯片程序", "MOS管", "待机电压", "76数据", "78(MSN)", "7A(ASN)"};
    for (const RecordBuilder& b : {RecordBuilder(), WithResult()}) {
        for (int col = 0; col < 4; ++col) {
            const ResultCell cell = DescribeResultCell(b.r, col, 0);
            EXPECT_EQ(cell.text, headers[col]);
            EXPECT_TRUE(cell.bold);
            EXPECT_FALSE(cell.filled);
            EXPECT_EQ(cell.textColour, kBlack);
        }
        for (int row = 1; row <= 12; ++row) {
            const ResultCell cell = DescribeResultCell(b.r, 0, row);
            EXPECT_EQ(cell.text, names[row - 1]);
            EXPECT_TRUE(cell.bold);
            EXPECT_FALSE(cell.filled);
            EXPECT_EQ(cell.icon, CellIcon::None);
        }
    }
}

// A fresh builder writes only the size word, and a value-initialised TTestResult not even that.
// Both leave the has-result byte zero, so no data cell gets text, fill or icon.
TEST(ResultGrid, AnAllZeroRecordShowsNothingInColumnsOneToThree) {
    RecordBuilder b;  // size word only; HasResult 0
    RecordBuilder zero;
    zero.r = TTestResult{};
    for (const RecordBuilder* rec : {&b, &zero})
        for (int row = 1; row <= 12; ++row)
            for (int col = 1; col <= 3; ++col) {
                const ResultCell cell = DescribeResultCell(rec->r, col, row);
                EXPECT_EQ(cell.text, "") << col << "," << row;
                EXPECT_FALSE(cell.filled);
                EXPECT_EQ(cell.icon, CellIcon::None);
            }
}

// With every code, value and limit zero, each data cell is white with black text. Rows 1 and 2
// print two decimals and rows 3 and 4 one, and the references show the zero limits. Row 10 never
// gets an icon.
TEST(ResultGrid, EveryCodeZeroAndAllValuesZero) {
    RecordBuilder apple = WithResult();
    const char* values[] = {"0.00Ω", "0.00Ω", "0.0Ω", "0.0Ω", "OK",   "未知",
                            "未知",  "OK",    "<2.0", "未知", "未知", "未知"};
    const char* references[] = {"0 - 0.0Ω",   "0 - 0.0Ω",   "0.0 - 0.0Ω", "0.0 - 0.0Ω",
                                "无",         "iOS6,7,8,9", "任意",       "",
                                "0.0 - 5.0V", "",           "任意",       "任意"};
    for (int row = 1; row <= 12; ++row) {
        EXPECT_EQ(Text(apple, 1, row), values[row - 1]) << row;
        EXPECT_EQ(Text(apple, 2, row), references[row - 1]) << row;
        EXPECT_EQ(Icon(apple, row), row == 10 ? CellIcon::None : CellIcon::Tick) << row;
        for (int col = 1; col <= 3; ++col) {
            const ResultCell cell = DescribeResultCell(apple.r, col, row);
            EXPECT_TRUE(cell.filled);
            EXPECT_FALSE(cell.bold);
            EXPECT_EQ(cell.background, kWhite) << row;
            EXPECT_EQ(cell.textColour, kBlack);
            if (col != 3) {
                EXPECT_EQ(cell.icon, CellIcon::None);
            }
        }
    }
    // Row 10's value follows the cable type: 1 gives "免测", while 2 gives "未知" just like 0.
    RecordBuilder ordinary = WithResult();
    ordinary.U8(ordinary.kCableType, 1);
    EXPECT_EQ(Text(ordinary, 1, 10), "免测");
    RecordBuilder other = WithResult();
    other.U8(other.kCableType, 2);
    EXPECT_EQ(Text(other, 1, 10), "未知");
}

// Rows 1 and 2 print the resistance with two decimals for any code except 2 and 3, which print
// fixed words. Code 1 keeps the number but greys the cell, and unlike rows 5 to 9 it still shows a
// cross.
TEST(ResultGrid, PowerLines) {
    struct Case {
        int code;
        int32_t res;
        const char* text;
        CellIcon icon;
        bool grey;
    };
    const Case cases[] = {
        {0, 153, "1.53Ω", CellIcon::Tick, false},       {3, 153, "开路", CellIcon::Cross, false},
        {2, 153, "未测", CellIcon::Cross, false},       {1, 153, "1.53Ω", CellIcon::Cross, true},
        {4, -5, "-0.05Ω", CellIcon::Cross, false},      {11, 1, "0.01Ω", CellIcon::Cross, false},
        {-1, 12345, "123.45Ω", CellIcon::Cross, false},
    };
    for (const Case& c : cases) {
        RecordBuilder b = WithResult();
        b.U8(b.kVbusCode, c.code)
            .I32(b.kVbusRes, c.res)
            .U8(b.kGndCode, c.code)
            .I32(b.kGndRes, c.res);
        for (int row : {1, 2}) {
            EXPECT_EQ(Text(b, 1, row), c.text) << c.code;
            EXPECT_EQ(Icon(b, row), c.icon) << c.code;
            const ResultCell cell = DescribeResultCell(b.r, 1, row);
            EXPECT_EQ(cell.background, c.grey ? kGreyFill : kWhite);
            EXPECT_EQ(cell.textColour, c.grey ? kGreyText : kBlack);
        }
    }
}

// Rows 3 and 4 print the resistance with one decimal for codes 0 and 11. Codes 1, 3 to 10 and 13
// map to fixed texts, and codes with no text, such as 15 or -3, stay blank. Only code 0 ticks.
TEST(ResultGrid, DataLines) {
    struct Case {
        int code;
        const char* text;
        CellIcon icon;
    };
    const Case cases[] = {
        {0, "1.5Ω", CellIcon::Tick},        {11, "1.5Ω", CellIcon::Cross},
        {1, "免测", CellIcon::Cross},       {3, "开路", CellIcon::Cross},
        {4, "短路", CellIcon::Cross},       {5, "与GND短路", CellIcon::Cross},
        {6, "与VBUS短路", CellIcon::Cross}, {7, "与D-短路", CellIcon::Cross},
        {8, "与D+短路", CellIcon::Cross},   {9, "交叉到D+", CellIcon::Cross},
        {10, "交叉到D-", CellIcon::Cross},  {13, "无响应", CellIcon::Cross},
        {15, "", CellIcon::Cross},          {-3, "", CellIcon::Cross},
    };
    for (const Case& c : cases) {
        RecordBuilder b = WithResult();
        b.U8(b.kDpCode, c.code).I32(b.kDpRes, 153).U8(b.kDmCode, c.code).I32(b.kDmRes, 153);
        for (int row : {3, 4}) {
            EXPECT_EQ(Text(b, 1, row), c.text) << c.code;
            EXPECT_EQ(Icon(b, row), c.icon) << c.code;
            // The reference column greys only under code 1, so exemption covers the whole row and
            // not just the value.
            EXPECT_EQ(DescribeResultCell(b.r, 2, row).background, c.code == 1 ? kGreyFill : kWhite);
        }
    }
}

// References come from the limits alone, each read at scale 2 with one decimal. kLimitImp 100
// becomes the upper bound 1.0 for rows 1 and 2, and 50 and 10000 become 0.5 and 100.0 for rows 3
// and 4.
TEST(ResultGrid, ReferencesOfTheLinesFollowTheLimitsWhateverTheCode) {
    RecordBuilder b = WithResult();
    b.I32(b.kLimitImp, 100).I32(b.kLimitDpDmMin, 50).I32(b.kLimitDpDmMax, 10000);
    for (int code : {0, 1, 3}) {
        b.U8(b.kVbusCode, code).U8(b.kDpCode, code);
        EXPECT_EQ(Text(b, 2, 1), "0 - 1.0Ω");
        EXPECT_EQ(Text(b, 2, 2), "0 - 1.0Ω");
        EXPECT_EQ(Text(b, 2, 3), "0.5 - 100.0Ω");
        EXPECT_EQ(Text(b, 2, 4), "0.5 - 100.0Ω");
    }
    // 125 rounds half away from zero to 1.3, and the separator argument reaches the reference text
    // too.
    b.I32(b.kLimitImp, 125);
    EXPECT_EQ(Text(b, 2, 1), "0 - 1.3Ω");
    EXPECT_EQ(DescribeResultCell(b.r, 2, 1, ",").text, "0 - 1,3Ω");
}

// Rows 5 and 8 share one mapping from code to text and icon, with code 1 giving no icon. Row 5's
// reference follows kLimitShield, where 0 to 2 pick fixed words and 3 or -1 leave it blank. Row 8
// never has a reference.
TEST(ResultGrid, ShieldAndMosRows) {
    struct Case {
        int code;
        int32_t limit;
        const char* text;
        const char* reference;
        CellIcon icon;
        bool grey;
    };
    const Case cases[] = {
        {0, 0, "OK", "无", CellIcon::Tick, false},       {1, 1, "免测", "有", CellIcon::None, true},
        {3, 2, "开路", "连GND", CellIcon::Cross, false}, {4, 3, "短路", "", CellIcon::Cross, false},
        {12, -1, "", "", CellIcon::Cross, false},
    };
    for (const Case& c : cases) {
        RecordBuilder b = WithResult();
        b.U8(b.kShieldCode, c.code).I32(b.kLimitShield, c.limit).U8(b.kMosCode, c.code);
        EXPECT_EQ(Text(b, 1, 5), c.text);
        EXPECT_EQ(Text(b, 2, 5), c.reference);
        EXPECT_EQ(Icon(b, 5), c.icon);
        EXPECT_EQ(DescribeResultCell(b.r, 1, 5).background, c.grey ? kGreyFill : kWhite);
        EXPECT_EQ(Text(b, 1, 8), c.text);
        EXPECT_EQ(Text(b, 2, 8), "");
        EXPECT_EQ(Icon(b, 8), c.icon);
    }
}

// Row 6 puts a prefix from kChipVariant (A: for 1, B: for 2, none otherwise) before the iOS text
// for kChipIos 1 or 2; any other kChipIos value gives "未知". Codes 13 and 14 replace the text, and
// code 11 blanks it. Code 1 exempts the row and clears the reference, and kLimitChipVersion 1
// narrows the reference list.
TEST(ResultGrid, ChipProtocolRow) {
    struct Case {
        int code, ios, variant, version;
        const char* text;
        const char* reference;
        CellIcon icon;
    };
    const Case cases[] = {
        {0, 1, 1, 0, "A:iOS6", "iOS6,7,8,9", CellIcon::Tick},
        {0, 1, 2, 1, "B:iOS6", "iOS7,8,9", CellIcon::Tick},
        {0, 1, 0, 2, "iOS6", "iOS6,7,8,9", CellIcon::Tick},
        {0, 2, 3, 0, "iOS9", "iOS6,7,8,9", CellIcon::Tick},
        {15, 2, 1, 1, "A:iOS9", "iOS7,8,9", CellIcon::Cross},
        {15, 2, 2, 0, "B:iOS9", "iOS6,7,8,9", CellIcon::Cross},
        {0, 3, 1, 0, "未知", "iOS6,7,8,9", CellIcon::Tick},
        {15, 0, 2, 0, "未知", "iOS6,7,8,9", CellIcon::Cross},
        {13, 1, 1, 0, "无响应", "iOS6,7,8,9", CellIcon::Cross},
        {14, 1, 1, 0, "数据错误", "iOS6,7,8,9", CellIcon::Cross},
        {1, 1, 1, 1, "免测", "", CellIcon::None},
        {11, 1, 1, 0, "", "iOS6,7,8,9", CellIcon::Cross},
    };
    for (const Case& c : cases) {
        RecordBuilder b = WithResult();
        b.U8(b.kChipProtocolCode, c.code)
            .I32(b.kChipIos, c.ios)
            .U8(b.kChipVariant, c.variant)
            .I32(b.kLimitChipVersion, c.version);
        EXPECT_EQ(Text(b, 1, 6), c.text) << c.code << "/" << c.ios;
        EXPECT_EQ(Text(b, 2, 6), c.reference) << c.code;
        EXPECT_EQ(Icon(b, 6), c.icon) << c.code;
    }
}

// Row 7 maps kChipProgram and kLimitChipCode values 0 to 2 to fixed words; other values show "未知"
// as the value and nothing as the reference. Codes 1 and 2 override the program value, but only
// code 1 clears the reference.
TEST(ResultGrid, ChipProgramRow) {
    struct Case {
        int code;
        int32_t program, limit;
        const char* text;
        const char* reference;
        CellIcon icon;
    };
    const Case cases[] = {
        {0, 0, 0, "未知", "任意", CellIcon::Tick},  {0, 1, 1, "已写", "已写", CellIcon::Tick},
        {3, 2, 2, "未写", "未写", CellIcon::Cross}, {1, 1, 1, "免测", "", CellIcon::None},
        {2, 1, 1, "未测", "已写", CellIcon::Cross}, {0, 7, 9, "未知", "", CellIcon::Tick},
        {0, -1, -1, "未知", "", CellIcon::Tick},
    };
    for (const Case& c : cases) {
        RecordBuilder b = WithResult();
        b.U8(b.kChipProgramCode, c.code)
            .I32(b.kChipProgram, c.program)
            .I32(b.kLimitChipCode, c.limit);
        EXPECT_EQ(Text(b, 1, 7), c.text) << c.code << "/" << c.program;
        EXPECT_EQ(Text(b, 2, 7), c.reference) << c.code << "/" << c.limit;
        EXPECT_EQ(Icon(b, 7), c.icon) << c.code;
    }
}

// Row 9 prints millivolts as volts with two decimals, but any value below 2000 mV shows "<2.0".
// The reference is the limit at one decimal up to 5.0V. Example: 4987 mV gives 4.99V, 2005 gives
// 2.01V, and a limit of 1950 gives 2.0.
TEST(ResultGrid, StandbyRow) {
    struct Case {
        int code;
        int32_t mv, limit;
        const char* text;
        const char* reference;
        CellIcon icon;
    };
    const Case cases[] = {
        {0, 1999, 2000, "<2.0", "2.0 - 5.0V", CellIcon::Tick},
        {0, 2000, 2000, "2.00V", "2.0 - 5.0V", CellIcon::Tick},
        {3, 4987, 2500, "4.99V", "2.5 - 5.0V", CellIcon::Cross},
        {0, -50, 0, "<2.0", "0.0 - 5.0V", CellIcon::Tick},
        {1, 4000, 2000, "免测", "", CellIcon::None},
        {2, 2005, 1950, "2.01V", "2.0 - 5.0V", CellIcon::Cross},
    };
    for (const Case& c : cases) {
        RecordBuilder b = WithResult();
        b.U8(b.kStandbyCode, c.code).I32(b.kStandbyMv, c.mv).I32(b.kLimitStandby, c.limit);
        EXPECT_EQ(Text(b, 1, 9), c.text) << c.mv;
        EXPECT_EQ(Text(b, 2, 9), c.reference) << c.limit;
        EXPECT_EQ(Icon(b, 9), c.icon);
    }
}

// The ten bytes of kData76 appear as upper-case hex, each followed by a space, only while
// kData76Tag is 0x77.
TEST(ResultGrid, Data76Row) {
    RecordBuilder b = WithResult();
    b.U8(b.kData76Tag, 0x77)
        .Text(b.kData76, std::string("\x00\x01\x0A\xAB\xFF\x10\x20\x30\x40\x5F", 10));
    EXPECT_EQ(Text(b, 1, 10), "00 01 0A AB FF 10 20 30 40 5F ");
    EXPECT_EQ(Text(b, 2, 10), "");
    EXPECT_EQ(Icon(b, 10), CellIcon::None);
    EXPECT_EQ(DescribeResultCell(b.r, 1, 10).background, kWhite);
    b.U8(b.kData76Tag, 0x76);
    EXPECT_EQ(Text(b, 1, 10), "未知");
    // An ordinary cable has no chip: the row is exempt and greyed like the other exempt rows.
    b.U8(b.kData76Tag, 0x77).U8(b.kCableType, 1);
    EXPECT_EQ(Text(b, 1, 10), "免测");
    for (int col = 1; col <= 3; ++col) {
        EXPECT_EQ(DescribeResultCell(b.r, col, 10).background, kGreyFill);
        EXPECT_EQ(DescribeResultCell(b.r, col, 10).textColour, kGreyText);
    }
}

// Rows 11 and 12 show their text only when their own tag byte is set: 0x79 for the MSN, 0x7B for
// the ASN. An empty text shows "空白", and a 23-byte field with no zero shows all 23 bytes. Text
// from the record is passed on unchanged with textIsGbk set. Limits 0 to 2 pick the reference
// words, and other limits leave it blank.
TEST(ResultGrid, MsnAndAsnRows) {
    struct Case {
        int code, tag;
        std::string text;
        int32_t limit;
        const char* shown;
        bool gbk;
        const char* reference;
        CellIcon icon;
        bool grey;
    };
    const std::string full23(23, 'Q');
    const Case cases[] = {
        {0, 1, "MSN1", 0, "未知", false, "任意", CellIcon::Tick, false},  // tag absent
        {0, 2, "", 1, "空白", false, "已写", CellIcon::Tick, false},      // tag present, empty text
        {0, 2, "C02XK0", 2, "C02XK0", true, "未写", CellIcon::Tick, false},
        {0, 2, full23, 0, nullptr, true, "任意", CellIcon::Tick, false},  // 23 bytes, no zero
        {0, 2, "\xb2\xe2\xca\xd4", 0, "\xb2\xe2\xca\xd4", true, "任意", CellIcon::Tick, false},
        {1, 2, "C02XK0", 1, "免测", false, "", CellIcon::None, true},
        {2, 2, "C02XK0", 1, "未测", false, "已写", CellIcon::Cross, false},
        {13, 0, "", 5, "未知", false, "", CellIcon::Cross, false},
        {14, 2, "X", 0, "X", true, "任意", CellIcon::Cross, false},
    };
    for (const Case& c : cases) {
        RecordBuilder b = WithResult();
        // tag 1: absent (0), tag 2: present
        b.U8(b.kMsnCode, c.code)
            .U8(b.kMsnTag, c.tag == 2 ? 0x79 : 0)
            .Text(b.kMsnText, c.text)
            .I32(b.kLimitMsn, c.limit);
        b.U8(b.kAsnCode, c.code)
            .U8(b.kAsnTag, c.tag == 2 ? 0x7B : 0)
            .Text(b.kAsnText, c.text)
            .I32(b.kLimitAsn, c.limit);
        // A null shown entry marks the 23-byte case, whose expected text is the whole field.
        const std::string expected = c.shown ? c.shown : full23;
        for (int row : {11, 12}) {
            const ResultCell value = DescribeResultCell(b.r, 1, row);
            EXPECT_EQ(value.text, expected) << row << " code " << c.code;
            EXPECT_EQ(value.textIsGbk, c.gbk);
            EXPECT_EQ(value.background, c.grey ? kGreyFill : kWhite);
            EXPECT_EQ(Text(b, 2, row), c.reference) << row << " code " << c.code;
            EXPECT_EQ(Icon(b, row), c.icon);
        }
    }
    // The other row's tag does not count: 0x7B in the MSN tag is not a present MSN.
    RecordBuilder b = WithResult();
    // Each tag value is written into the other row's tag byte, so neither row finds its own tag.
    b.U8(b.kMsnTag, 0x7B).Text(b.kMsnText, "A").U8(b.kAsnTag, 0x79).Text(b.kAsnText, "B");
    EXPECT_EQ(Text(b, 1, 11), "未知");
    EXPECT_EQ(Text(b, 1, 12), "未知");
}

// Exempting one item greys all three data columns of its row and nothing else. The offsets list
// each row's code byte in row order, 1 to 9.
TEST(ResultGrid, ExemptionGreysRowsOneToNineWhateverTheColumn) {
    const int codeOffsets[] = {RecordBuilder::kVbusCode,        RecordBuilder::kGndCode,
                               RecordBuilder::kDpCode,          RecordBuilder::kDmCode,
                               RecordBuilder::kShieldCode,      RecordBuilder::kChipProtocolCode,
                               RecordBuilder::kChipProgramCode, RecordBuilder::kMosCode,
                               RecordBuilder::kStandbyCode};
    for (int row = 1; row <= 9; ++row) {
        RecordBuilder b = WithResult();
        b.U8(codeOffsets[row - 1], 1);
        for (int r = 1; r <= 12; ++r)
            for (int col = 1; col <= 3; ++col) {
                const ResultCell cell = DescribeResultCell(b.r, col, r);
                EXPECT_EQ(cell.background, r == row ? kGreyFill : kWhite) << row << "/" << r;
                EXPECT_EQ(cell.textColour, r == row ? kGreyText : kBlack);
            }
    }
}

// Any column outside 0 to 3 or row outside 0 to 12 yields an empty, unfilled cell without an icon.
TEST(ResultGrid, CellsOutsideTheGridAreEmpty) {
    const RecordBuilder b = WithResult();
    for (auto [col, row] : {std::pair{-1, 1}, {4, 1}, {1, 13}, {0, -1}, {2, 100}}) {
        const ResultCell cell = DescribeResultCell(b.r, col, row);
        EXPECT_EQ(cell.text, "");
        EXPECT_FALSE(cell.filled);
        EXPECT_EQ(cell.icon, CellIcon::None);
    }
}

// At 592 by 455 the font is 16 points, rows are 33 high and the columns are 120, 212, 168 and 58;
// doubling the size doubles the font and the columns. The smaller ratio decides the font: 296 wide
// halves it to 8, and 200 high gives 7. A zero size gives all zeros.
TEST(ResultGrid, ScalesFontRowsAndColumnsWithItsSize) {
    struct Case {
        int w, h, points, rowHeight, c0, c1, c2, c3;
    };
    const Case cases[] = {
        {592, 455, 16, 33, 120, 212, 168, 58},
        {1184, 910, 32, 67, 240, 424, 336, 116},
        {296, 455, 8, 33, 60, 106, 84, 29},    // the width decides
        {592, 200, 7, 14, 120, 212, 168, 58},  // the height decides
        {0, 0, 0, 0, 0, 0, 0, 0},
        {593, 456, 16, 33, 120, 212, 168, 58},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResultGridFontPoints(c.w, c.h), c.points) << c.w << "x" << c.h;
        EXPECT_EQ(ResultGridRowHeight(c.h), c.rowHeight) << c.h;
        EXPECT_EQ(ResultGridColumnWidth(0, c.w), c.c0);
        EXPECT_EQ(ResultGridColumnWidth(1, c.w), c.c1);
        EXPECT_EQ(ResultGridColumnWidth(2, c.w), c.c2);
        EXPECT_EQ(ResultGridColumnWidth(3, c.w), c.c3);
    }
    // The shown values fit top + (rowHeight - 16) / 2 in integer arithmetic: (33 - 16) / 2 = 8
    // gives 108.
    EXPECT_EQ(VerdictIconTop(100, 33), 108);
    EXPECT_EQ(VerdictIconTop(100, 16), 100);
    EXPECT_EQ(VerdictIconTop(100, 11), 98);  // truncated toward zero: -5 / 2 = -2
}

TEST(ResultGrid, EveryCodeValueOnEveryItemGivesADefinedCell) {
    // Verdicts follow the codes alone: a tick exactly for 0, no icon only for an exempt item of
    // rows 5-9, 11, 12 and for row 10; everything else a cross.
    const int rowOfCode[11] = {3, 4, 1, 2, 5, 6, 7, 11, 12, 8, 9};  // codes at bytes 48..58
    std::mt19937 random(350);
    for (int item = 0; item < 11; ++item)
        for (int value = 0; value < 256; ++value) {
            RecordBuilder b = WithResult();
            // Noise fills bytes 4 to 171. The has-result byte is then set again and every code
            // zeroed, so only the code under test differs from zero.
            for (int i = 4; i < 172; ++i) b.U8(i, static_cast<int>(random() & 0xFF));
            b.U8(b.kHasResult, 1);
            for (int code = 48; code <= 58; ++code) b.U8(code, 0);
            b.U8(48 + item, value);
            const int row = rowOfCode[item];
            const int8_t code = static_cast<int8_t>(value);
            // Rows 1 to 4 have no icon-free exemption, so code 1 there still expects a cross.
            const CellIcon expected = code == 0               ? CellIcon::Tick
                                      : code == 1 && row >= 5 ? CellIcon::None
                                                              : CellIcon::Cross;
            ASSERT_EQ(Icon(b, row), expected) << "row " << row << " code " << int(code);
            // Every cell is then rendered with a comma separator only to run it over the noisy
            // record; the results are not checked.
            for (int r = 0; r < 13; ++r)
                for (int col = 0; col < 4; ++col) (void)DescribeResultCell(b.r, col, r, ",");
        }
}
