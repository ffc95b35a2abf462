// The production page's controls shown from values: the verdict, the cable type, the result
// grid (its cells and their sizes), the output voltage and the data window's lines. It knows
// nothing of the instrument; the window hands it what came.
#pragma once

#include <QObject>
#include <cstdint>

#include "core/results/result_grid.h"
#include "core/results/test_result.h"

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

    // The big verdict: the verdict's text grows with its label (the window gives it a third of
    // its height) and the grid's failed rows are tinted red. Off, both are as they always were.
    void SetBigVerdict(bool big);
    bool BigVerdict() const { return big_; }
    // The verdict's font for its text and size: the state words' or the verdict's own size, or
    // under the big verdict as large as the label allows. Also after a skin change, whose style
    // sheet gives widgets back the font they had when it first came.
    void FitVerdictFont();
    // The ground of a whole row of the grid when it differs from its cells' own: a failed row's
    // red under the big verdict. Invalid otherwise.
    QColor RowTint(int row) const;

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
    bool big_ = false;
    // The verdict shows a state's words (等待测试, 测试中, 测试中断) rather than OK or NG.
    bool verdictIsState_ = true;
    State state_ = State::None;
    QString serial_;
    const char* why_ = "";
};

}  // namespace rx350::results
