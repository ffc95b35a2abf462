// The splash window shown while the program starts: the program's picture with a black frame.
#pragma once

#include <QWidget>
#include <cstdint>
#include <span>

class QLabel;

namespace rx350::shell {

// Milliseconds of a monotonic clock, wrapping like a 32-bit tick count.
uint32_t TickCount();

class TfmStart : public QWidget {
    Q_OBJECT
public:
    explicit TfmStart(QWidget* parent = nullptr);

    // Shows the picture decoded from `compressed` with its outermost rows and columns black; a
    // picture that does not decode leaves the window empty.
    void LoadPicture(std::span<const uint8_t> compressed);

    // Shows the window and paints it before returning. A window system maps a new window
    // some time after show(), and a paint before that is lost: the picture would only appear
    // when the event loop runs, long after start-up has moved on.
    void ShowAtOnce();

    uint32_t ShownAtTick = 0;
    QLabel* Image1 = nullptr;
};

extern TfmStart* fmStart;

}  // namespace rx350::shell
