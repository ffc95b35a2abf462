#include "ui/pages/production_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolTip>

#include "core/base/contrast.h"
#include "core/results/instrument_messages.h"
#include "core/results/result_grid.h"
#include "ui/pages/data_window.h"
#include "ui/preferences/ui_fonts.h"
#include "ui/widgets/draw_grid.h"
#include "ui/widgets/instrument_text.h"
#include "ui/widgets/memo_lines.h"
#include "ui/widgets/seven_segment.h"
#include "ui/widgets/skins.h"
#include "ui/widgets/text_colours.h"
#include "ui/widgets/verdict_icons.h"

namespace rx350::results {

namespace {

QColor Rgb(uint32_t rgb) {
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void SetTextColour(QLabel* label, const QColor& colour) {
    platform::SetTextColour(label, colour);
}

// The smallest size the 76 data may shrink to before they are cut (the tooltip still has them).
constexpr int kSmallestCellPixels = 8;

// The words of a state (等待测试, 测试中, 测试中断) in the verdict's place: four characters fit its
// width at this size, where OK and NG take the verdict's own.
constexpr int kStatePixels = 30;
// Neither OK's green nor NG's red: a state that says nothing of the cable.
const QColor kNeutralColour(0xD8, 0xD8, 0xD8);
// A test that ended without a verdict: the cable must be tested again.
const QColor kInterruptedColour(0xFF, 0xB0, 0x00);

// The texts of this page are looked up under one context; the ones of the pure result rules
// (cell values, cable type) are marked there with the same one.
QString Translated(const char* text) {
    return QCoreApplication::translate("ProductionView", text);
}

uint32_t RgbOf(const QColor& colour) {
    return colour.rgb() & 0xFFFFFF;
}

}  // namespace

ProductionView::ProductionView(const ProductionControls& controls, const TTestResult& shown,
                               QObject* parent)
    : QObject(parent), controls_(controls), shown_(shown) {
    // The records window's copy of the grid has no verdict of its own.
    if (controls_.verdict) {
        verdictPixels_ = QFontInfo(controls_.verdict->font()).pixelSize();
        controls_.verdict->installEventFilter(this);
    }
    // The grid is rescaled whenever its own size changes, also while its page is hidden and
    // the window's resize could not see the new size yet.
    controls_.grid->installEventFilter(this);
    controls_.grid->SetDrawCell([this](QPainter& painter, int col, int row, const QRect& rect) {
        DrawCell(painter, col, row, rect);
    });
}

bool ProductionView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == controls_.verdict && controls_.verdict) {
        if (event->type() == QEvent::Resize && big_) FitVerdictFont();
        return false;
    }
    if (watched != controls_.grid) return false;
    if (event->type() == QEvent::Resize) FitGrid();
    if (event->type() == QEvent::ToolTip) {
        // A cell's whole text, for the ones that had to be drawn small or are cut.
        const auto* help = static_cast<QHelpEvent*>(event);
        for (int row = 0; row < controls_.grid->RowCount(); ++row)
            for (int col = 0; col < controls_.grid->ColumnCount(); ++col) {
                const QRect cell = controls_.grid->CellRect(col, row);
                if (!cell.contains(help->pos())) continue;
                const QString text = CellText(col, row).trimmed();
                if (text.isEmpty()) break;
                QToolTip::showText(help->globalPos(), text, controls_.grid, cell);
                return true;
            }
        QToolTip::hideText();
        return true;
    }
    return false;
}

void ProductionView::ShowState(const QString& text, const QColor& colour) {
    verdictIsState_ = true;
    controls_.verdict->setText(text);
    FitVerdictFont();
    SetTextColour(controls_.verdict, colour);
}

