/*
 * Shows the instrument's connection state in the narrow status-bar panel. The last state text and
 * colour are kept, so a busy notice can be laid over them and then undone. Every text is fitted by
 * shrinking its font, never by cutting it.
 */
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
    // The room is the panel's maximum width less its frame and indent on both sides. The font
    // starts at 14 pixels and loses one pixel per pass until the text fits or 8 is reached, so a
    // text still too wide at 8 pixels is set at 8 anyway.
    const int room = panel->maximumWidth() - 2 * panel->frameWidth() - 2 * panel->indent();
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pixelSize() > kSmallestPixels)
        font.setPixelSize(font.pixelSize() - 1);
    panel->setFont(font);
    panel->setText(text);
}

const QColor kGreen(0x00, 0x80, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

}  // namespace

// Each state sets the remembered text and colour before showing them, so a later ShowBusy(false)
// can bring that state back.
void StatusView::ShowConnection(link::ConnectionState state) {
    switch (state) {
        case link::ConnectionState::NotConnected:
            shown_ = QStringLiteral("仪器未连接");
            colour_ = kRed;
            break;
        case link::ConnectionState::Owned:
            shown_ = QStringLiteral("仪器已连接");
            colour_ = kGreen;
            break;
        case link::ConnectionState::Occupied:
            shown_ =
                PickLanguageText(QStringLiteral("仪器已被占用"), QStringLiteral("儀器已被佔用"),
                                 QStringLiteral("Device already in using"));
            colour_ = kRed;
            break;
    }
    Show(connection_, shown_, colour_);
}

void StatusView::ShowNotAnswering() {
    shown_ = PickLanguageText(QStringLiteral("仪器无响应"), QStringLiteral("儀器無響應"),
                              QStringLiteral("Not answering"));
    colour_ = kRed;
    Show(connection_, shown_, colour_);
}

// Ending a busy spell restores the last state shown. Before any state was shown there is nothing
// to restore, and the busy text stays. The busy text takes the last state's colour, or green
// before any state.
void StatusView::ShowBusy(bool busy) {
    if (!busy) {
        if (!shown_.isEmpty()) Show(connection_, shown_, colour_);
        return;
    }
    Show(connection_,
         PickLanguageText(QStringLiteral("通信中..."), QStringLiteral("通訊中..."),
                          QStringLiteral("Working...")),
         colour_.isValid() ? colour_ : kGreen);
}

}  // namespace rx350::shell
