#include "reports/records_charts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QEvent>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "core/results/result_grid.h"
#include "system/translations.h"

namespace rx350::records {

namespace {

using history::ChartData;
using history::Measurement;
using history::TrendStep;

// A text of this file in the language the document is drawn in.
QString Pick(int language, const char* source) {
    return platform::TranslateFor(language, "RecordsCharts", source);
}

struct Colours {
    QColor ground;
    QColor text;
    QColor grid;
    QColor bars;
    QColor accent;  // the cumulative share, the yield line, the limit lines
};

Colours ColoursOf(const QPalette& palette) {
    Colours c;
    c.ground = palette.color(QPalette::Base);
    c.text = palette.color(QPalette::Text);
    c.grid = palette.color(QPalette::Mid);
    c.bars = palette.color(QPalette::Highlight);
    // A red that reads on the skin's ground, light or dark; a blue where the skin's own
    // accent, the bars' colour, is a red already.
    const bool dark = c.ground.lightness() < 128;
    const int hue = c.bars.hslHue();
    const bool redBars = c.bars.hslSaturation() > 60 && (hue <= 40 || hue >= 320);
    if (redBars)
        c.accent = dark ? QColor(0x7C, 0xCC, 0xFF) : QColor(0x10, 0x4E, 0xA0);
    else
        c.accent = dark ? QColor(0xFF, 0x8A, 0x70) : QColor(0xC0, 0x30, 0x20);
    return c;
}

QChart* NewChart(const QString& title, const Colours& c) {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setTitle(title);
    chart->setTitleBrush(c.text);
    chart->setBackgroundBrush(c.ground);
    chart->setBackgroundPen(QPen(c.grid));
    chart->setPlotAreaBackgroundVisible(false);
    chart->legend()->setLabelColor(c.text);
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

void StyleAxis(QAbstractAxis* axis, const Colours& c, const QString& title) {
    axis->setLabelsBrush(c.text);
    axis->setTitleBrush(c.text);
    axis->setTitleText(title);
    axis->setLinePenColor(c.text);
    axis->setGridLineColor(c.grid);
}

// A 0-100 % axis on `side` for `series`, titled with the series' name.
void AddPercentAxis(QChart* chart, const Colours& c, QAbstractSeries* series, Qt::Alignment side) {
    auto* percent = new QValueAxis;
    percent->setRange(0, 100);
    percent->setLabelFormat(QStringLiteral("%d%%"));
    StyleAxis(percent, c, series->name());
    chart->addAxis(percent, side);
    series->attachAxis(percent);
}

QString NoResults(int language) {
    return Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "无测试记录"));
}

// A count axis from 0 to a step above `most`, its ticks on whole multiples of a 1-2-5 step (at
// most six ticks), so every label says exactly where its line stands. Returns the top.
qreal SetCountRange(QValueAxis* axis, int64_t most) {
    most = std::max<int64_t>(most, 0);
    int64_t step = 1;
    for (int64_t scale = 1; most / step + 1 > 5; scale *= 10) {
        for (const int64_t m : {1, 2, 5}) {
            step = m * scale;
            if (most / step + 1 <= 5) break;
        }
    }
    const int64_t ticks = most / step + 1;
    const auto top = static_cast<qreal>(step * ticks);
    axis->setRange(0, top);
    axis->setTickCount(static_cast<int>(ticks) + 1);
    axis->setLabelFormat(QStringLiteral("%d"));
    return top;
}

QChart* ParetoChart(const ChartData& data, const Colours& c, int language) {
    QString title = Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "不良原因"));
    if (data.pareto.empty()) title += QStringLiteral(" (") + NoResults(language) + ')';
    QChart* chart = NewChart(title, c);
    auto* bars = new QBarSet(QStringLiteral("NG"));
    bars->setColor(c.bars);
    bars->setBorderColor(c.bars);
    auto* cumulative = new QLineSeries;
    cumulative->setName(Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "累计 %")));
    cumulative->setPen(QPen(c.accent, 2));
    cumulative->setPointsVisible(true);
    QStringList items;
    int64_t most = 0;
    for (size_t i = 0; i < data.pareto.size(); ++i) {
        const history::ParetoEntry& e = data.pareto[i];
        items << ItemName(e.item, language);
        *bars << static_cast<qreal>(e.count);
        cumulative->append(static_cast<qreal>(i), e.cumulativePercent);
        most = std::max(most, e.count);
    }
    auto* series = new QBarSeries;
    series->append(bars);
    chart->addSeries(series);
    chart->addSeries(cumulative);

    auto* x = new QBarCategoryAxis;
    x->append(items);
    StyleAxis(x, c, QString());
    // Names side by side were cut to "芯片…" once there were a few of them: upright and never
    // elided, each has the room it needs (slanted ones overlap, and the axis then hides some).
    x->setTruncateLabels(false);
    if (items.size() > 3) x->setLabelsAngle(-90);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    cumulative->attachAxis(x);
    auto* counts = new QValueAxis;
    SetCountRange(counts, most);
    // No axis title: the legend names the bars, and a small chart would elide it.
    StyleAxis(counts, c, QString());
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);
    AddPercentAxis(chart, c, cumulative, Qt::AlignRight);
    return chart;
}

