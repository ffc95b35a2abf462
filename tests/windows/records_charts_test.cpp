// The records charts as the window shows them (the bars, lines, axes and selectors of each
// chart, from any thread, in the skin's colours and the language in use) and the PDF report
// read back as pages of text.
#include "reports/records_charts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "reports/records_report.h"
#include "support/test_support.h"
#include "ui/widgets/skins.h"

using namespace rx350;
using namespace rx350::history;
using namespace rx350::records;

namespace {

// Builds one day of one station with counts picked so each check has a worked figure. 100 of 120
// OK gives the 83.33% yield and 99 of 110 first tests gives the 90.00% first-pass yield that the
// report must print. The NG counts 12, 8 and 4 on items 0, 2 and 7 total 24.
ChartData Sample() {
    ChartData d;
    Counters c;
    c.tested = 120;
    c.ok = 100;
    c.firstTested = 110;
    c.firstOk = 99;
    c.ngPerItem[0] = 12;
    c.ngPerItem[2] = 8;
    c.ngPerItem[7] = 4;
    d.stats.Add("2024-05-01", "line-1", c);
    // The pareto made from these counts must read 12, 8 and 4 in its bars, and its cumulative line
    // must read 12/24, 20/24 and 24/24 of the NG count.
    d.pareto = ParetoOf(c);
    Histogram& h = d.histogram;
    h.measurement = Measurement::Vcc;
    h.limits = LimitRange{0, 100};
    h.plan = PlanBins(0, 100, true);
    for (int i = 0; i < h.plan.count; ++i) {
        // A triangle of counts that peaks at 16 on bin 4 and falls by 2 for each bin away, never
        // below 1. Bins 0 to 4 get 8, 10, 12, 14 and 16. From bin 12 on the formula gives 0 or
        // less, so the floor of 1 applies.
        const int64_t count = 16 - std::abs(i - 4) * 2 > 0 ? 16 - std::abs(i - 4) * 2 : 1;
        // Each row sits at the middle of its bin (5, 15, 25…). The third field is filled only from
        // bin 11 up. With the 16 bins that the bar check expects, those bins give 2+1+1+1+1 = 6 in
        // that field, and the row at 170 adds 3, making the 9 that the note must report.
        AddHistogramRow(h, {i * 10 + 5, count, i > 10 ? count : 0, 0, 0});
    }
    // At 170 this row lies past the last bin the chart plots, and its 3 are what the note must
    // report as above.
    AddHistogramRow(h, {170, 3, 3, 0, 0});
    AddHistogramRow(h, {20, 0, 0, 5, 5});  // open lines: counted, not plotted
    d.step = TrendStep::Day;
    // Five days with 24 tested and 20, 21, 22, 20, 21 OK (20 + day % 3), so the second point's
    // yield is 21/24 = 87.5%.
    for (int day = 0; day < 5; ++day)
        d.trend.push_back({DaysFromCivil(2024, 5, 1 + day) * kMsPerDay, 24, 20 + day % 3});
    return d;
}

// Returns the series of type Series that comes skip-th among those of that type, in the chart's
// order, or nullptr when there are fewer. skip is counted down only on matching series, so series
// of other kinds in between do not count.
template <typename Series>
Series* FindSeries(QChart* chart, int skip = 0) {
    for (QAbstractSeries* s : chart->series())
        if (auto* found = qobject_cast<Series*>(s); found && skip-- == 0) return found;
    return nullptr;
}

// Runs a command-line tool and returns what it printed, waiting at most 30 s. A tool that fails or
// times out gives whatever output it had written, often nothing, so the text checks that follow
// fail rather than this helper.
QString PdfText(const QString& tool, const QStringList& args) {
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

// Each slot builds its own RecordsCharts. Only the temporary folder dir_ is shared, and the PDFs
// written into it are removed with it when the test object goes.
class RecordsChartsTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    void chartsShowTheData() {
        RecordsCharts charts;
        // Language index 2 is the one whose titles and labels the checks below expect in English;
        // switching to index 0 later gives the Chinese ones.
        charts.SetLanguage(2);
        charts.Show(Sample());

        QChart* pareto = charts.paretoView->chart();
        QCOMPARE(pareto->title(), QStringLiteral("NG causes"));
        // The first bar set of the pareto holds one bar for each cause, items 0, 2 and 7 of the
        // sample, in falling order.
        QBarSet* causes = FindSeries<QBarSeries>(pareto)->barSets().front();
        QCOMPARE(causes->count(), 3);
        QCOMPARE(causes->at(0), 12.0);
        QCOMPARE(causes->at(2), 4.0);
        auto* items = qobject_cast<QBarCategoryAxis*>(pareto->axes(Qt::Horizontal).front());
        // The items in the grid's words, in the chart's language.
        QCOMPARE(items->categories(), (QStringList{QStringLiteral("Vcc"), QStringLiteral("D+"),
                                                   QStringLiteral("MOSFET")}));
        QLineSeries* share = FindSeries<QLineSeries>(pareto);
        QCOMPARE(share->count(), 3);
        // The cumulative share after two causes: (12 + 8) / 24 × 100 ≈ 83.3%.
        QCOMPARE(share->at(1).y(), 20.0 / 24 * 100);
        QCOMPARE(pareto->axes(Qt::Vertical).size(), 2);  // counts and the cumulative share

        // The histogram's bars, and the limits 0 and 1.00 Ω as lines at their place among the
        // bins of 0.10 Ω (bar i stands at x = i).
        QChart* histogram = charts.histogramView->chart();
        // Sixteen bins: bars 0 to 9 lie between the limits and six more lie past the high one.
        QCOMPARE(FindSeries<QBarSeries>(histogram)->barSets().front()->count(), 16);
        // The limit lines are the first and second line series of the histogram, the low one
        // before the high one.
        QLineSeries* low = FindSeries<QLineSeries>(histogram);
        QLineSeries* high = FindSeries<QLineSeries>(histogram, 1);
        QVERIFY(low && high);
        // A limit falls on a bin edge. 0 is the left edge of bar 0, at x = -0.5, and 100 (1.00 Ω)
        // is ten bins of 10 later, the right edge of bar 9, at x = 9.5.
        QCOMPARE(low->at(0).x(), -0.5);
        QCOMPARE(high->at(0).x(), 9.5);
        QVERIFY(high->name().startsWith(QStringLiteral("High limit 1")));
        // The note counts what the bars cannot show: values outside the limits, values above the
        // plotted range, and the open/short results of the row at 20.
        QVERIFY2(charts.lbHistogramNote->text().contains(QStringLiteral("9 outside the limits")),
                 qPrintable(charts.lbHistogramNote->text()));
        QVERIFY(charts.lbHistogramNote->text().contains(QStringLiteral("3 above")));
        QVERIFY2(
            charts.lbHistogramNote->text().contains(QStringLiteral("5 open/short not plotted")),
            qPrintable(charts.lbHistogramNote->text()));
        QVERIFY2(charts.lbCapability->text().contains(QStringLiteral("Cpk ")),
                 qPrintable(charts.lbCapability->text()));

        QLineSeries* yield = FindSeries<QLineSeries>(charts.trendView->chart());
        QCOMPARE(yield->count(), 5);
        QCOMPARE(yield->at(1).y(), 21.0 / 24 * 100);

        // Switching the language retitles the charts already shown, without another call to Show.
        charts.SetLanguage(0);
        QCOMPARE(charts.paretoView->chart()->title(), QStringLiteral("不良原因"));
        QCOMPARE(qobject_cast<QBarCategoryAxis*>(
                     charts.paretoView->chart()->axes(Qt::Horizontal).front())
                     ->categories()
                     .back(),
                 QStringLiteral("MOS管"));
        // Entry 4 of the measurement selector is the Standby one, as the selector test confirms.
        QCOMPARE(charts.cbMeasurement->itemText(4), QStringLiteral("待机电压"));
    }

    // No result: a sentence in place of the charts, and no axis dated 1970.
    void emptyDataShowsASentenceInPlaceOfCharts() {
        RecordsCharts charts;
        charts.SetLanguage(2);
        // The window is shown so that isVisible reports the real state of the label and body;
        // under a hidden top level it is false for every child.
        charts.resize(900, 600);
        charts.show();
        charts.Show(ChartData{});
        QVERIFY(charts.IsEmpty());
        QVERIFY(charts.lbEmpty->isVisible());
        QVERIFY(!charts.chartsBody->isVisible());
        QCOMPARE(charts.lbEmpty->text(), QStringLiteral("No results"));
        QVERIFY(charts.lbHistogramNote->text().isEmpty());
        auto* time =
            qobject_cast<QDateTimeAxis*>(charts.trendView->chart()->axes(Qt::Horizontal).front());
        // An empty trend still gets a time axis with a real range and hidden labels, not one that
        // starts at time 0.
        QVERIFY(time->min().date().year() > 1970);
        QVERIFY(!time->labelsVisible());
        // Data shown after the empty state swaps the sentence back out for the charts.
        charts.Show(Sample());
        QVERIFY(!charts.lbEmpty->isVisible());
        QVERIFY(charts.chartsBody->isVisible());
    }

    void selectorsAskForANewQuery() {
        RecordsCharts charts;
        QSignalSpy measurement(&charts, &RecordsCharts::measurementChanged);
        QSignalSpy step(&charts, &RecordsCharts::trendStepChanged);
        // Changing a selector from code emits its signal, which carries the new value as its first
        // argument. Index 4 of the measurements is Standby, and index 1 of the trend steps is
        // Hour.
        charts.cbMeasurement->setCurrentIndex(4);
        charts.cbTrendStep->setCurrentIndex(1);
        QCOMPARE(measurement.size(), 1);
        QCOMPARE(measurement.front().front().value<Measurement>(), Measurement::Standby);
        QCOMPARE(step.front().front().value<TrendStep>(), TrendStep::Hour);
        // A change of language keeps the choices and asks for nothing.
        charts.SetLanguage(1);
        QCOMPARE(charts.CurrentMeasurement(), Measurement::Standby);
        QCOMPARE(charts.CurrentTrendStep(), TrendStep::Hour);
        // Still one emission: retranslating the selectors does not count as a new choice.
        QCOMPARE(measurement.size(), 1);
    }

    void showFromAWorkerThreadLandsOnTheWidgetsThread() {
        RecordsCharts charts;
        // Show is called from a thread that is not the widgets' thread, and that thread is joined
        // before any check.
        std::thread worker([&charts] { charts.Show(Sample()); });
        worker.join();
        // QTRY_COMPARE turns the event loop until the data is there, so work that Show hands to
        // the widgets' thread gets its turn to run.
        QTRY_COMPARE(charts.Data().stats.total.tested, 120);
        QCOMPARE(FindSeries<QBarSeries>(charts.paretoView->chart())->barSets().front()->count(), 3);
    }

    void chartsFollowTheSkin() {
        RecordsCharts charts;
        charts.Show(Sample());
        // A dark palette set on this widget alone. The chart takes its ground from Base, its title
        // from Text and its bars from Highlight.
        QPalette dark = charts.palette();
        dark.setColor(QPalette::Base, QColor(0x20, 0x22, 0x28));
        dark.setColor(QPalette::Text, QColor(0xE8, 0xE8, 0xE8));
        dark.setColor(QPalette::Highlight, QColor(0x4A, 0x90, 0xE2));
        charts.setPalette(dark);
        QChart* chart = charts.histogramView->chart();
        QCOMPARE(chart->backgroundBrush().color(), QColor(0x20, 0x22, 0x28));
        QCOMPARE(chart->titleBrush().color(), QColor(0xE8, 0xE8, 0xE8));
        QCOMPARE(FindSeries<QBarSeries>(chart)->barSets().front()->color(),
                 QColor(0x4A, 0x90, 0xE2));
        // The limit lines stay readable on the dark ground.
        QVERIFY(FindSeries<QLineSeries>(chart)->pen().color().lightness() > 128);
        // A skin whose accent (the bars) is red gets limit lines of another hue.
        dark.setColor(QPalette::Highlight, QColor(0xD0, 0x20, 0x30));
        charts.setPalette(dark);
        const int hue =
            FindSeries<QLineSeries>(charts.histogramView->chart())->pen().color().hslHue();
        // A hue between 60 and 300 keeps the line away from the reds around 0/360, where this
        // accent lies.
        QVERIFY2(hue > 60 && hue < 300, qPrintable(QString::number(hue)));

        // Pictures to look at: RX350_CHART_PICTURES=folder.
        const QString pictures = qEnvironmentVariable("RX350_CHART_PICTURES");
        if (!pictures.isEmpty()) {
            // Resets the widget's own palette so that the skins applied to the application below
            // show through.
            charts.setPalette(QPalette());
            charts.resize(1100, 760);
            charts.show();
            // One picture for each kind of skin: taken[isDark] marks light or dark as done, so
            // only the first skin of each kind is saved.
            bool taken[2] = {false, false};
            for (int skin = 0; skin < platform::SkinList::kCount; ++skin) {
                platform::SkinList::Apply(skin);
                const bool isDark = platform::SkinList::IsDark(QApplication::palette());
                if (taken[isDark]) continue;
                taken[isDark] = true;
                charts.grab().save(pictures + (isDark ? "/charts-dark.png" : "/charts-light.png"));
            }
        }
    }

    void reportIsReadBackAsPages() {
        // Both poppler tools are needed: pdfinfo for the page count and paper size, and pdftotext
        // for the text.
        const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
        const QString pdfinfo = QStandardPaths::findExecutable("pdfinfo");
        RX350_REQUIRE_OR_SKIP(!pdftotext.isEmpty() && !pdfinfo.isEmpty(),
                              "poppler-utils is not installed (scripts/install-deps.sh)");
        RecordsReportContent content;
        content.languageIndex = 2;
        HistoryFilter filter;
        filter.lot = "L7";
        filter.station = "line-1";
        content.title = QStringLiteral("Test records report");
        content.filter = filter;
        content.instruments = {"SN 12345 · PID 0x0608 (150)"};
        content.charts = Sample();
        // 150 NG lines one minute apart, with serials SN-0000 to SN-0149. With ngTotal at 170, the
        // report must say that 20 more results are not listed.
        for (int i = 0; i < 150; ++i)
            content.ngList.push_back({1714521600000 + i * 60000, 480,
                                      QStringLiteral("SN-%1").arg(i, 4, 10, QLatin1Char('0')),
                                      QStringLiteral("line-1"), uint16_t(i % 2 ? 1 : 0x84)});
        content.ngTotal = 170;
        const QString path = dir_.path() + "/report.pdf";
        const ReportOutcome outcome = WriteRecordsReport(path, content);
        QVERIFY2(outcome.written, qPrintable(outcome.error));

        const QString pictures = qEnvironmentVariable("RX350_CHART_PICTURES");
        if (!pictures.isEmpty()) {
            QFile::remove(pictures + "/report.pdf");
            QFile::copy(path, pictures + "/report.pdf");
        }
        const QString info = PdfText(pdfinfo, {path});
        // pdfinfo prints a "Pages:" line. The pattern pins it to the count the writer reported,
        // followed by a newline, so 3 cannot match 30.
        QVERIFY2(
            info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(outcome.pages))),
            qPrintable(info));
        QVERIFY(outcome.pages >= 3);  // the charts, then 150 lines over more pages
        QVERIFY(info.contains(QStringLiteral("A4")));
        const QString text = PdfText(pdftotext, {"-layout", path, "-"});
        // 83.33% and 90.00% are the sample's 100/120 and 99/110. "Page N of N" checks that the
        // last footer uses the same total as the first.
        for (const QString& expected :
             {QStringLiteral("Lot L7 · Station line-1"), QStringLiteral("120"),
              QStringLiteral("83.33%"), QStringLiteral("90.00%"), QStringLiteral("SN-0000"),
              QStringLiteral("SN-0149"), QStringLiteral("2024-05-01 08:00:00"),
              QStringLiteral("D+, MOS"), QStringLiteral("20 more NG results not listed"),
              QStringLiteral("Stations: line-1"), QStringLiteral("Period: 2024-05-01"),
              QStringLiteral("Filter: Lot L7 · Station line-1"),
              QStringLiteral("Instruments: SN 12345 · PID 0x0608 (150)"), QStringLiteral("Made "),
              QStringLiteral("9 outside the limits"), QStringLiteral("5 open/short not plotted"),
              QStringLiteral("Cpk "), QStringLiteral("Page 1 of %1").arg(outcome.pages),
              QStringLiteral("Page %1 of %1").arg(outcome.pages)})
            QVERIFY2(text.contains(expected), qPrintable(expected));
        // The last page carries the end of the list.
        const QString last = PdfText(pdftotext, {"-f", QString::number(outcome.pages), "-l",
                                                 QString::number(outcome.pages), path, "-"});
        QVERIFY(last.contains(QStringLiteral("SN-0149")));
    }

    // A Chinese report's text layer gives back the characters drawn: no Kangxi radical or CJK
    // compatibility code point stands in for an ideograph that shares its glyph.
    void chineseReportCopiesTheCharactersDrawn() {
        const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
        // Only pdftotext is needed here, so this slot skips on that tool alone.
        if (pdftotext.isEmpty()) QSKIP("poppler-utils is not installed (scripts/install-deps.sh)");
        RecordsReportContent content;
        content.languageIndex = 0;
        content.filter.station = "线体-1";
        content.charts = Sample();
        for (int i = 0; i < 3; ++i)
            content.ngList.push_back({1714521600000 + i * 60000, 480,
                                      QStringLiteral("长-%1").arg(i), QStringLiteral("线体-1"),
                                      uint16_t(0x20 | 0x100)});
        content.ngTotal = 3;
        const QString path = dir_.path() + "/report-zh.pdf";
        const ReportOutcome outcome = WriteRecordsReport(path, content);
        QVERIFY2(outcome.written, qPrintable(outcome.error));
        // -raw: the text in the order it was drawn, with the spaces drawn (the layout mode drops
        // some between Chinese and digits on short lines).
        const QString text = PdfText(pdftotext, {"-raw", path, "-"});
        for (const QString& expected :
             {QStringLiteral("测试记录报告"), QStringLiteral("生成于"),
              QStringLiteral("工位: line-1"), QStringLiteral("筛选: 工位 线体-1"),
              QStringLiteral("不良原因"), QStringLiteral("芯片协议, 待机电压"),
              QStringLiteral("长-0"), QStringLiteral("个超出限值"),
              QStringLiteral("个开路/短路 未绘出"),
              QStringLiteral("第 1 页 / 共 %1 页").arg(outcome.pages)})
            QVERIFY2(text.contains(expected),
                     qPrintable(expected + QStringLiteral(" in:\n") + text));
        // Checks each UTF-16 unit against the CJK Radicals Supplement and Kangxi Radicals blocks
        // (0x2E80–0x2FDF), CJK Compatibility Ideographs (0xF900–0xFAFF) and CJK Compatibility
        // (0x3300–0x33FF). A failure prints the code point in hex.
        for (const QChar c : text) {
            const ushort u = c.unicode();
            const bool radical = u >= 0x2E80 && u <= 0x2FDF;
            const bool compatibility = (u >= 0xF900 && u <= 0xFAFF) || (u >= 0x3300 && u <= 0x33FF);
            QVERIFY2(!radical && !compatibility, qPrintable(QString::number(u, 16)));
        }
    }

    void reportToAPathThatCannotBeWrittenSaysSo() {
        // A plain file with the folder's name makes the report's parent path a file, so the write
        // fails whatever the permissions are.
        QFile blocker(dir_.path() + "/not-a-folder");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = dir_.path() + "/not-a-folder/report.pdf";
        // The content is empty, so the failure can only come from the path.
        const ReportOutcome outcome = WriteRecordsReport(path, RecordsReportContent{});
        QVERIFY(!outcome.written);
        // The error message leads with the path that could not be written.
        QVERIFY2(outcome.error.startsWith(path), qPrintable(outcome.error));
    }
};

QTEST_MAIN(RecordsChartsTest)
#include "records_charts_test.moc"
