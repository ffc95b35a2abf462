/*
 * Builds an A4 PDF report of test records: a title, the time it was made, a row of counters, three
 * charts and a table of NG results. WriteRecordsReport draws everything through one QPainter into
 * a QPdfWriter that writes to a QSaveFile, so the file at the path is replaced only when drawing
 * ends and the commit succeeds. A Pages object hands each block its top edge and starts a new page
 * when a block would cross the bottom. Every block must be placed through Take or Skip so the
 * running position stays right. ReportNgList reads the NG rows the table lists, and DescribeFilter
 * turns a filter into a one-line summary.
 */
#include "records/records_report.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>

#include "history/history_time.h"
#include "records/records_charts.h"
#include "shell/language.h"

namespace rx350::records {

namespace {

// Chooses one of three UTF-8 literals by language index; the order is simplified Chinese,
// traditional Chinese, English.
QString Pick(int language, const char* simplified, const char* traditional, const char* english) {
    return shell::PickLanguageText(language, QString::fromUtf8(simplified),
                                   QString::fromUtf8(traditional), QString::fromUtf8(english));
}

QString FromUtf8(const std::string& text) {
    // The length is passed explicitly, so the text need not end in a null and any zero byte inside
    // it is kept.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString LocalTimeText(int64_t utcMs, int32_t offsetMinutes) {
    // The UTC instant is shifted by the station's offset (60,000 ms per minute) before it is split
    // into civil fields, so the text is the wall time where the result was taken; an offset of 480
    // adds 28,800,000 ms.
    const history::CivilTime t = history::CivilFromEpochMs(utcMs + int64_t{offsetMinutes} * 60'000);
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(t.month, 2, 10, QLatin1Char('0'))
        .arg(t.day, 2, 10, QLatin1Char('0'))
        .arg(t.hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute, 2, 10, QLatin1Char('0'))
        .arg(t.second, 2, 10, QLatin1Char('0'));
}

QString FailingItems(uint16_t ngItems) {
    QStringList names;
    // Bit i set means item i failed; only the low kItemCount bits are read. For 0b101 this lists
    // items 0 and 2, and with no bit set the text is empty.
    for (int i = 0; i < history::kItemCount; ++i)
        if (ngItems & (1u << i)) names << ItemName(i);
    return names.join(QStringLiteral(", "));
}

// Paper is white whatever the skin on screen.
QPalette PaperPalette() {
    // Only Base, Text, Mid and Highlight are set; every other role keeps the default palette's
    // colour.
    QPalette p;
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Mid, QColor(0xC8, 0xC8, 0xC8));
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x5D, 0xA8));
    return p;
}

// Writes down the page, starting a new one where the next block does not fit.
class Pages {
public:
    // The area is the writer's width() and height() in device units, the same units the painter
    // draws in.
    Pages(QPdfWriter& writer, QPainter& painter)
        : writer_(writer), painter_(painter), area_(0, 0, writer.width(), writer.height()) {}

    qreal Width() const { return area_.width(); }
    int Count() const { return count_; }
    // The top of a block `height` high, on this page or the next.
    qreal Take(qreal height) {
        // The y_ > 0 test keeps the first block of a page where it is, so a block taller than the
        // page overruns it instead of starting page after page. With a page 3300 high, y_ 500 and
        // a block 3000 high, a new page starts, the block's top is 0 and y_ becomes 3000.
        if (y_ > 0 && y_ + height > area_.height()) {
            writer_.newPage();
            // The count starts at 1 for the first page and grows with each new page, so Count is
            // the total.
            ++count_;
            y_ = 0;
        }
        const qreal top = y_;
        y_ += height;
        return top;
    }
    // Adds space without checking the page; the next Take starts a new page if the space pushed
    // past the bottom.
    void Skip(qreal height) { y_ += height; }

private:
    QPdfWriter& writer_;
    QPainter& painter_;
    QRectF area_;
    qreal y_ = 0;
    int count_ = 1;
};

void Line(QPainter& painter, Pages& pages, const QFont& font, const QString& text) {
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    // Each line gets 1.3 times the font's height, and the text is elided at the page width, so a
    // long line ends in an ellipsis instead of wrapping.
    const qreal top = pages.Take(metrics.height() * 1.3);
    painter.drawText(QRectF(0, top, pages.Width(), metrics.height() * 1.3),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(text, Qt::ElideRight, pages.Width()));
}

