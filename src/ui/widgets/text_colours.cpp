#include "ui/widgets/text_colours.h"

#include <QApplication>
#include <QLabel>

#include "core/base/contrast.h"

namespace rx350::platform {
namespace {

constexpr char kWanted[] = "rx350WantedTextColour";
constexpr char kGround[] = "rx350TextGroundRole";

void Show(QLabel* label, const QColor& wanted, QPalette::ColorRole groundRole) {
    // The skin's own palette (the application's), not the label's: during a skin change the
    // label may not have taken the new one yet, and a platform theme may keep palettes of its
    // own for labels.
    const QColor ground = label->autoFillBackground()
                              ? label->palette().color(label->backgroundRole())
                              : QApplication::palette().color(groundRole);
    const uint32_t readable =
        core::ReadableOn(wanted.rgb() & 0xFFFFFF, ground.rgb() & 0xFFFFFF, core::kTextContrastAim);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(static_cast<QRgb>(readable | 0xFF000000u)));
    label->setPalette(palette);
}

}  // namespace

void SetTextColour(QLabel* label, const QColor& wanted, QPalette::ColorRole ground) {
    label->setProperty(kWanted, wanted);
    label->setProperty(kGround, static_cast<int>(ground));
    Show(label, wanted, ground);
}

QColor WantedTextColour(const QLabel* label) {
    return label->property(kWanted).value<QColor>();
}

void RefreshTextColours(QWidget* root) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QColor wanted = WantedTextColour(label);
        if (!wanted.isValid()) continue;
        Show(label, wanted, static_cast<QPalette::ColorRole>(label->property(kGround).toInt()));
    }
}

}  // namespace rx350::platform