// Decimals enough to tell one bin's start from the next.
int BinDecimals(const history::Histogram& h) {
    int decimals = h.measurement == Measurement::Standby ? 3 : 2;
    for (int64_t w = h.plan.width; w >= 10 && decimals > 0; w /= 10) --decimals;
    return decimals;
}

QChart* HistogramChart(const ChartData& data, const Colours& c, int language) {
    const history::Histogram& h = data.histogram;
    const QString unit = QString::fromUtf8(history::MeasurementUnit(h.measurement));
    // The unit goes in the title: a small chart has no height to spare for an axis title, and
    // Qt Charts then elides the value labels with it.
    QString title = Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "%1 分布 (%2)"))
                        .arg(MeasurementName(h.measurement, language), unit);
    if (h.total == 0) title += QStringLiteral(" (") + NoResults(language) + ')';
    QChart* chart = NewChart(title, c);
    auto* bars = new QBarSet(Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "数量")));
    bars->setColor(c.bars);
    bars->setBorderColor(c.bars);
    int64_t most = 0;
    for (size_t i = 0; i < h.bins.size(); ++i) {
        *bars << static_cast<qreal>(h.bins[i]);
        most = std::max(most, h.bins[i]);
    }
    auto* series = new QBarSeries;
    series->setBarWidth(1.0);
    series->append(bars);
    chart->addSeries(series);
    // Bin i stands at x = i, over [i - 0.5, i + 0.5). Its start is written under its left edge,
    // for at most about eight edges, so the values stay readable however narrow the bins are.
    auto* x = new QCategoryAxis;
    const auto binCount = static_cast<int>(h.bins.size());
    x->setRange(-0.5, std::max(binCount, 1) - 0.5);
    x->setStartValue(-1.0);
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    const int labelEvery = std::max(1, (binCount + 7) / 8);
    for (int i = 0; i <= binCount; i += labelEvery)
        x->append(QString::number(h.BinStart(i), 'f', BinDecimals(h)), i - 0.5);
    StyleAxis(x, c, QString());
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* counts = new QValueAxis;
    const qreal top = SetCountRange(counts, most);
    StyleAxis(counts, c, bars->label());
    chart->addAxis(counts, Qt::AlignLeft);
    series->attachAxis(counts);

    // A limit as a vertical line: category i stands at x = i, over [start, start + width).
    if (h.limits && h.plan.width > 0) {
        const auto line = [&](int64_t at, const QString& name) {
            const qreal position =
                static_cast<qreal>(at - h.plan.from) / static_cast<qreal>(h.plan.width) - 0.5;
            auto* limit = new QLineSeries;
            limit->setName(name + QStringLiteral(" %1 %2").arg(h.Unit(at)).arg(unit));
            limit->setPen(QPen(c.accent, 2, Qt::DashLine));
            limit->append(position, 0);
            limit->append(position, top);
            chart->addSeries(limit);
            limit->attachAxis(x);
            limit->attachAxis(counts);
        };
        line(h.limits->low, Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "下限")));
        line(h.limits->high, Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "上限")));
    }
    return chart;
}

// The axis shows the machine's local time: a station's civil time is handed over as that.
qreal AxisTime(int64_t localCivilMs) {
    const QDateTime civil = QDateTime::fromMSecsSinceEpoch(localCivilMs, Qt::UTC);
    return static_cast<qreal>(QDateTime(civil.date(), civil.time()).toMSecsSinceEpoch());
}

