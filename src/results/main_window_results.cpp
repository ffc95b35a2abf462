// The main window's test page: dispatch of instrument messages, the test button, the result grid.
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

#include "link/instrument_operations.h"
#include "link/protocol.h"
#include "platform/draw_grid.h"
#include "platform/notices.h"
#include "platform/seven_segment.h"
#include "protocol/protocol_page.h"
#include "results/data_window.h"
#include "results/instrument_messages.h"
#include "results/result_grid.h"
#include "results/ui_text.h"
#include "results/verdict_icons.h"
#include "shell/main_window.h"
#include "shell/ui_fonts.h"

namespace rx350 {
namespace {

// AppendEngineeringLog trims the memo to this many lines before adding one, e.g. 620 lines lose
// the first 120 and end at 501.
constexpr int kEngineeringLogKeptLines = 500;

// Unpacks 0xRRGGBB into a colour and ignores the top byte, e.g. 0x00FF00 gives (0, 255, 0).
QColor Rgb(uint32_t rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// Works on a copy of the label's palette and changes only WindowText, so the label's other colour
// roles stay as they were.
void SetTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Header and names take the skin's button face, unless that is too dark for their black text.
QColor FixedCellColour(const QPalette& palette) {
    const QColor face = palette.color(QPalette::Button);
    // Lightness runs from 0 to 255, so a face with lightness 120 is replaced by the fixed light
    // grey, while one at 200 is kept.
    return face.lightness() >= 160 ? face : QColor(0xF0, 0xF0, 0xF0);
}

// The grid is rescaled whenever its own size changes, also when that happens while its page is
// hidden and the window's resize could not see the new size yet.
class GridResizeWatcher final : public QObject {
public:
    // Parented to the grid, so it is destroyed with it; the object name lets FormResize find it
    // and install only one.
    GridResizeWatcher(TfmMain* window, QObject* grid) : QObject(grid), window_(window) {
        setObjectName("gridResizeWatcher");
        grid->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // Returns false, so the grid still handles its own resize after the window has refitted
        // it.
        if (event->type() == QEvent::Resize) window_->FormResize();
        return false;
    }

private:
    TfmMain* window_;
};

}  // namespace

void TfmMain::DispatchInstrumentMessage(uint32_t type, const uint8_t* payload, uint32_t length) {
    // Unknown message types fall through to the default case and are ignored.
    switch (type) {
        case link::MSG_TEXT:
            results::MemoAddLine(memoEngneer,
                                 results::DecodeGbk(results::TextMessageBytes(payload, length)));
            break;
        case link::MSG_TEST_RESULT: {
            const link::Outcome<results::TTestResult> record =
                link::TakeResultRecord(payload, length);
            // An unreadable record leaves CurrentResult and the labels untouched and only shows
            // the firmware notice.
            if (!record) {
                ShowNotice(QStringLiteral("必须更新固件才能正常工作！"));
                return;
            }
            // The record is stored before the repaint, because every grid cell is drawn from
            // CurrentResult.
            CurrentResult = *record;
            lbCableType->setText(QString::fromUtf8(results::CableTypeCaption(CurrentResult)));
            SetTextColour(lbResult, Rgb(results::VerdictColour(CurrentResult)));
            lbResult->setText(QString::fromUtf8(results::VerdictCaption(CurrentResult)));
            dgResult->repaint();
            if (results::fmData != nullptr) {
                QPlainTextEdit* memo = results::fmData->memoData;
                // Cleared first, so the data window holds only the newest record's lines and not a
                // growing list.
                memo->clear();
                for (const std::string& line :
                     results::DataWindowLines(CurrentResult, results::DecimalSeparator()))
                    results::MemoAddLine(memo, results::FromUtf8(line));
            }
            break;
        }
        case link::MSG_PROTOCOL_BYTES:
            protocol::ShowConsoleAnswer(*this, payload, length);
            break;
        case link::MSG_OUTPUT_VOLTAGE:
            // Millivolts become volts, e.g. 12345 shows as 12.345; SetPowerOff(false) lights the
            // display.
            ssaOutputVoltage->SetValue(results::OutputVoltageMv(payload, length) * 0.001);
            ssaOutputVoltage->SetPowerOff(false);
            break;
        case link::MSG_DIAGNOSTICS:
            // Diagnostics replace the whole engineering memo, whereas raw bytes are appended
            // through the bounded log.
            memoEngneer->clear();
            for (const std::string& line :
                 results::DiagnosticsLines(payload, length, results::DecimalSeparator()))
                results::MemoAddLine(memoEngneer, results::FromUtf8(line));
            break;
        case link::MSG_CALIBRATION:
            protocol::ShowCalibrationAnswer(*this, payload, length);
            break;
        case link::MSG_TEST_STARTED:
            // Emptying the record makes the repaint show a grid with no values while the verdict
            // label reads the green testing text.
            CurrentResult = results::TTestResult{};
            dgResult->repaint();
            lbResult->setText(QStringLiteral("测试中"));
            SetTextColour(lbResult, QColor(0x00, 0xFF, 0x00));
            break;
        case link::MSG_RAW_BYTES:
            AppendEngineeringLog(results::FromUtf8(results::RawBytesLine(payload, length)));
            break;
        default:
            break;
    }
}

void TfmMain::btnTestClick() {
    // Without a reader thread nothing is sent and the operator sees the not-connected notice.
    if (!HasReaderThread()) {
        ShowNotice(QStringLiteral("仪器未连接!"));
        return;
    }
    link::StartTest(*link_);
}

void TfmMain::btnDataClick() {
    // Does nothing while the data window has not been created.
    if (results::fmData != nullptr) results::fmData->show();
}

void TfmMain::AppendEngineeringLog(const QString& line) {
    results::MemoDeleteFirstLines(memoEngneer,
                                  results::MemoLineCount(memoEngneer) - kEngineeringLogKeptLines);
    results::MemoAddLine(memoEngneer, line);
}

void TfmMain::dgResultDrawCell(QPainter& painter, int col, int row, const QRect& rect) {
    // The cell's text, colours, boldness and icon all come from CurrentResult; the painter only
    // applies them.
    const results::ResultCell cell =
        results::DescribeResultCell(CurrentResult, col, row, results::DecimalSeparator());
    QFont font = ui::SongTiFont(12);
    // The size rule may give zero or less for a tiny grid, and the clamp keeps the point size at
    // least 1.
    font.setPointSize(
        qMax(1, results::ResultGridFontPoints(dgResult->width(), dgResult->height())));
    font.setBold(cell.bold);
    painter.setFont(font);

    // The header fill comes first, so a cell that has its own background paints over it.
    if (row == 0 || col == 0) painter.fillRect(rect, FixedCellColour(dgResult->palette()));
    if (cell.filled) painter.fillRect(rect, Rgb(cell.background));
    if (!cell.text.empty()) {
        // The text is inset on the left and clipped to its cell; save and restore keep that clip
        // and pen from reaching the next cell.
        const QRect textRect = rect.adjusted(results::kCellTextIndent, 0, 0, 0);
        const QString text =
            cell.textIsGbk ? results::DecodeGbk(cell.text) : results::FromUtf8(cell.text);
        painter.save();
        painter.setClipRect(textRect, Qt::IntersectClip);
        painter.setPen(Rgb(cell.textColour));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter.restore();
    }
    // The icon is drawn last, at the cell's left edge, so it sits above any fill and text.
    if (cell.icon != results::CellIcon::None)
        results::DrawVerdictIcon(
            painter, QPoint(rect.left(), results::VerdictIconTop(rect.top(), rect.height())),
            cell.icon);
}

void TfmMain::FormResize() {
    // Resize events can arrive before the grid exists, so the call then does nothing.
    if (dgResult == nullptr) return;
    // Looks only among the grid's direct children, so each grid gets a single watcher.
    if (dgResult->findChild<QObject*>("gridResizeWatcher", Qt::FindDirectChildrenOnly) == nullptr)
        new GridResizeWatcher(this, dgResult);
    const int width = dgResult->width();
    const int height = dgResult->height();
    // Row height and every column width follow the grid's current pixel size.
    dgResult->SetDefaultRowHeight(results::ResultGridRowHeight(height));
    for (int col = 0; col < results::kGridColumns; ++col)
        dgResult->SetColumnWidth(col, results::ResultGridColumnWidth(col, width));
}

}  // namespace rx350
