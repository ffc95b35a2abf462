/*
 * Draws the program's small icons in code. Each shape is described once on a 16-unit square, and
 * Paint renders it at 16, 32 and 64 pixels into one QIcon, so Qt can pick the closest size. The
 * public functions differ only in the drawing lambda they pass and in how their argument selects
 * colour or shape.
 */
#include "shell/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace rx350::ui {
namespace {

// Each pixmap starts transparent and antialiased and is scaled by size/16; at 32 pixels the factor
// is 2, so the unit point 8 lands on pixel 16.
template <typename Draw>
QIcon Paint(Draw draw) {
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        draw(p);
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

QIcon MenuIcon() {
    return Paint([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x33, 0x66, 0x99));
        for (int y : {3, 7, 11}) p.drawRoundedRect(QRectF(2, y, 12, 2), 1, 1);
    });
}

QIcon QuickIcon(int image) {
    return Paint([image](QPainter& p) {
        p.setPen(QPen(QColor(0x33, 0x66, 0x99), 1.5));
        p.setBrush(Qt::NoBrush);
        // Image 3 draws a circle with two hands; any other value draws the lined rectangle.
        if (image == 3) {
            p.drawEllipse(QRectF(3, 3, 10, 10));
            p.drawLine(QPointF(8, 5), QPointF(8, 8.5));
            p.drawLine(QPointF(8, 8.5), QPointF(10.5, 10));
        } else {
            p.drawRect(QRectF(3, 4, 10, 8));
            p.drawLine(QPointF(5, 7), QPointF(11, 7));
            p.drawLine(QPointF(5, 9.5), QPointF(9, 9.5));
        }
    });
}

QIcon PageIcon(int page) {
    return Paint([page](QPainter& p) {
        const QColor colours[] = {QColor(0x2e, 0x8b, 0x57), QColor(0x1e, 0x6f, 0xc8),
                                  QColor(0xd2, 0x69, 0x1e)};
        // The colour repeats every three pages, e.g. page 3 takes page 0's green; the shape is
        // chosen separately, and any page after 1 gets the arc.
        p.setPen(QPen(colours[page % 3], 1.6));
        p.setBrush(Qt::NoBrush);
        if (page == 0) {  // a check list
            p.drawRect(QRectF(2.5, 2.5, 11, 11));
            p.drawPolyline(QPolygonF({QPointF(5, 8), QPointF(7, 10.5), QPointF(11, 5)}));
        } else if (page == 1) {  // a chip
            p.drawRect(QRectF(4.5, 4.5, 7, 7));
            for (int i : {6, 8, 10}) {
                p.drawLine(QPointF(i, 2), QPointF(i, 4.5));
                p.drawLine(QPointF(i, 11.5), QPointF(i, 14));
            }
        } else {  // a dial at zero
            // Arc angles are in sixteenths of a degree, so 180 * 16 sweeps the upper half from 0
            // to 180 degrees.
            p.drawArc(QRectF(2.5, 3.5, 11, 11), 0, 180 * 16);
            p.drawLine(QPointF(8, 9), QPointF(3.5, 9));
        }
    });
}

QIcon AboutIcon() {
    return Paint([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1e, 0x6f, 0xc8));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        // The white dot and bar are painted over the blue disc, so they show as cut-outs.
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(7, 3.5, 2, 2));
        p.drawRect(QRectF(7, 7, 2, 6));
    });
}

}  // namespace rx350::ui
