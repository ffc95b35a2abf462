// Fonts of the windows. 宋体 (SimSun) is asked for by name; where it is missing the CJK fonts of
// the system stand in.
#pragma once

#include <QFont>
#include <QWidget>

namespace rx350::ui {

inline QFont SongTiFont(int pixelSize, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                      QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Gives every widget under `root` the font it has now as its own. A widget that only inherits
// its window's font loses it to the application's default face when the style sheet changes
// (a skin change); one with a font of its own keeps it.
inline void PinFonts(QWidget* root) {
    for (QWidget* child : root->findChildren<QWidget*>())
        if (!child->testAttribute(Qt::WA_SetFont)) child->setFont(child->font());
}

}  // namespace rx350::ui