void ProductionView::FitVerdictFont() {
    if (!controls_.verdict) return;
    QLabel* label = controls_.verdict;
    QFont font = label->font();
    const int normal = verdictIsState_ ? kStatePixels : verdictPixels_;
    int pixels = normal;
    if (big_ && !label->text().isEmpty()) {
        // As tall as most of the label, narrowed to its width with a margin; never smaller than
        // without the option.
        const QRect room = label->contentsRect();
        QFont probe = font;
        probe.setPixelSize(100);
        const int advance = qMax(1, QFontMetrics(probe).horizontalAdvance(label->text()));
        const int byWidth = room.width() * 90 / advance;
        const int byHeight = room.height() * 72 / 100;
        pixels = qMax(normal, qMin(byWidth, byHeight));
    }
    if (QFontInfo(font).pixelSize() == pixels && font.pixelSize() == pixels) return;
    font.setPixelSize(pixels);
    label->setFont(font);
}

void ProductionView::SetBigVerdict(bool big) {
    big_ = big;
    FitVerdictFont();
    controls_.grid->update();
}

QColor ProductionView::RowTint(int row) const {
    if (!big_ || !ResultRowFailed(shown_, row)) return {};
    return platform::SkinList::FailedRowColour(controls_.grid->palette());
}

void ProductionView::ShowWaiting() {
    if (testing_) return;
    state_ = State::Waiting;
    controls_.grid->repaint();
    ShowState(Translated(QT_TRANSLATE_NOOP("ProductionView", "等待测试")), kNeutralColour);
    ShowVerdictSerial();
}

void ProductionView::ShowInterrupted(const char* why) {
    testing_ = false;
    state_ = State::Interrupted;
    why_ = why;
    controls_.grid->repaint();
    ShowState(Translated(QT_TRANSLATE_NOOP("ProductionView", "测试中断")), kInterruptedColour);
    ShowVerdictSerial();
}

void ProductionView::ShowVerdictSerial() {
    if (!controls_.verdictSerial) return;
    switch (state_) {
        case State::Interrupted:
            controls_.verdictSerial->setText(Translated(why_));
            break;
        case State::Result:
            controls_.verdictSerial->setText(
                serial_.isEmpty()
                    ? Translated(QT_TRANSLATE_NOOP("ProductionView", "无条码"))
                    : Translated(QT_TRANSLATE_NOOP("ProductionView", "条码: ")) + serial_);
            break;
        default:
            controls_.verdictSerial->clear();
            break;
    }
}

void ProductionView::Retranslate() {
    controls_.cableType->setText(Translated(CableTypeCaption(shown_)));
    if (controls_.verdict) {
        switch (state_) {
            case State::Waiting:
                controls_.verdict->setText(
                    Translated(QT_TRANSLATE_NOOP("ProductionView", "等待测试")));
                break;
            case State::Testing:
                controls_.verdict->setText(
                    Translated(QT_TRANSLATE_NOOP("ProductionView", "测试中")));
                break;
            case State::Interrupted:
                controls_.verdict->setText(
                    Translated(QT_TRANSLATE_NOOP("ProductionView", "测试中断")));
                break;
            default:
                break;
        }
        FitVerdictFont();
        ShowVerdictSerial();
    }
    controls_.grid->update();
}

void ProductionView::ShowResult(const QString& serial) {
    testing_ = false;
    state_ = State::Result;
    serial_ = serial;
    controls_.cableType->setText(Translated(CableTypeCaption(shown_)));
    verdictIsState_ = false;
    controls_.verdict->setText(QString::fromUtf8(VerdictCaption(shown_)));
    FitVerdictFont();
    SetTextColour(controls_.verdict, Rgb(VerdictColour(shown_)));
    ShowVerdictSerial();
    controls_.grid->repaint();
    if (fmData != nullptr) {
        QPlainTextEdit* memo = fmData->memoData;
        memo->clear();
        for (const std::string& line : DataWindowLines(shown_, DecimalSeparator()))
            MemoAddLine(memo, FromUtf8(line));
    }
}

void ProductionView::ShowTesting() {
    testing_ = true;
    state_ = State::Testing;
    controls_.grid->repaint();
    ShowState(Translated(QT_TRANSLATE_NOOP("ProductionView", "测试中")), kNeutralColour);
    ShowVerdictSerial();
}

