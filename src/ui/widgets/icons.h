// The small pictures of the caption strip and the menu, drawn in code so that they stay crisp at
// any scale. Each is drawn in the colours it is given: the window draws them again for every
// skin, in shades that stand out from the ground they sit on.
#pragma once

#include <QColor>
#include <QIcon>

namespace rx350::ui {

// The colour a picture asks for where its ground allows; the window hands a readable shade of it
// to the functions below.
QColor PageIconColour(int page);
QColor AboutIconColour();

QIcon MenuIcon(const QColor& ink);
QIcon QuickIcon(int image, const QColor& ink);
// `selectedInk` is for the selected tab, which stands on the page's ground, not the strip's.
QIcon PageIcon(int page, const QColor& ink, const QColor& selectedInk);
// `activeInk` is for the highlighted menu item.
QIcon AboutIcon(const QColor& ink, const QColor& activeInk);

}  // namespace rx350::ui
