// The splash window shown while the program starts.
#pragma once

#include <QWidget>
#include <cstdint>

namespace rx350::shell {

// Milliseconds of a monotonic clock, wrapping like a 32-bit tick count.
uint32_t TickCount();

class TfmStart : public QWidget {
    Q_OBJECT
public:
    explicit TfmStart(QWidget* parent = nullptr);
    uint32_t ShownAtTick = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

extern TfmStart* fmStart;

}  // namespace rx350::shell
