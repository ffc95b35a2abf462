#include "shell/status_view.h"

#include <QLabel>
#include <QPalette>

#include "shell/app_state.h"

namespace rx350::shell {

namespace {

void Show(QLabel* panel, const QString& text, QColor colour) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::WindowText, colour);
    panel->setPalette(palette);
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
