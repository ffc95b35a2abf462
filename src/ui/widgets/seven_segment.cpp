/*
 * Draws a number as right-aligned seven-segment digits on a black ground inside a lowered border.
 * SetValue and SetPowerOff store their value and call update(), and the repaint lays out
 * DisplayText() one cell per digit. Each cell calls DrawSegment seven times, once per bit of the
 * digit's mask. A decimal point sits between cells without taking one. Powered off, every segment
 * and the point are drawn in the unlit colour.
 */
#include "ui/widgets/seven_segment.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace rx350::platform {
namespace {

// Segments a..g of each digit, as bit masks.
constexpr uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Bit `index` of a digit's mask lights segment `index`. Each segment is a six-sided bar `t` thick,
// and it stops `t` short of the box's corners so that neighbouring segments never touch.
void DrawSegment(QPainter& p, int index, const QRectF& box, qreal t, const QColor& colour) {
    const qreal w = box.width(), h = box.height(), x = box.left(), y = box.top();
    const qreal half = h / 2;
    QPolygonF poly;
    auto horizontal = [&](qreal yy) {
        poly << QPointF(x + t, yy) << QPointF(x + t * 1.5, yy - t / 2)
             << QPointF(x + w - t * 1.5, yy - t / 2) << QPointF(x + w - t, yy)
             << QPointF(x + w - t * 1.5, yy + t / 2) << QPointF(x + t * 1.5, yy + t / 2);
    };
    auto vertical = [&](qreal xx, qreal y0, qreal y1) {
        poly << QPointF(xx, y0 + t) << QPointF(xx + t / 2, y0 + t * 1.5)
             << QPointF(xx + t / 2, y1 - t * 1.5) << QPointF(xx, y1 - t)
             << QPointF(xx - t / 2, y1 - t * 1.5) << QPointF(xx - t / 2, y0 + t * 1.5);
    };
    switch (index) {
        case 0:
            horizontal(y + t / 2);
            break;  // a
        case 1:
            vertical(x + w - t / 2, y, y + half);
            break;  // b
        case 2:
            vertical(x + w - t / 2, y + half, y + h);
            break;  // c
        case 3:
            horizontal(y + h - t / 2);
            break;  // d
        case 4:
            vertical(x + t / 2, y + half, y + h);
            break;  // e
        case 5:
            vertical(x + t / 2, y, y + half);
            break;  // f
        case 6:
            horizontal(y + half);
            break;  // g
    }
    p.setBrush(colour);
    p.drawPolygon(poly);
}

}  // namespace

SevenSegmentDisplay::SevenSegmentDisplay(QWidget* parent) : QWidget(parent) {
    // paintEvent fills the whole rectangle itself, so Qt need not clear the widget before each
    // paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SevenSegmentDisplay::SetValue(double value) {
    value_ = value;
    update();
}

void SevenSegmentDisplay::SetPowerOff(bool off) {
    powerOff_ = off;
    update();
}

QString SevenSegmentDisplay::DisplayText() const {
    return QString::number(std::fabs(value_), 'f', 2);
}

void SevenSegmentDisplay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    // Lowered border.
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(0, 0, width() - 1, 0);
    p.drawLine(0, 0, 0, height() - 1);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    p.drawLine(width() - 1, 0, width() - 1, height() - 1);
    // Segments and the point are filled with the brush only, with no outline.
    p.setPen(Qt::NoPen);

    const QString text = DisplayText();
    int digits = 0;
    for (QChar c : text) digits += c.isDigit() ? 1 : 0;
    const qreal margin = 6;
    // At least three cells are reserved, so short values keep a normal digit width. For example,
    // at 137 x 48 the text "12.34" has 4 digits: cellW = 125 / 4 = 31.25, digitW ≈ 24.4 and
    // thickness ≈ 3.4.
    const qreal cellW = (width() - 2 * margin) / qMax(digits, 3);
    const qreal digitW = cellW * 0.78, digitH = height() - 2 * margin;
    const qreal thickness = qMax<qreal>(2.0, qMin(digitW, digitH) * 0.14);
    // Right-aligns the digits: in the example above, x starts at 137 - 6 - 125 = 6.
    qreal x = width() - margin - digits * cellW;
    for (QChar c : text) {
        if (c == '.') {
            p.setBrush(powerOff_ ? unlit_ : lit_);
            // The point goes just left of x, at the foot of the digit before it, and x does not
            // advance.
            p.drawEllipse(QPointF(x - cellW * 0.11, margin + digitH - thickness / 2), thickness / 2,
                          thickness / 2);
            continue;
        }
        const QRectF box(x, margin, digitW, digitH);
        const uint8_t lit = powerOff_ ? 0 : kDigitSegments[c.digitValue()];
        for (int s = 0; s < 7; ++s)
            DrawSegment(p, s, box, thickness, (lit >> s) & 1 ? lit_ : unlit_);
        x += cellW;
    }
}

}  // namespace rx350::platform