QChart* TrendChart(const ChartData& data, const Colours& c, int language) {
    const bool hourly = data.step == TrendStep::Hour;
    QString title = hourly ? Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "每小时良率"))
                           : Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "每天良率"));
    if (data.trend.empty()) title += QStringLiteral(" (") + NoResults(language) + ')';
    QChart* chart = NewChart(title, c);
    auto* yield = new QLineSeries;
    yield->setName(Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "良率 %")));
    yield->setPen(QPen(c.accent, 2));
    yield->setPointsVisible(data.trend.size() < 100);
    for (const history::TrendPoint& p : data.trend)
        yield->append(AxisTime(p.localStartMs), p.YieldPercent());
    chart->addSeries(yield);
    auto* x = new QDateTimeAxis;
    x->setFormat(hourly ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("yyyy-MM-dd"));
    // Ticks on the points where there are few of them; a single point stands in the middle.
    const int points = static_cast<int>(data.trend.size());
    if (points == 1) {
        const qreal at = AxisTime(data.trend.front().localStartMs);
        const qreal step = hourly ? history::kMsPerHour : history::kMsPerDay;
        x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(at - step)),
                    QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(at + step)));
        x->setTickCount(3);
    } else if (points > 1) {
        x->setRange(QDateTime::fromMSecsSinceEpoch(
                        static_cast<qint64>(AxisTime(data.trend.front().localStartMs))),
                    QDateTime::fromMSecsSinceEpoch(
                        static_cast<qint64>(AxisTime(data.trend.back().localStartMs))));
        x->setTickCount(points <= 7 ? points : 7);
    } else {
        // No point: an axis without labels, never the epoch's date.
        const QDateTime today(QDate::currentDate(), QTime(0, 0));
        x->setRange(today, today.addDays(1));
        x->setLabelsVisible(false);
    }
    StyleAxis(x, c, QString());
    chart->addAxis(x, Qt::AlignBottom);
    yield->attachAxis(x);
    AddPercentAxis(chart, c, yield, Qt::AlignLeft);
    chart->legend()->setVisible(false);
    return chart;
}

QString Number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

}  // namespace

QString HistogramNote(const history::Histogram& h, int language) {
    if (h.total == 0 && h.notPlotted == 0) return {};
    QStringList parts;
    if (h.limits)
        parts << Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "%1 个超出限值"))
                     .arg(h.outsideLimits);
    else
        parts << Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "无限值"));
    if (h.notPlotted > 0)
        parts << Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "%1 个开路/短路 未绘出"))
                     .arg(h.notPlotted);
    if (h.below + h.above > 0)
        parts << Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "图外: 低 %1, 高 %2"))
                     .arg(h.below)
                     .arg(h.above);
    return parts.join(QStringLiteral("; "));
}

QString CapabilityNote(const history::Histogram& h, int language) {
    const history::Capability c = history::CapabilityOf(h);
    if (c.n == 0) return {};
    const QString unit = QString::fromUtf8(history::MeasurementUnit(h.measurement));
    const int decimals = 3;
    QStringList parts;
    parts << QStringLiteral("n %1").arg(c.n);
    if (c.mean)
        parts << Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "均值 %1 %2"))
                     .arg(Number(*c.mean, decimals), unit);
    if (c.deviation)
        parts << Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "标准差 %1 %2"))
                     .arg(Number(*c.deviation, decimals + 1), unit);
    if (c.limitsDiffer)
        parts << Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "限值不一致, 不计算 Cp/Cpk"));
    else if (c.noLimits)
        parts << Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "无限值, 不计算 Cp/Cpk"));
    else if (!c.cpk)
        parts << QStringLiteral("Cp/Cpk —");
    else {
        if (c.cp) parts << QStringLiteral("Cp %1").arg(Number(*c.cp, 2));
        parts << QStringLiteral("Cpk %1").arg(Number(*c.cpk, 2));
        if (c.upperOnly) parts << Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "(仅上限)"));
    }
    return parts.join(QStringLiteral("  "));
}

