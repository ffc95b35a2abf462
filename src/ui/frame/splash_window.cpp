/*
 * Builds the frameless splash window, which shows the program's picture centred on the primary
 * screen, and provides a 32-bit millisecond tick. The constructor loads the picture at once, so
 * the window has its final size before ShowAtOnce shows and paints it.
 */
#include "ui/frame/splash_window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <chrono>

#include "ui/widgets/program_picture.h"

namespace rx350::shell {

TfmStart* fmStart = nullptr;

namespace {
// How long start-up waits for the window system to map the splash.
constexpr int kExposeWaitMs = 1000;
}  // namespace

uint32_t TickCount() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count wraps after 2^32 ms, about 49.7 days; the
    // unsigned difference of two ticks stays right across one wrap.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TfmStart::TfmStart(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("fmStart");
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->move(0, 0);
    LoadPicture(ProgramPictureCompressed());
}

void TfmStart::ShowAtOnce() {
    show();
    QElapsedTimer waited;
    waited.start();
    // Only the window system's answers are taken here; the operator's input waits.
    while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < kExposeWaitMs)
        QCoreApplication::processEvents(
            QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 10);
    repaint();
}

void TfmStart::LoadPicture(std::span<const uint8_t> compressed) {
    QImage picture = DecodePicture(compressed);
    if (picture.isNull()) {
        Image1->clear();
        Image1->resize(kPictureWidth, kPictureHeight);
    } else {
        picture = picture.convertToFormat(QImage::Format_RGB32);
        QPainter painter(&picture);
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(Qt::NoBrush);
        // The -1 puts the frame on the last pixel column and row; the zero-width pen draws
        // one-pixel lines.
        painter.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
        painter.end();
        Image1->setPixmap(QPixmap::fromImage(picture));
        Image1->resize(picture.size());
    }
    // The window takes the label's size, which is the picture's own or the fixed picture size when
    // decoding failed, before the centring below uses rect().
    setFixedSize(Image1->size());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

}  // namespace rx350::shell
