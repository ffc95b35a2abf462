/*
 * Paints the tick or cross shown in result cells, either straight onto a caller's painter or into
 * a transparent pixmap sized for a screen's pixel ratio.
 */
#include "ui/widgets/verdict_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace rx350::results {

void DrawVerdictIcon(QPainter& painter, QPoint topLeft, CellIcon icon) {
    if (icon == CellIcon::None) return;
    // Saving and restoring leaves the caller's painter state unchanged, including the translation
    // to topLeft.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(topLeft);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    QColor colour;
    if (icon == CellIcon::Tick) {
        path.moveTo(2.5, 8.5);
        path.lineTo(6.5, 12.5);
        path.lineTo(13.5, 3.5);
        colour = QColor(0x1E, 0xA0, 0x1E);
    } else {
        path.moveTo(3.5, 3.5);
        path.lineTo(12.5, 12.5);
        path.moveTo(12.5, 3.5);
        path.lineTo(3.5, 12.5);
        colour = QColor(0xF0, 0x46, 0x1E);
    }
    // A darker rim under the stroke keeps the glyph legible on white and on grey cells.
    painter.setPen(QPen(colour.darker(140), 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    // This narrower stroke over the wider dark one leaves a rim of 0.6 px on each side.
    painter.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.restore();
}

QPixmap VerdictIconPixmap(CellIcon icon, qreal devicePixelRatio) {
    // The side is counted in device pixels; setting the pixel ratio lets the drawing below use
    // logical coordinates.
    const int side = qRound(kVerdictIconSize * devicePixelRatio);
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawVerdictIcon(painter, QPoint(0, 0), icon);
    return pixmap;
}

}  // namespace rx350::results
