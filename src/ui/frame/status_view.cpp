/*
 * Drives one status-bar label that shows the instrument's connection state, or a busy note, in
 * green or red. shown_ and colour_ keep the last connection state untranslated, so ShowBusy(false)
 * and Retranslate can show it again, translated anew.
 */
#include "ui/frame/status_view.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPalette>

#include "ui/widgets/text_colours.h"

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
    // This is the width left for text: the maximum width less the frame and indent on both sides.
    // The loop shrinks the font one pixel at a time and stops at 8 pixels even if the text is
    // still wider.
    const int room = panel->maximumWidth() - 2 * panel->frameWidth() - 2 * panel->indent();
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pixelSize() > kSmallestPixels)
        font.setPixelSize(font.pixelSize() - 1);
    panel->setFont(font);
    panel->setText(text);
}

const QColor kGreen(0x00, 0x80, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

QString Translated(const char* text) {
    return QCoreApplication::translate("StatusView", text);
}

}  // namespace

void StatusView::Retranslate() {
    ShowBusy(busy_);
}

void StatusView::ShowConnection(link::ConnectionState state) {
    switch (state) {
        case link::ConnectionState::NotConnected:
            // QT_TRANSLATE_NOOP only marks the text for the translation tools; the text is
            // translated when shown, so it can be translated again after a language change.
            shown_ = QT_TRANSLATE_NOOP("StatusView", "仪器未连接");
            colour_ = kRed;
            break;
        case link::ConnectionState::Owned:
            shown_ = QT_TRANSLATE_NOOP("StatusView", "仪器已连接");
            colour_ = kGreen;
            break;
        case link::ConnectionState::Occupied:
            shown_ = QT_TRANSLATE_NOOP("StatusView", "仪器已被占用");
            colour_ = kRed;
            break;
    }
    Show(connection_, Translated(shown_), colour_);
}

void StatusView::ShowNotAnswering() {
    shown_ = QT_TRANSLATE_NOOP("StatusView", "仪器无响应");
    colour_ = kRed;
    Show(connection_, Translated(shown_), colour_);
}

void StatusView::ShowBusy(bool busy) {
    busy_ = busy;
    if (!busy) {
        // When no connection state has been shown yet, there is nothing to restore and the busy
        // text stays.
        if (shown_ != nullptr) Show(connection_, Translated(shown_), colour_);
        return;
    }
    // With no state shown yet, colour_ is an invalid QColor, so the busy note falls back to green.
    Show(connection_, QCoreApplication::translate("StatusView", "通信中..."),
         colour_.isValid() ? colour_ : kGreen);
}

}  // namespace rx350::shell
