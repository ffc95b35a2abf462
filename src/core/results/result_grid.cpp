/*
 * Describes each cell of the result grid for one test record. Row 0 holds the headers and column 0
 * the item names. Each item row then carries its measured value, its reference range and a
 * tick-or-cross verdict. Rows that RowIsExempt picks get grey text on a grey fill. ResultRowFailed
 * reuses the same exempt and verdict rules, so the failure count matches the icons. The sizing
 * helpers scale the grid's design font, row height and column widths to the widget's size.
 */
#include "core/results/result_grid.h"

#include <algorithm>

#include "core/base/hex_text.h"
#include "core/base/number_format.h"
#include "core/base/translatable.h"

namespace rx350::results {
namespace {

// QT_TRANSLATE_NOOP only marks these captions for translation and leaves the text as written.
constexpr const char* kHeaders[kGridColumns] = {QT_TRANSLATE_NOOP("ProductionView", "测试项目"),
                                                QT_TRANSLATE_NOOP("ProductionView", "测试结果"),
                                                QT_TRANSLATE_NOOP("ProductionView", "参考值"),
                                                QT_TRANSLATE_NOOP("ProductionView", "判定")};
// Entry 0 is empty because row 0 is the header row, and cell (0,0) is filled from kHeaders
// instead.
constexpr const char* kItemNames[kGridRows] = {"",
                                               "Vcc",
                                               "Gnd",
                                               "D+",
                                               "D-",
                                               QT_TRANSLATE_NOOP("ProductionView", "屏蔽线"),
                                               QT_TRANSLATE_NOOP("ProductionView", "芯片协议"),
                                               QT_TRANSLATE_NOOP("ProductionView", "芯片程序"),
                                               QT_TRANSLATE_NOOP("ProductionView", "MOS管"),
                                               QT_TRANSLATE_NOOP("ProductionView", "待机电压"),
                                               QT_TRANSLATE_NOOP("ProductionView", "76数据"),
                                               "78(MSN)",
                                               "7A(ASN)"};

// These are 0xRRGGBB colours for a data cell's text and fill: grey on grey for exempt rows, black
// on white otherwise.
constexpr uint32_t kExemptText = 0x808080;
constexpr uint32_t kExemptFill = 0xE0E0E0;
constexpr uint32_t kNormalText = 0x000000;
constexpr uint32_t kNormalFill = 0xFFFFFF;

// Item rows count from 1, so a Row value indexes kItemNames directly.
enum Row {
    kVcc = 1,
    kGnd,
    kDp,
    kDm,
    kShield,
    kChipProtocol,
    kChipProgram,
    kMos,
    kStandby,
    kData76,
    kMsn,
    kAsn
};

// The three-item lists of the settings dialog. An index outside a list names nothing.
const char* ShieldListItem(int32_t index) {
    static constexpr const char* kItems[] = {QT_TRANSLATE_NOOP("ProductionView", "无"),
                                             QT_TRANSLATE_NOOP("ProductionView", "有"),
                                             QT_TRANSLATE_NOOP("ProductionView", "连GND")};
    // Index 1 gives "有"; an index of 3 or -1 gives an empty text.
    return index >= 0 && index < 3 ? kItems[index] : "";
}
const char* ProgramListItem(int32_t index) {
    static constexpr const char* kItems[] = {QT_TRANSLATE_NOOP("ProductionView", "任意"),
                                             QT_TRANSLATE_NOOP("ProductionView", "已写"),
                                             QT_TRANSLATE_NOOP("ProductionView", "未写")};
    return index >= 0 && index < 3 ? kItems[index] : "";
}
// The chip's own program state; a state outside the list is as good as undetermined.
const char* ChipProgramItem(int32_t index) {
    static constexpr const char* kItems[] = {QT_TRANSLATE_NOOP("ProductionView", "未知"),
                                             QT_TRANSLATE_NOOP("ProductionView", "已写"),
                                             QT_TRANSLATE_NOOP("ProductionView", "未写")};
    // Unlike the two lists above, an out-of-range state falls back to "未知" rather than an empty
    // text.
    return index >= 0 && index < 3 ? kItems[index] : kItems[0];
}

// The code whose value 1 (exempt) greys rows 1-9. Rows 10-12 turn grey whenever they show
// "免测" for their own reason, so every exempt row looks alike.
bool RowIsExempt(const TTestResult& r, int row) {
    switch (row) {
        case kVcc:
            return r.VbusCode() == RESULT_EXEMPT;
        case kGnd:
            return r.GndCode() == RESULT_EXEMPT;
        case kDp:
            return r.DpCode() == RESULT_EXEMPT;
        case kDm:
            return r.DmCode() == RESULT_EXEMPT;
        case kShield:
            return r.ShieldCode() == RESULT_EXEMPT;
        case kChipProtocol:
            return r.ChipProtocolCode() == RESULT_EXEMPT;
        case kChipProgram:
            return r.ChipProgramCode() == RESULT_EXEMPT;
        case kMos:
            return r.MosCode() == RESULT_EXEMPT;
        case kStandby:
            return r.StandbyCode() == RESULT_EXEMPT;
        case kData76:
            // Row 10 has no code of its own. Cable type 1 exempts it, the same test MeasuredValue
            // uses to show "免测".
            return r.CableType() == 1;
        case kMsn:
            return r.MsnCode() == RESULT_EXEMPT;
        case kAsn:
            return r.AsnCode() == RESULT_EXEMPT;
        default:
            return false;
    }
}

std::string Hundredths1(int32_t v, const std::string& sep) {
    // Used for the limit values in the Reference column.
    return core::FormatScaled(v, 2, 1, sep);
}

std::string PowerLineValue(int8_t code, int32_t res, const std::string& sep) {
    // Only open and not-tested lines show a word. Every other code, failures included, shows the
    // resistance.
    if (code == RESULT_OPEN) return QT_TRANSLATE_NOOP("ProductionView", "开路");
    if (code == RESULT_NOT_TESTED) return QT_TRANSLATE_NOOP("ProductionView", "未测");
    return core::FormatOhm2(res, sep);
}

std::string DataLineValue(int8_t code, int32_t res, const std::string& sep) {
    // Only OK and out-of-range codes show the resistance; any other code shows its name instead.
    if (code != RESULT_OK && code != RESULT_RESISTANCE_OUT_OF_RANGE) return ResultCodeName(code);
    return core::FormatOhm1(res, sep);
}

std::string ChipGeneration(const TTestResult& r) {
    // A ChipIos of 1 or 2 names the generation; any other value gives "未知" with no variant prefix.
    // For example, ChipIos 2 with ChipVariant 1 gives "A:iOS9", and with ChipVariant 0 just
    // "iOS9".
    const char* generation = r.ChipIos() == 1 ? "iOS6" : r.ChipIos() == 2 ? "iOS9" : nullptr;
    if (generation == nullptr) return QT_TRANSLATE_NOOP("ProductionView", "未知");
    const char* prefix = r.ChipVariant() == 1 ? "A:" : r.ChipVariant() == 2 ? "B:" : "";
    return std::string(prefix) + generation;
}

std::string Data76Hex(const TTestResult& r) {
    return core::HexBytes(r.Data76(), kData76Size, core::HexCase::Upper, ' ', true);
}

// Rows 11 and 12: the chip's MSN or ASN answer.
void ChipTextValue(ResultCell& cell, int8_t code, uint8_t tag, uint8_t presentTag,
                   std::string_view text) {
    // Order matters here. Exempt and not-tested are checked before the tag, and a tag other than
    // presentTag shows "未知". Only with a matching tag does an empty text show as "空白".
    if (code == RESULT_EXEMPT)
        cell.text = QT_TRANSLATE_NOOP("ProductionView", "免测");
    else if (code == RESULT_NOT_TESTED)
        cell.text = QT_TRANSLATE_NOOP("ProductionView", "未测");
    else if (tag != presentTag)
        cell.text = QT_TRANSLATE_NOOP("ProductionView", "未知");
    else if (text.empty())
        cell.text = QT_TRANSLATE_NOOP("ProductionView", "空白");
    else {
        cell.text.assign(text);
        // The text is the record's raw bytes. textIsGbk marks them so they are not taken as UTF-8.
        cell.textIsGbk = true;
    }
}

void MeasuredValue(ResultCell& cell, const TTestResult& r, int row, const std::string& sep) {
    switch (row) {
        case kVcc:
            cell.text = PowerLineValue(r.VbusCode(), r.VbusRes(), sep);
            break;
        case kGnd:
            cell.text = PowerLineValue(r.GndCode(), r.GndRes(), sep);
            break;
        case kDp:
            cell.text = DataLineValue(r.DpCode(), r.DpRes(), sep);
            break;
        case kDm:
            cell.text = DataLineValue(r.DmCode(), r.DmRes(), sep);
            break;
        case kShield:
            cell.text = ResultCodeName(r.ShieldCode());
            break;
        case kChipProtocol:
            // OK and wrong-generation both show the generation that was found; other codes show
            // the code's name.
            cell.text =
                r.ChipProtocolCode() == RESULT_OK || r.ChipProtocolCode() == RESULT_WRONG_GENERATION
                    ? ChipGeneration(r)
                    : ResultCodeName(r.ChipProtocolCode());
            break;
        case kChipProgram:
            // The program state is shown only when the item was neither exempt nor skipped.
            cell.text = r.ChipProgramCode() == RESULT_EXEMPT
                            ? QT_TRANSLATE_NOOP("ProductionView", "免测")
                        : r.ChipProgramCode() == RESULT_NOT_TESTED
                            ? QT_TRANSLATE_NOOP("ProductionView", "未测")
                            : ChipProgramItem(r.ChipProgram());
            break;
        case kMos:
            cell.text = ResultCodeName(r.MosCode());
            break;
        case kStandby:
            // Exempt is checked first. Readings below 2000 then show "<2.0" instead of a number:
            // 1999 shows "<2.0", while 2000 goes to FormatVolt2.
            cell.text = r.StandbyCode() == RESULT_EXEMPT
                            ? QT_TRANSLATE_NOOP("ProductionView", "免测")
                        : r.StandbyMv() < 2000 ? "<2.0"
                                               : core::FormatVolt2(r.StandbyMv(), sep);
            break;
        case kData76:
            // Cable type 1 exempts the 76 data, as in RowIsExempt. Otherwise the bytes show in hex
            // only when their tag equals kData76Tag.
            cell.text = r.CableType() == 1 ? QT_TRANSLATE_NOOP("ProductionView", "免测")
                        : r.Data76Tag() == kData76Tag ? Data76Hex(r)
                                                      : QT_TRANSLATE_NOOP("ProductionView", "未知");
            break;
        case kMsn:
            ChipTextValue(cell, r.MsnCode(), r.MsnTag(), kMsnTag, r.MsnText());
            break;
        case kAsn:
            ChipTextValue(cell, r.AsnCode(), r.AsnTag(), kAsnTag, r.AsnText());
            break;
    }
}

std::string Reference(const TTestResult& r, int row, const std::string& sep) {
    switch (row) {
        case kVcc:
        case kGnd:
            // Vcc and Gnd share one upper limit, and their range always starts at 0.
            return "0 - " + Hundredths1(r.LimitImp(), sep) + "Ω";
        case kDp:
        case kDm:
            return Hundredths1(r.LimitDpDmResMin(), sep) + " - " +
                   Hundredths1(r.LimitDpDmResMax(), sep) + "Ω";
        case kShield:
            return ShieldListItem(r.LimitShield());
        case kChipProtocol:
            if (r.ChipProtocolCode() == RESULT_EXEMPT) return {};
            // An exempt chip protocol row shows no reference. LimitChipVersion 1 shows the range
            // without iOS6; any other value shows it with iOS6.
            return r.LimitChipVersion() == 1 ? "iOS7,8,9" : "iOS6,7,8,9";
        case kChipProgram:
            return r.ChipProgramCode() == RESULT_EXEMPT ? "" : ProgramListItem(r.LimitChipCode());
        case kStandby:
            if (r.StandbyCode() == RESULT_EXEMPT) return {};
            // The stored lower limit is shown against a fixed upper bound of 5.0V.
            return core::FormatScaled(r.LimitStandbyVoltage(), 3, 1, sep) + " - 5.0V";
        case kMsn:
            return r.MsnCode() == RESULT_EXEMPT ? "" : ProgramListItem(r.LimitMsn());
        case kAsn:
            return r.AsnCode() == RESULT_EXEMPT ? "" : ProgramListItem(r.LimitAsn());
        default:
            return {};  // MOS and 76 data have no reference
    }
}

CellIcon Verdict(const TTestResult& r, int row) {
    int8_t code = 0;
    // Only the four resistance rows keep an icon when exempt. That icon is then a cross, since
    // only RESULT_OK gives a tick.
    bool exemptHasIcon = false;
    switch (row) {
        case kVcc:
            code = r.VbusCode();
            exemptHasIcon = true;
            break;
        case kGnd:
            code = r.GndCode();
            exemptHasIcon = true;
            break;
        case kDp:
            code = r.DpCode();
            exemptHasIcon = true;
            break;
        case kDm:
            code = r.DmCode();
            exemptHasIcon = true;
            break;
        case kShield:
            code = r.ShieldCode();
            break;
        case kChipProtocol:
            code = r.ChipProtocolCode();
            break;
        case kChipProgram:
            code = r.ChipProgramCode();
            break;
        case kMos:
            code = r.MosCode();
            break;
        case kStandby:
            code = r.StandbyCode();
            break;
        case kMsn:
            code = r.MsnCode();
            break;
        case kAsn:
            code = r.AsnCode();
            break;
        default:
            return CellIcon::None;  // the 76 data are never judged
    }
    // For example, an exempt shield row gets no icon, while an exempt Vcc row gets a cross.
    if (code == RESULT_EXEMPT && !exemptHasIcon) return CellIcon::None;
    return code == RESULT_OK ? CellIcon::Tick : CellIcon::Cross;
}

}  // namespace

ResultCell DescribeResultCell(const TTestResult& record, int col, int row, const std::string& sep) {
    ResultCell cell;
    // Out-of-range coordinates give a default cell.
    if (col < 0 || col >= kGridColumns || row < 0 || row >= kGridRows) return cell;
    // Column 0 and row 0 hold fixed texts and are filled even when the record has no result.
    if (col == 0 && row > 0) {
        cell.text = kItemNames[row];
        return cell;
    }
    if (row == 0) {
        cell.text = kHeaders[col];
        return cell;
    }
    // Without a result, every data cell stays default: no text, fill or icon.
    if (record.HasResult() == 0) return cell;

    // Bold and fill are set explicitly for data cells, whatever the ResultCell defaults are.
    cell.bold = false;
    cell.filled = true;
    // Exemption is decided once per cell and sets the colours of all three data columns, the
    // verdict column included.
    const bool exempt = RowIsExempt(record, row);
    cell.textColour = exempt ? kExemptText : kNormalText;
    cell.background = exempt ? kExemptFill : kNormalFill;
    switch (col) {
        case 1:
            MeasuredValue(cell, record, row, sep);
            break;
        case 2:
            cell.text = Reference(record, row, sep);
            break;
        case 3:
            cell.icon = Verdict(record, row);
            break;
    }
    return cell;
}

bool ResultRowFailed(const TTestResult& record, int row) {
    if (row < 1 || row >= kGridRows || record.HasResult() == 0) return false;
    // An exempt row never counts as failed, not even a resistance row whose exempt verdict shows a
    // cross.
    return !RowIsExempt(record, row) && Verdict(record, row) == CellIcon::Cross;
}

int ResultGridFontPoints(int width, int height) {
    // Scales a 16-point design font from a 592×430 design with rounding, and the smaller ratio
    // wins. For example, 1184×860 gives 32, while 1184×430 gives 16.
    return std::min((width * 16 + 296) / 592, (height * 16 + 215) / 430);
}

int ResultGridRowHeight(int height) {
    // Each row takes 2/27 of the grid height, rounded down: a height of 540 gives 40.
    return (2 * height) / 27;
}

int ResultGridColumnWidth(int col, int width) {
    // These are the design widths of the four columns. Each scales by width/kGridDesignWidth with
    // truncation, so the scaled widths can add up to a little less than the exact share.
    static constexpr int kDesign[kGridColumns] = {120, 212, 168, 58};
    if (col < 0 || col >= kGridColumns) return 0;
    return width * kDesign[col] / kGridDesignWidth;
}

int VerdictIconTop(int cellTop, int cellHeight) {
    // Centres the icon in the cell. When the cell is shorter than kVerdictIconSize, the offset is
    // negative.
    return cellTop + (cellHeight - kVerdictIconSize) / 2;
}

}  // namespace rx350::results
