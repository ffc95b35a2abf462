// An owner-drawn grid: fixed column widths and one default row height, grid lines in the
// skin's grid-line colour, every cell painted by a callback. Whole rows are selected by clicking.
#pragma once

#include <QVector>
#include <QWidget>
#include <functional>

namespace rx350::platform {

class DrawGrid : public QWidget {
    Q_OBJECT
public:
    using DrawCell = std::function<void(QPainter& painter, int col, int row, const QRect& rect)>;

    DrawGrid(int columns, int rows, QWidget* parent = nullptr);

    int ColumnCount() const { return widths_.size(); }
    int RowCount() const { return rows_; }
    int ColumnWidth(int col) const { return widths_.value(col); }
    void SetColumnWidth(int col, int width);
    int DefaultRowHeight() const { return rowHeight_; }
    void SetDefaultRowHeight(int height);
    int SelectedRow() const { return selectedRow_; }
    // The rectangle of a cell in widget coordinates (grid lines excluded).
    QRect CellRect(int col, int row) const;
    void SetDrawCell(DrawCell draw) { draw_ = std::move(draw); }
    static constexpr int kGridLineWidth = 1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QVector<int> widths_;
    int rows_;
    int rowHeight_ = 24;
    int selectedRow_ = 1;
    DrawCell draw_;
};

}  // namespace rx350::platform
