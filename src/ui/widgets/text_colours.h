// Labels whose text has a colour of its own (verdicts, the connection state). The colour asked
// for is kept as long as it reads at 4.5:1 on the label's ground in the skin in use; otherwise
// the label shows the nearest shade of it that does. A skin change redraws them.
#pragma once

#include <QColor>
#include <QPalette>

class QLabel;
class QWidget;

namespace rx350::platform {

// `ground`: the palette role of what the label stands on (a label that fills its own
// background stands on that).
void SetTextColour(QLabel* label, const QColor& wanted,
                   QPalette::ColorRole ground = QPalette::Window);
// The colour asked for with SetTextColour; invalid when none was.
QColor WantedTextColour(const QLabel* label);
// Shows every such label under `root` again in the colours of the skin now in use.
void RefreshTextColours(QWidget* root);

}  // namespace rx350::platform
