#include "shell/status_view.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPalette>

#include "platform/text_colours.h"
#include "shell/app_state.h"

namespace rx350::shell {

namespace {

constexpr int kPanelFontPixels = 14;
constexpr int kSmallestPixels = 8;

// The panel is narrow (137 pixels); a text too long for its font at the panel's size (the
// English occupied state) is set smaller rather than cut.
void Show(QLabel* panel, const QString& text, QColor colour) {
    platform::SetTextColour(panel, colour, QPalette::Button);  // the status bar's ground
    QFont font = panel->font();
    font.setPixelSize(kPanelFontPixels);
    const int room = panel->maximumWidth() - 2 * panel->frameWidth() - 2 * panel->indent();
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pixelSize() > kSmallestPixels)
        font.setPixelSize(font.pixelSize() - 1);
    panel->setFont(font);
    panel->setText(text);
}

const QColor kGreen(0x00, 0x80, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

}  // namespace

void StatusView::ShowConnection(link::ConnectionState state) {
    switch (state) {
        case link::ConnectionState::NotConnected:
            Show(connection_, QStringLiteral("仪器未连接"), kRed);
            break;
        case link::ConnectionState::Owned:
            Show(connection_, QStringLiteral("仪器已连接"), kGreen);
            break;
        case link::ConnectionState::Occupied:
            Show(connection_,
                 PickLanguageText(QStringLiteral("仪器已被占用"), QStringLiteral("儀器已被佔用"),
                                  QStringLiteral("Device already in using")),
                 kRed);
            break;
    }
}

void StatusView::ShowNotAnswering() {
    Show(connection_,
         PickLanguageText(QStringLiteral("仪器无响应"), QStringLiteral("儀器無響應"),
                          QStringLiteral("Not answering")),
         kRed);
}

}  // namespace rx350::shell
