/*
 * An owner-drawn grid in which CellRect is the single place that turns a column and row into
 * pixels: painting and clicking both go through it. Each column keeps its own width (64 to start)
 * and every row shares one height. Each cell is followed by a grid line of kGridLineWidth to its
 * right and below. Any later change to the widths or the row height calls update(), so the next
 * paint lays the grid out afresh.
 */
#include "ui/widgets/draw_grid.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/widgets/skins.h"

namespace rx350::platform {

DrawGrid::DrawGrid(int columns, int rows, QWidget* parent)
    : QWidget(parent), widths_(columns, 64), rows_(rows) {
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void DrawGrid::SetColumnWidth(int col, int width) {
    // Any out-of-range column is ignored. A negative width is clamped to 0, so that column's cell
    // shrinks away and only its grid line remains.
    if (col < 0 || col >= widths_.size()) return;
    widths_[col] = qMax(0, width);
    update();
}

void DrawGrid::SetDefaultRowHeight(int height) {
    rowHeight_ = qMax(1, height);
    update();
}

QRect DrawGrid::CellRect(int col, int row) const {
    if (col < 0 || col >= widths_.size() || row < 0 || row >= rows_) return {};
    int x = 0;
    // Each column before `col` adds its width plus one grid line. With three columns of 64, column
    // 2 starts at x = 2 × 65 = 130, and row 3 at the default height starts at y = 3 × 25 = 75.
    for (int c = 0; c < col; ++c) x += widths_[c] + kGridLineWidth;
    const int y = row * (rowHeight_ + kGridLineWidth);
    return QRect(x, y, widths_[col], rowHeight_);
}

void DrawGrid::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    // The skin's panel ground, and lines that stand out against it and against every fill the
    // cells may take.
    p.fillRect(rect(), palette().color(QPalette::Base));
    const QColor lines = SkinList::GridLineColour(palette());
    for (int row = 0; row < rows_; ++row) {
        for (int col = 0; col < widths_.size(); ++col) {
            const QRect cell = CellRect(col, row);
            // Cells outside the region being repainted are skipped, so a small update redraws only
            // the cells it touches.
            if (!cell.intersects(event->rect())) continue;
            // The right-hand line is one line taller than the cell so that it also fills the
            // corner where it meets the line below.
            p.fillRect(cell.right() + 1, cell.top(), kGridLineWidth, cell.height() + kGridLineWidth,
                       lines);
            p.fillRect(cell.left(), cell.bottom() + 1, cell.width(), kGridLineWidth, lines);
            if (!draw_) continue;
            p.save();
            // The clip keeps a callback from painting over neighbouring cells or grid lines, and
            // save/restore stops its pen and brush changes from reaching the next cell.
            p.setClipRect(cell);
            draw_(p, col, row, cell);
            p.restore();
        }
    }
}

void DrawGrid::mousePressEvent(QMouseEvent* event) {
    // Rows start at 1, so row 0 can never be selected. Only the height is checked, so a click in
    // any column selects the row, while a click on a grid line between rows selects nothing.
    for (int row = 1; row < rows_; ++row) {
        const QRect r = CellRect(0, row);
        if (event->position().y() >= r.top() && event->position().y() <= r.bottom()) {
            selectedRow_ = row;
            update();
            break;
        }
    }
    QWidget::mousePressEvent(event);
}

}  // namespace rx350::platform