void ProductionView::ShowNoVerdict() {
    testing_ = false;
    // Only "测试中" goes: a verdict shown before stays, as nothing replaced it.
    if (state_ != State::Testing) return;
    state_ = State::None;
    controls_.verdict->clear();
    FitVerdictFont();
}

void ProductionView::ShowOutputVoltage(int32_t millivolts) {
    controls_.outputVoltage->SetValue(millivolts * 0.001);
    controls_.outputVoltage->SetPowerOff(false);
}

void ProductionView::ShowNoInstrument() {
    controls_.outputVoltage->SetValue(0);
    controls_.outputVoltage->SetPowerOff(false);
}

QFont ProductionView::CellFont(const ResultCell& cell, const QString& text, int width) const {
    QFont font = ui::SongTiFont(12);
    font.setPointSize(
        qMax(1, ResultGridFontPoints(controls_.grid->width(), controls_.grid->height())));
    font.setBold(cell.bold);
    // A text wider than its cell (the ten bytes of the 76 data at the normal size) is drawn
    // narrower rather than cut; single line, left-aligned and clipped as every cell.
    font.setPixelSize(QFontInfo(font).pixelSize());
    while (QFontMetrics(font).horizontalAdvance(text.trimmed()) > width &&
           font.pixelSize() > kSmallestCellPixels)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

QString ProductionView::CellText(int col, int row) const {
    const ResultCell cell = DescribeResultCell(shown_, col, row, DecimalSeparator());
    return cell.textIsGbk ? DecodeGbk(cell.text) : Translated(cell.text.c_str());
}

void ProductionView::DrawCell(QPainter& painter, int col, int row, const QRect& rect) const {
    const ResultCell cell = DescribeResultCell(shown_, col, row, DecimalSeparator());
    const QPalette& palette = controls_.grid->palette();
    const bool fixed = row == 0 || col == 0;
    QColor ground = palette.color(QPalette::Base);
    if (fixed) {
        ground = platform::SkinList::FixedCellColour(palette);
        painter.fillRect(rect, ground);
    }
    // In a dark skin the result fills follow the skin (a white grid would glare); the grey of
    // an exempt row becomes the header's ground.
    const bool dark = platform::SkinList::IsDark(palette);
    if (cell.filled) {
        ground = !dark                          ? Rgb(cell.background)
                 : cell.background == 0xFFFFFFu ? palette.color(QPalette::Base)
                                                : platform::SkinList::FixedCellColour(palette);
        painter.fillRect(rect, ground);
    }
    // A failed row under the big verdict: red across the row, the texts made readable on it.
    const QColor tint = row > 0 ? RowTint(row) : QColor();
    if (tint.isValid()) {
        ground = tint;
        painter.fillRect(rect, ground);
    }
    if (!cell.text.empty()) {
        const QRect textRect = rect.adjusted(kCellTextIndent, 0, 0, 0);
        const QString text = cell.textIsGbk ? DecodeGbk(cell.text) : Translated(cell.text.c_str());
        // The instrument's own colours, made readable where they are not (grey on light
        // grey); elsewhere the text takes the skin's.
        const bool plainBlack = cell.textColour == 0x000000u;
        const QColor wanted = !cell.filled || (dark && plainBlack) ? palette.color(QPalette::Text)
                                                                   : Rgb(cell.textColour);
        const QColor ink =
            !cell.filled && !tint.isValid()
                ? wanted
                : Rgb(core::ReadableOn(RgbOf(wanted), RgbOf(ground), core::kTextContrastAim));
        painter.save();
        painter.setFont(CellFont(cell, text, textRect.width()));
        painter.setClipRect(textRect, Qt::IntersectClip);
        painter.setPen(ink);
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
    controls_.grid->SetDefaultRowHeight(ResultGridRowHeight(height));
    for (int col = 0; col < kGridColumns; ++col)
        controls_.grid->SetColumnWidth(col, ResultGridColumnWidth(col, width));
}

}  // namespace rx350::results