void CountersBlock(QPainter& painter, Pages& pages, const QFont& font, const history::Counters& c,
                   int language) {
    // Five label/value pairs, one per column; the loop draws each label above its value.
    const QString cells[][2] = {
        {Pick(language, "测试数", "測試數", "Tested"), QString::number(c.tested)},
        {QStringLiteral("OK"), QString::number(c.ok)},
        {QStringLiteral("NG"), QString::number(c.Ng())},
        {Pick(language, "良率", "良率", "Yield"), FromUtf8(history::PercentText(c.Yield()))},
        {Pick(language, "直通率", "直通率", "First-pass yield"),
         FromUtf8(history::PercentText(c.FirstPassYield()))}};
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    const qreal row = metrics.height() * 1.4;
    // Both rows are taken as one block, so a label and its value never land on different pages.
    const qreal top = pages.Take(row * 2);
    const qreal column = pages.Width() / 5;
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(QRectF(0, top, pages.Width(), row * 2));
    painter.setPen(Qt::black);
    for (int i = 0; i < 5; ++i) {
        painter.drawText(QRectF(column * i, top, column, row), Qt::AlignCenter, cells[i][0]);
        painter.drawText(QRectF(column * i, top + row, column, row), Qt::AlignCenter, cells[i][1]);
    }
    // Half a row of space below the box.
    pages.Skip(row * 0.5);
}

void NgTable(QPainter& painter, Pages& pages, const QFont& font, const QFont& bold,
             const RecordsReportContent& content) {
    const int language = content.languageIndex;
    const QString headers[] = {Pick(language, "时间", "時間", "Time"),
                               Pick(language, "条码", "條碼", "Serial"),
                               Pick(language, "工位", "工位", "Station"),
                               Pick(language, "不良项目", "不良項目", "Failed items")};
    // The column shares add up to 1.0 of the page width.
    const qreal shares[] = {0.22, 0.22, 0.14, 0.42};
    const QFontMetricsF metrics(font, painter.device());
    const qreal row = metrics.height() * 1.25;
    const auto drawRow = [&](const QString(&cells)[4], const QFont& f) {
        painter.setFont(f);
        const qreal top = pages.Take(row);
        qreal x = 0;
        for (int i = 0; i < 4; ++i) {
            const qreal width = pages.Width() * shares[i];
            painter.drawText(QRectF(x, top, width, row), Qt::AlignLeft | Qt::AlignVCenter,
                             QFontMetricsF(f, painter.device())
                                 .elidedText(cells[i], Qt::ElideRight, width * 0.97));
            x += width;
        }
    };
    // The header row is drawn once, before the first row; rows that move onto a later page have no
    // header above them.
    drawRow(headers, bold);
    for (const NgLine& ng : content.ngList) {
        const QString cells[] = {LocalTimeText(ng.timeUtcMs, ng.utcOffsetMinutes), ng.serial,
                                 ng.station, FailingItems(ng.ngItems)};
        drawRow(cells, font);
    }
    // When the list holds fewer rows than ngTotal, a closing line gives the difference: 1200 NG
    // with 1000 listed gives "200 more".
    const int64_t left = content.ngTotal - static_cast<int64_t>(content.ngList.size());
    if (left > 0)
        Line(painter, pages, bold,
             Pick(language, "另有 %1 个 NG 结果未列出", "另有 %1 個 NG 結果未列出",
                  "%1 more NG results not listed")
                 .arg(left));
}

}  // namespace

history::StoreResult<std::vector<NgLine>> ReportNgList(history::HistoryQueries& store,
                                                       history::HistoryFilter filter,
                                                       int64_t limit) {
    std::vector<NgLine> lines;
    // A set of OK results only has no NG to list.
    if (limit <= 0 || filter.pass.value_or(false)) return lines;
    // Forcing the verdict to NG also narrows a filter that had no verdict set.
    filter.pass = false;
    history::StoreResult<> read =
        store.ForEach(filter, limit, [&](const history::HistoryRecord& r) {
            lines.push_back({r.timeUtcMs, r.utcOffsetMinutes, FromUtf8(r.serial),
                             FromUtf8(r.station), r.NgItems()});
            return true;
        });
    // On a read error, the rows gathered so far are dropped and only the error is returned.
    if (!read) return read.error();
    return lines;
}

