// The records window's charts: the NG causes by item (bars, and their cumulative share on a
// second axis), a histogram of one measurement with the limits in force as vertical lines, and
// the yield per hour or per day. The charts take their colours from the widget's palette, so
// they follow the skin, and their texts from the language in use.
#pragma once

#include <QPalette>
#include <QWidget>

#include "core/history/chart_data.h"

class QChart;
class QChartView;
class QComboBox;
class QFont;
class QLabel;
class QPainter;
class QRectF;

namespace rx350::records {

enum class ChartKind { Pareto, Histogram, Trend };

// A chart of `data`, coloured from `palette`, its texts in `languageIndex` (0 Simplified
// Chinese, 1 Traditional Chinese, 2 English). The caller owns it.
QChart* BuildChart(ChartKind kind, const history::ChartData& data, const QPalette& palette,
                   int languageIndex);
// Draws that chart into `target` (a report page, an image); its texts in `font` at the size
// they have in `target` when given (a printed chart's texts stay readable on paper).
void PaintChart(ChartKind kind, const history::ChartData& data, const QPalette& palette,
                int languageIndex, QPainter& painter, const QRectF& target,
                const QFont* font = nullptr);

// The histogram's note: how many plotted results are outside the limits, how many were judged
// but showed no number (open, short…) and are not plotted, and how many fall off the chart.
QString HistogramNote(const history::Histogram& histogram, int languageIndex);
// n, mean, standard deviation, Cp and Cpk of the plotted values, or why there are none.
QString CapabilityNote(const history::Histogram& histogram, int languageIndex);

// The selectors' and the charts' texts.
QString MeasurementName(history::Measurement measurement, int languageIndex);
QString ItemName(int item, int languageIndex);

class RecordsCharts final : public QWidget {
    Q_OBJECT
public:
    explicit RecordsCharts(QWidget* parent = nullptr);

    // Shows the charts of a filter. May be called from any thread (a query run off the
    // window's thread): the charts change on the widget's own thread.
    void Show(const history::ChartData& data);
    void SetLanguage(int languageIndex);

    history::Measurement CurrentMeasurement() const;
    history::TrendStep CurrentTrendStep() const;
    const history::ChartData& Data() const { return data_; }
    // No result in the set: the charts are hidden behind a sentence saying so.
    bool IsEmpty() const;
    // The chart as shown, drawn into `target` (the report takes its charts from here).
    void Render(ChartKind kind, QPainter& painter, const QRectF& target) const;

    QChartView* paretoView = nullptr;
    QChartView* histogramView = nullptr;
    QChartView* trendView = nullptr;
    QComboBox* cbMeasurement = nullptr;
    QComboBox* cbTrendStep = nullptr;
    QLabel* lbHistogramNote = nullptr;
    QLabel* lbCapability = nullptr;
    QLabel* lbEmpty = nullptr;
    QWidget* chartsBody = nullptr;

signals:
    // The selectors changed: the window queries again and calls Show.
    void measurementChanged(rx350::history::Measurement measurement);
    void trendStepChanged(rx350::history::TrendStep step);

protected:
    void changeEvent(QEvent* event) override;

private:
    void Rebuild();
    void FillSelectors();

    history::ChartData data_;
    int language_ = 0;
};

}  // namespace rx350::records
