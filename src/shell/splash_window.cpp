/*
 * Provides the splash window, a fixed 489 by 458 frameless window centred on the primary screen,
 * and a millisecond tick count. The window draws its picture when one is set, otherwise a light
 * grey field with a black border.
 */
#include "shell/splash_window.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <chrono>

namespace rx350::shell {

TfmStart* fmStart = nullptr;

uint32_t TickCount() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count wraps every 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TfmStart::TfmStart(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("fmStart");
    setFixedSize(489, 458);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfmStart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!picture_.isNull()) {
        p.drawPixmap(0, 0, picture_);
        return;
    }
    p.fillRect(rect(), QColor(0xF4, 0xF6, 0xF8));
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace rx350::shell