namespace {

// The skins give combo boxes a style sheet border, and with it some skins' size hint leaves no
// room for the arrow beside the longest item, which was then cut short. The box is made wide
// enough for its longest item, the arrow and the border.
void FitToItems(QComboBox* box) {
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, box->fontMetrics().horizontalAdvance(box->itemText(i)));
    const int arrow = box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, box);
    box->setMinimumWidth(widest + arrow + 16);
}

}  // namespace

QString MeasurementName(Measurement measurement, int language) {
    switch (measurement) {
        case Measurement::Vcc:
            return Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "Vcc 电阻"));
        case Measurement::Gnd:
            return Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "Gnd 电阻"));
        case Measurement::Dp:
            return Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "D+ 电阻"));
        case Measurement::Dm:
            return Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "D- 电阻"));
        case Measurement::Standby:
            return Pick(language, QT_TRANSLATE_NOOP("RecordsCharts", "待机电压"));
    }
    return {};
}

QString ItemName(int item, int language) {
    // The names the result grid gives its rows, in the grid's words.
    const std::string name = results::DescribeResultCell({}, 0, item + 1).text;
    return platform::TranslateFor(language, "ProductionView", name.c_str());
}

QChart* BuildChart(ChartKind kind, const ChartData& data, const QPalette& palette, int language) {
    const Colours c = ColoursOf(palette);
    switch (kind) {
        case ChartKind::Pareto:
            return ParetoChart(data, c, language);
        case ChartKind::Histogram:
            return HistogramChart(data, c, language);
        case ChartKind::Trend:
            return TrendChart(data, c, language);
    }
    return nullptr;
}

void PaintChart(ChartKind kind, const ChartData& data, const QPalette& palette, int language,
                QPainter& painter, const QRectF& target, const QFont* font) {
    // Laid out at a screen size, then scaled to the target: on a printer's page the texts keep
    // their proportion to the chart.
    const qreal width = 900;
    const QSizeF size(width, target.width() > 0 ? width * target.height() / target.width() : 400);
    QGraphicsScene scene;
    QChart* chart = BuildChart(kind, data, palette, language);
    scene.addItem(chart);  // the scene owns it
    if (font && target.width() > 0) {
        // A text of `font`'s size at the target's size: the scene is scaled by target / width.
        const qreal dpi = painter.device() ? painter.device()->logicalDpiX() : 72;
        const qreal targetPoints = target.width() * 72 / dpi;
        QFont scaled = *font;
        scaled.setPixelSize(std::max(1, qRound(font->pointSizeF() * width / targetPoints)));
        QFont title = scaled;
        title.setBold(true);
        chart->setTitleFont(title);
        chart->legend()->setFont(scaled);
        for (QAbstractAxis* axis : chart->axes()) {
            axis->setLabelsFont(scaled);
            axis->setTitleFont(scaled);
        }
    }
    chart->setGeometry(QRectF(QPointF(0, 0), size));
    scene.render(&painter, target, QRectF(QPointF(0, 0), size));
}

RecordsCharts::RecordsCharts(QWidget* parent) : QWidget(parent) {
    paretoView = new QChartView(this);
    histogramView = new QChartView(this);
    trendView = new QChartView(this);
    for (QChartView* view : {paretoView, histogramView, trendView}) {
        view->setRenderHint(QPainter::Antialiasing);
        view->setMinimumSize(320, 220);
    }
    cbMeasurement = new QComboBox(this);
    cbMeasurement->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbTrendStep = new QComboBox(this);
    cbTrendStep->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    lbHistogramNote = new QLabel(this);
    lbHistogramNote->setObjectName("lbHistogramNote");
    lbHistogramNote->setWordWrap(true);
    lbCapability = new QLabel(this);
    lbCapability->setObjectName("lbCapability");
    lbCapability->setWordWrap(true);
    lbCapability->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbEmpty = new QLabel(this);
    lbEmpty->setObjectName("lbEmpty");
    lbEmpty->setAlignment(Qt::AlignCenter);
    QFont emptyFont = lbEmpty->font();
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.5);
    lbEmpty->setFont(emptyFont);

    auto* histogramBar = new QHBoxLayout;
    histogramBar->addWidget(cbMeasurement);
    histogramBar->addWidget(lbHistogramNote, 1);
    auto* histogramColumn = new QVBoxLayout;
    histogramColumn->addLayout(histogramBar);
    histogramColumn->addWidget(histogramView, 1);
    histogramColumn->addWidget(lbCapability);
    auto* trendBar = new QHBoxLayout;
    trendBar->addWidget(cbTrendStep);
    trendBar->addStretch(1);
    auto* trendColumn = new QVBoxLayout;
    trendColumn->addLayout(trendBar);
    trendColumn->addWidget(trendView, 1);

    chartsBody = new QWidget(this);
    chartsBody->setObjectName("chartsBody");
    auto* grid = new QGridLayout(chartsBody);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(paretoView, 0, 0, 2, 1);
    grid->addLayout(histogramColumn, 0, 1, 2, 1);
    grid->addLayout(trendColumn, 2, 0, 1, 2);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 1);
    grid->setRowStretch(2, 1);
    // With no result, a plain sentence in place of charts of nothing.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(chartsBody, 1);
    column->addWidget(lbEmpty, 1);

    FillSelectors();
    connect(cbMeasurement, &QComboBox::currentIndexChanged, this,
            [this] { emit measurementChanged(CurrentMeasurement()); });
    connect(cbTrendStep, &QComboBox::currentIndexChanged, this,
            [this] { emit trendStepChanged(CurrentTrendStep()); });
    Rebuild();
}

