/*
 * Draws each icon in code on a 16-unit square, then renders it at 16, 32 and 64 pixels so that it
 * stays sharp at any scale. Paint makes the plain (Normal, Off) images. PageIcon and AboutIcon
 * then add a second set in another colour for the selected tab or the highlighted menu item.
 */
#include "ui/widgets/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace rx350::ui {
namespace {

template <typename Draw>
void AddPixmaps(QIcon& icon, const QColor& ink, QIcon::Mode mode, QIcon::State state, Draw draw) {
    for (int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaling lets every drawing use 16-unit coordinates; at 32 pixels the scale is 2, so a
        // 1.5-unit pen is 3 pixels wide.
        p.scale(size / 16.0, size / 16.0);
        draw(p, ink);
        icon.addPixmap(pixmap, mode, state);
    }
}

template <typename Draw>
QIcon Paint(const QColor& ink, Draw draw) {
    QIcon icon;
    AddPixmaps(icon, ink, QIcon::Normal, QIcon::Off, draw);
    return icon;
}

}  // namespace

QColor PageIconColour(int page) {
    const QColor colours[] = {QColor(0x2e, 0x8b, 0x57), QColor(0x1e, 0x6f, 0xc8),
                              QColor(0xd2, 0x69, 0x1e)};
    // The double modulo keeps negative pages in range as well: page −1 gives ((−1 % 3) + 3) % 3 =
    // 2, and page 4 gives 1.
    return colours[((page % 3) + 3) % 3];
}

QColor AboutIconColour() {
    return QColor(0x1e, 0x6f, 0xc8);
}

QIcon MenuIcon(const QColor& ink) {
    return Paint(ink, [](QPainter& p, const QColor& c) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        for (int y : {3, 7, 11}) p.drawRoundedRect(QRectF(2, y, 12, 2), 1, 1);
    });
}

QIcon QuickIcon(int image, const QColor& ink) {
    return Paint(ink, [image](QPainter& p, const QColor& c) {
        p.setPen(QPen(c, 1.5));
        p.setBrush(Qt::NoBrush);
        // Image 3 is a circle with two strokes from its centre. Every other value gets the same
        // framed rectangle with two lines.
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

QIcon PageIcon(int page, const QColor& ink, const QColor& selectedInk) {
    const auto draw = [page](QPainter& p, const QColor& c) {
        p.setPen(QPen(c, 1.6));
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
            // Qt measures arc angles in sixteenths of a degree, so 0 to 180 × 16 draws the upper
            // half-circle.
            p.drawArc(QRectF(2.5, 3.5, 11, 11), 0, 180 * 16);
            p.drawLine(QPointF(8, 9), QPointF(3.5, 9));
        }
    };
    QIcon icon = Paint(ink, draw);
    // A tab bar draws the selected tab's icon in the On state.
    AddPixmaps(icon, selectedInk, QIcon::Normal, QIcon::On, draw);
    return icon;
}

QIcon AboutIcon(const QColor& ink, const QColor& activeInk) {
    const auto draw = [](QPainter& p, const QColor& c) {
        // A ring with the "i" in the ink: it stands out from the menu's ground in every skin.
        p.setPen(QPen(c, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(1.75, 1.75, 12.5, 12.5));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(7, 3.5, 2, 2));
        p.drawRect(QRectF(7, 7, 2, 5.5));
    };
    QIcon icon = Paint(ink, draw);
    // The Active mode is the one used for the highlighted menu item, so the plain images stay in
    // effect everywhere else.
    AddPixmaps(icon, activeInk, QIcon::Active, QIcon::Off, draw);
    return icon;
}

}  // namespace rx350::ui
