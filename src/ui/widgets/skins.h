// The program's skins: 23 named looks, each a palette and a style sheet applied to every window.
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

namespace rx350::platform {

// Tells of every skin applied, after the application has it.
class SkinEvents : public QObject {
    Q_OBJECT
signals:
    void applied(int index);
};

class SkinList {
public:
    static constexpr int kCount = 23;
    static QStringList Names();
    // Applies skin `index` (0..22) to the whole application; other values do nothing.
    static void Apply(int index);
    static int Current();
    static SkinEvents& Events();
    // The style sheet of a skin (empty for an index outside the list).
    static QString StyleSheet(int index);
    // Colours of owner-drawn grids in the skin of `palette` (the application's palette): the
    // lines between cells, and the ground of the header row and name column.
    static QColor GridLineColour(const QPalette& palette);
    static QColor FixedCellColour(const QPalette& palette);
    // True for a skin with dark panels.
    static bool IsDark(const QPalette& palette);
    // The ground of a failed row of the result grid under the big verdict: the grid's ground
    // tinted red (the grid lines reach 3:1 against it as well).
    static QColor FailedRowColour(const QPalette& palette);
    // `wanted`, or the nearest shade of it that a mark (an icon's stroke) needs to reach 3:1
    // against `ground`.
    static QColor MarkOn(const QColor& wanted, const QColor& ground);
};

// The skin choice dialog: a list of the skins with the current one preselected and a live
// preview. Returns the chosen index, or -1 when the user cancels.
int SelectSkin(QWidget* parent, int current);

}  // namespace rx350::platform