void RecordsCharts::FillSelectors() {
    const int measurement = std::max(cbMeasurement->currentIndex(), 0);
    const int step = std::max(cbTrendStep->currentIndex(), 0);
    const QSignalBlocker quietMeasurement(cbMeasurement);
    const QSignalBlocker quietStep(cbTrendStep);
    cbMeasurement->clear();
    for (int i = 0; i < history::kMeasurementCount; ++i)
        cbMeasurement->addItem(MeasurementName(static_cast<Measurement>(i), language_));
    cbTrendStep->clear();
    // Day first: per day is what the counters already have.
    cbTrendStep->addItem(Pick(language_, QT_TRANSLATE_NOOP("RecordsCharts", "每天")));
    cbTrendStep->addItem(Pick(language_, QT_TRANSLATE_NOOP("RecordsCharts", "每小时")));
    cbMeasurement->setCurrentIndex(measurement);
    cbTrendStep->setCurrentIndex(step);
    FitToItems(cbMeasurement);
    FitToItems(cbTrendStep);
}

history::Measurement RecordsCharts::CurrentMeasurement() const {
    return static_cast<Measurement>(
        std::clamp(cbMeasurement->currentIndex(), 0, history::kMeasurementCount - 1));
}

history::TrendStep RecordsCharts::CurrentTrendStep() const {
    return cbTrendStep->currentIndex() == 1 ? TrendStep::Hour : TrendStep::Day;
}

void RecordsCharts::Show(const ChartData& data) {
    if (QThread::currentThread() != thread()) {
        // Dropped with the widget if it is gone by then.
        QMetaObject::invokeMethod(
            this, [this, data] { Show(data); }, Qt::QueuedConnection);
        return;
    }
    data_ = data;
    Rebuild();
}

void RecordsCharts::SetLanguage(int languageIndex) {
    language_ = languageIndex;
    FillSelectors();
    Rebuild();
}

void RecordsCharts::Render(ChartKind kind, QPainter& painter, const QRectF& target) const {
    PaintChart(kind, data_, palette(), language_, painter, target);
}

bool RecordsCharts::IsEmpty() const {
    return data_.stats.total.tested == 0;
}

void RecordsCharts::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) Rebuild();
}

void RecordsCharts::Rebuild() {
    const std::pair<QChartView*, ChartKind> views[] = {{paretoView, ChartKind::Pareto},
                                                       {histogramView, ChartKind::Histogram},
                                                       {trendView, ChartKind::Trend}};
    for (const auto& [view, kind] : views) {
        QChart* old = view->chart();
        view->setChart(BuildChart(kind, data_, palette(), language_));
        delete old;
        view->setBackgroundBrush(palette().color(QPalette::Base));
    }
    lbHistogramNote->setText(HistogramNote(data_.histogram, language_));
    lbCapability->setText(CapabilityNote(data_.histogram, language_));
    lbEmpty->setText(NoResults(language_));
    chartsBody->setVisible(!IsEmpty());
    lbEmpty->setVisible(IsEmpty());
}

}  // namespace rx350::records
