/*
 * Checks how many terminal columns TerminalColumns gives UTF-8 texts, and that PadToColumns pads
 * with spaces but never cuts.
 */
#include "core/base/text_columns.h"

#include <gtest/gtest.h>

using rx350::core::PadToColumns;
using rx350::core::TerminalColumns;

TEST(TextColumns, ChineseTakesTwoColumnsLatinAndSignsOne) {
    struct Case {
        const char* text;
        int columns;
    };
    const Case cases[] = {
        {"", 0},          {"Vcc", 3}, {"测试项目", 8},  {"0.23Ω", 5},    {"78(MSN)", 7},
        {"与GND短路", 9}, {"０", 2},  {"e\xCC\x81", 1}, {"\xFF\xFE", 2}, {"\xE6\xB5", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(TerminalColumns(c.text), c.columns) << c.text;
}

TEST(TextColumns, PaddingFillsToTheColumnAndNeverCuts) {
    // 判定 fills 4 columns, so 2 spaces bring it to 6.
    EXPECT_EQ(PadToColumns("判定", 6), "判定  ");
    EXPECT_EQ(PadToColumns("OK", 2), "OK");
    // 芯片协议 fills 8 columns, past 4, so it comes back unchanged.
    EXPECT_EQ(PadToColumns("芯片协议", 4), "芯片协议");
}
