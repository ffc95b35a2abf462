// A seven-segment display of a voltage: lit segments in one colour on a black ground, unlit
// segments drawn dark, a lowered border. Powered off it shows nothing but the dark segments.
#pragma once

#include <QColor>
#include <QWidget>

namespace rx350::platform {

class SevenSegmentDisplay : public QWidget {
    Q_OBJECT
public:
    explicit SevenSegmentDisplay(QWidget* parent = nullptr);

    double Value() const { return value_; }
    void SetValue(double value);
    bool PowerOff() const { return powerOff_; }
    void SetPowerOff(bool off);
    // The text the digits show: the value with two decimals, no sign.
    QString DisplayText() const;

    QSize sizeHint() const override { return {137, 48}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double value_ = 0;
    bool powerOff_ = true;
    QColor lit_{Qt::yellow};
    QColor unlit_{40, 40, 0};
};

}  // namespace rx350::platform
