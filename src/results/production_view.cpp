/*
 * Paints the production page from a test record held by its owner, through the label, grid and
 * display controls handed in at construction. The view installs itself as the grid's resize filter
 * and as its cell painter, so resizing refits the grid and each repaint reads the shared record
 * through DrawCell. The owner changes that record and then calls one of the Show methods, which
 * update the verdict label, cable type, grid and data window to match. Output voltage and
 * no-instrument state go only to the seven-segment display.
 */
#include "results/production_view.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

#include "platform/draw_grid.h"
#include "platform/seven_segment.h"
#include "results/data_window.h"
#include "results/instrument_messages.h"
#include "results/result_grid.h"
#include "results/ui_text.h"
#include "results/verdict_icons.h"
#include "shell/ui_fonts.h"

namespace rx350::results {

namespace {

QColor Rgb(uint32_t rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void SetTextColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Header and names take the skin's button face, unless that is too dark for their black text.
QColor FixedCellColour(const QPalette& palette) {
    const QColor face = palette.color(QPalette::Button);
    return face.lightness() >= 160 ? face : QColor(0xF0, 0xF0, 0xF0);
}

}  // namespace

ProductionView::ProductionView(const ProductionControls& controls, const TTestResult& shown,
                               QObject* parent)
    : QObject(parent), controls_(controls), shown_(shown) {
    // The grid is rescaled whenever its own size changes, also while its page is hidden and
    // the window's resize could not see the new size yet.
    controls_.grid->installEventFilter(this);
    // The lambda captures this, so each cell the grid paints is described from this view's shown_.
    controls_.grid->SetDrawCell([this](QPainter& painter, int col, int row, const QRect& rect) {
        DrawCell(painter, col, row, rect);
    });
}

bool ProductionView::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the watched grid trigger a refit; returning false lets the grid still
    // process the event.
    if (watched == controls_.grid && event->type() == QEvent::Resize) FitGrid();
    return false;
}

void ProductionView::ShowResult() {
    // Reads shown_ as it is at the call, so the owner must replace the record before calling.
    controls_.cableType->setText(QString::fromUtf8(CableTypeCaption(shown_)));
    SetTextColour(controls_.verdict, Rgb(VerdictColour(shown_)));
    controls_.verdict->setText(QString::fromUtf8(VerdictCaption(shown_)));
    controls_.grid->repaint();
    if (fmData != nullptr) {
        QPlainTextEdit* memo = fmData->memoData;
        // The data window, when it exists, is cleared and refilled, so it matches the record just
        // shown.
        memo->clear();
        for (const std::string& line : DataWindowLines(shown_, DecimalSeparator()))
            MemoAddLine(memo, FromUtf8(line));
    }
}

void ProductionView::ShowTesting() {
    // shown_ is not touched here; the repaint shows whatever the owner left in it, normally the
    // emptied record.
    controls_.grid->repaint();
    controls_.verdict->setText(QStringLiteral("测试中"));
    SetTextColour(controls_.verdict, QColor(0x00, 0xFF, 0x00));
}

void ProductionView::ShowNoVerdict() {
    // Only "测试中" goes: a verdict shown before stays, as nothing replaced it.
    if (controls_.verdict->text() == QStringLiteral("测试中")) controls_.verdict->clear();
}

void ProductionView::ShowOutputVoltage(int32_t millivolts) {
    // Millivolts to volts, e.g. 5000 shows as 5.000; the display is lit.
    controls_.outputVoltage->SetValue(millivolts * 0.001);
    controls_.outputVoltage->SetPowerOff(false);
}

void ProductionView::ShowNoInstrument() {
    controls_.outputVoltage->SetValue(0);
    controls_.outputVoltage->SetPowerOff(false);
}

void ProductionView::DrawCell(QPainter& painter, int col, int row, const QRect& rect) const {
    // Cell content comes from the shared record, while font size follows the grid's size and is
    // clamped to at least 1 point.
    const ResultCell cell = DescribeResultCell(shown_, col, row, DecimalSeparator());
    QFont font = ui::SongTiFont(12);
    font.setPointSize(
        qMax(1, ResultGridFontPoints(controls_.grid->width(), controls_.grid->height())));
    font.setBold(cell.bold);
    painter.setFont(font);

    // The header fill goes first, so a cell's own background can cover it.
    if (row == 0 || col == 0) painter.fillRect(rect, FixedCellColour(controls_.grid->palette()));
    if (cell.filled) painter.fillRect(rect, Rgb(cell.background));
    if (!cell.text.empty()) {
        const QRect textRect = rect.adjusted(kCellTextIndent, 0, 0, 0);
        const QString text = cell.textIsGbk ? DecodeGbk(cell.text) : FromUtf8(cell.text);
        painter.save();
        // Clipping keeps long text inside its cell, and save and restore stop that clip and pen
        // from carrying over to later cells.
        painter.setClipRect(textRect, Qt::IntersectClip);
        painter.setPen(Rgb(cell.textColour));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter.restore();
    }
    if (cell.icon != CellIcon::None)
        DrawVerdictIcon(painter, QPoint(rect.left(), VerdictIconTop(rect.top(), rect.height())),
                        cell.icon);
}

void ProductionView::FitGrid() {
    const int width = controls_.grid->width();
    const int height = controls_.grid->height();
    // Row height and each of the kGridColumns widths are derived from the grid's present size.
    controls_.grid->SetDefaultRowHeight(ResultGridRowHeight(height));
    for (int col = 0; col < kGridColumns; ++col)
        controls_.grid->SetColumnWidth(col, ResultGridColumnWidth(col, width));
}

}  // namespace rx350::results
