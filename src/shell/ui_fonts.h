// Fonts of the windows. 宋体 (SimSun) is asked for by name; where it is missing the CJK fonts of
// the system stand in.
#pragma once

#include <QFont>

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

}  // namespace rx350::ui
