// The production page's controls shown from values: the verdict, the cable type, the result
// grid (its cells and their sizes), the output voltage and the data window's lines. It knows
// nothing of the instrument; the window hands it what came.
#pragma once

#include <QObject>
#include <cstdint>

#include "results/result_grid.h"
#include "results/test_result.h"

class QColor;
class QFont;
class QString;
class QLabel;
class QPainter;
class QRect;

namespace rx350::platform {
class DrawGrid;
class SevenSegmentDisplay;
}  // namespace rx350::platform

namespace rx350::results {

struct ProductionControls {
    QLabel* verdict = nullptr;
    QLabel* cableType = nullptr;
    platform::DrawGrid* grid = nullptr;
    platform::SevenSegmentDisplay* outputVoltage = nullptr;
    // Below the verdict: the serial of the cable it belongs to, or why a test ended without one.
    QLabel* verdictSerial = nullptr;
};

class ProductionView final : public QObject {
public:
    // `shown` is the record the grid paints; it belongs to the window and outlives the view.
    ProductionView(const ProductionControls& controls, const TTestResult& shown, QObject* parent);

    // The record in `shown` was replaced by a finished test's record of the cable `serial`
    // (empty: none was entered, which is said in its place).
    void ShowResult(const QString& serial = QString());
    // No verdict yet for the cable in hand (at start-up and for every new serial): `shown` was
    // emptied. A running test stays on screen.
    void ShowWaiting();
    // A test started: `shown` was emptied.
    void ShowTesting();
    // A test ended without a result (it timed out or the instrument left): `why` says so, an
    // untranslated text of the context "ProductionView".
    void ShowInterrupted(const char* why);
    bool Testing() const { return testing_; }
    // A test ended without a record that could be read: "测试中" gives way to no verdict.
    void ShowNoVerdict();
    void ShowOutputVoltage(int32_t millivolts);
    // No instrument: the display reads 0 and is not dark.
    void ShowNoInstrument();

    void DrawCell(QPainter& painter, int col, int row, const QRect& rect) const;
    // The font a cell's text is drawn with in a text rectangle `width` pixels wide: the grid's
    // size rule, made narrower only when the text would not fit.
    QFont CellFont(const ResultCell& cell, const QString& text, int width) const;
    // The text of a cell as drawn (also its tooltip).
    QString CellText(int col, int row) const;
    // Row heights, column widths and the font follow the grid's size.
    void FitGrid();
    // Shows the verdict's place, the cable type and the grid again in the current language.
    void Retranslate();

private:
    enum class State { None, Waiting, Testing, Interrupted, Result };
    void ShowVerdictSerial();
    bool eventFilter(QObject* watched, QEvent* event) override;

    void ShowState(const QString& text, const QColor& colour);

    ProductionControls controls_;
    const TTestResult& shown_;
    int verdictPixels_ = 0;
    bool testing_ = false;
    State state_ = State::None;
    QString serial_;
    const char* why_ = "";
};

}  // namespace rx350::results
