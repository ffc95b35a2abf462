// What each cell of the result grid shows, as a function of the record: the grid window only
// paints what these functions describe.
#pragma once

#include <cstdint>
#include <string>

#include "core/results/test_result.h"

namespace rx350::results {

constexpr int kGridColumns = 4;
constexpr int kGridRows = 13;  // the header row and 12 test items
constexpr int kGridDesignWidth = 592;
constexpr int kGridDesignHeight = 455;
constexpr int kVerdictIconSize = 16;
constexpr int kCellTextIndent = 3;

enum class CellIcon { None, Tick, Cross };

struct ResultCell {
    // UTF-8, or the chip's own 8-bit text when `textIsGbk` (the window decodes it).
    std::string text;
    bool textIsGbk = false;
    bool bold = true;
    // false: the cell keeps the grid's own background (header, names, no result yet).
    bool filled = false;
    uint32_t background = 0xFFFFFF;  // 0xRRGGBB
    uint32_t textColour = 0x000000;
    CellIcon icon = CellIcon::None;
};

// The cell (col, row) for `record`. `decimalSeparator` is the locale's, in UTF-8. Cells outside
// the 4 × 13 grid are empty.
ResultCell DescribeResultCell(const TTestResult& record, int col, int row,
                              const std::string& decimalSeparator = ".");

// True when item `row` (1..12) of `record` failed: a result that is neither OK nor exempt.
bool ResultRowFailed(const TTestResult& record, int row);

// The grid's font size in points for its current size in pixels.
int ResultGridFontPoints(int width, int height);
// Row height and column widths after a resize to `height` / `width` pixels.
int ResultGridRowHeight(int height);
int ResultGridColumnWidth(int col, int width);
// Top edge of the verdict icon in a cell of the given top and height.
int VerdictIconTop(int cellTop, int cellHeight);

}  // namespace rx350::results
