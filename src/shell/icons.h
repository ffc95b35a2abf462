// The small pictures of the caption strip and the menu, drawn in code so that they stay crisp at
// any scale.
#pragma once

#include <QIcon>

namespace rx350::ui {

QIcon MenuIcon();
QIcon QuickIcon(int image);
QIcon PageIcon(int page);
QIcon AboutIcon();

}  // namespace rx350::ui
