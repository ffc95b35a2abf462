// The verdict icons of the result grid: a green tick (pass) and a red-orange cross (fail), 16 × 16
// on a transparent ground. They are drawn as paths, so they stay crisp at any scale.
#pragma once

#include <QPixmap>
#include <QPoint>

#include "core/results/result_grid.h"

class QPainter;

namespace rx350::results {

// Draws `icon` with its 16 × 16 box's top-left corner at `topLeft` (logical pixels).
void DrawVerdictIcon(QPainter& painter, QPoint topLeft, CellIcon icon);

// The icon as a transparent pixmap of 16 × 16 logical pixels at `devicePixelRatio`.
QPixmap VerdictIconPixmap(CellIcon icon, qreal devicePixelRatio = 1.0);

}  // namespace rx350::results