QString DescribeFilter(const history::HistoryFilter& filter, int language) {
    QStringList parts;
    // The parts come in a fixed order (lot, station, serial, verdict, dates) and are joined with "
    // · ".
    if (!filter.lot.empty())
        parts << Pick(language, "批号 %1", "批號 %1", "Lot %1").arg(FromUtf8(filter.lot));
    if (!filter.station.empty())
        parts << Pick(language, "工位 %1", "工位 %1", "Station %1").arg(FromUtf8(filter.station));
    if (!filter.serial.empty() || !filter.serialContains.empty())
        parts << Pick(language, "条码 %1", "條碼 %1", "Serial %1")
                     .arg(FromUtf8(filter.serial.empty() ? filter.serialContains : filter.serial));
    if (filter.pass) parts << (*filter.pass ? QStringLiteral("OK") : QStringLiteral("NG"));
    const auto day = [](int64_t ms) {
        // The day is taken in the machine's local time.
        return QDateTime::fromMSecsSinceEpoch(ms).date().toString(Qt::ISODate);
    };
    if (filter.sinceMs || filter.untilMs) {
        const QString from = filter.sinceMs ? day(*filter.sinceMs) : QString();
        // The bound is exclusive: the last day taken is the one before it ends.
        const QString to = filter.untilMs ? day(*filter.untilMs - 1) : QString();
        // A range that begins and ends on the same day shows one date; an open end leaves that
        // side of the dash empty.
        parts << (from == to ? from : from + QStringLiteral(" – ") + to);
    }
    // A filter with no criteria is described as all results.
    if (parts.isEmpty()) parts << Pick(language, "全部记录", "全部記錄", "All results");
    return parts.join(QStringLiteral(" · "));
}

ReportOutcome WriteRecordsReport(const QString& path, const RecordsReportContent& content) {
    ReportOutcome outcome;
    QSaveFile file(path);
    // The returned outcome has written false, and its error names the path and the reason.
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.error = path + QStringLiteral(": ") + file.errorString();
        return outcome;
    }
    const int language = content.languageIndex;
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        // At 300 dpi a device unit is 1/300 inch; every size below comes from the page width or
        // from font metrics, so the layout follows the resolution.
        writer.setResolution(300);
        writer.setTitle(content.title);
        writer.setCreator(QStringLiteral("rx350"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            // Cancelling means the commit never happens, so an existing file at the path stays as
            // it was.
            file.cancelWriting();
            outcome.error = path + QStringLiteral(": cannot draw the report");
            return outcome;
        }
        Pages pages(writer, painter);
        // Latin text in a Latin face (its digits stay searchable and copyable in every
        // reader), Chinese in the CJK face.
        QFont body;
        // Both families are named, so characters the first face lacks are drawn from the second.
        body.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
        body.setPointSizeF(9);
        QFont bold = body;
        bold.setBold(true);
        QFont heading = bold;
        heading.setPointSizeF(15);

        Line(painter, pages, heading,
             content.title.isEmpty()
                 ? Pick(language, "测试记录报告", "測試記錄報告", "Test records report")
                 : content.title);
        Line(painter, pages, body,
             Pick(language, "生成于 %1", "產生於 %1", "Made %1")
                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        // A gap of 1 % of the page width.
        pages.Skip(pages.Width() * 0.01);
        CountersBlock(painter, pages, bold, content.charts.stats.total, language);

        const QPalette paper = PaperPalette();
        // Each chart is half the page width tall, drawn into 96 % of its block so a gap stays
        // below it.
        const qreal chartHeight = pages.Width() * 0.5;
        for (const ChartKind kind : {ChartKind::Pareto, ChartKind::Histogram, ChartKind::Trend}) {
            const qreal top = pages.Take(chartHeight);
            PaintChart(kind, content.charts, paper, language, painter,
                       QRectF(0, top, pages.Width(), chartHeight * 0.96));
        }

        pages.Skip(pages.Width() * 0.02);
        Line(
            painter, pages, heading,
            Pick(language, "NG 记录 (%1)", "NG 記錄 (%1)", "NG results (%1)").arg(content.ngTotal));
        NgTable(painter, pages, body, bold, content);
        // The page count is read before the painter ends; ending it starts no further page.
        outcome.pages = pages.Count();
        if (!painter.end()) {
            file.cancelWriting();
            outcome.error = path + QStringLiteral(": cannot finish the report");
            return outcome;
        }
    }
    // The commit moves the finished PDF into place; on failure the outcome carries the file's
    // error text.
    if (!file.commit()) {
        outcome.error = path + QStringLiteral(": ") + file.errorString();
        return outcome;
    }
    outcome.written = true;
    return outcome;
}

}  // namespace rx350::records
