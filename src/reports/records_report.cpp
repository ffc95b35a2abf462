/*
 * Turns a set of results into a paged A4 PDF report. WriteRecordsReport runs DrawReport twice. The
 * first run draws into an in-memory buffer only to count the pages. The second run draws into the
 * real file with that count, so each foot can read "n of m". Pages holds the vertical cursor and
 * breaks to a new page, and Line, CountersBlock, NgTable and the chart loop each ask it for room
 * through Take before they draw. ReportNgList, ReportInstruments and DescribeFilter build from the
 * store the lists and texts that the caller puts into RecordsReportContent.
 */
#include "reports/records_report.h"

#include <QBuffer>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>

#include "core/history/history_time.h"
#include "documents/document_font.h"
#include "reports/records_charts.h"
#include "system/translations.h"

namespace rx350::records {

namespace {

// A text of this file in the language the document is drawn in.
QString Pick(int language, const char* source) {
    // The context "RecordsReport" matches the context given to every QT_TRANSLATE_NOOP in this
    // file, so each marked source text finds its translation.
    return platform::TranslateFor(language, "RecordsReport", source);
}

// The explicit length makes the whole std::string convert, rather than stopping at the first null
// byte.
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString LocalTimeText(int64_t utcMs, int32_t offsetMinutes) {
    // Shifts the UTC instant by the station's offset before splitting it into fields, so the table
    // shows the station's local time, not the machine's; an offset of 480 adds 28,800,000 ms.
    const history::CivilTime t = history::CivilFromEpochMs(utcMs + int64_t{offsetMinutes} * 60'000);
    // Every field is zero-padded to a fixed width, so the times line up in their column.
    return QStringLiteral("%1-%2-%3 %4:%5:%6")
        .arg(t.year, 4, 10, QLatin1Char('0'))
        .arg(t.month, 2, 10, QLatin1Char('0'))
        .arg(t.day, 2, 10, QLatin1Char('0'))
        .arg(t.hour, 2, 10, QLatin1Char('0'))
        .arg(t.minute, 2, 10, QLatin1Char('0'))
        .arg(t.second, 2, 10, QLatin1Char('0'));
}

// Bit i names item i; ngItems 0b101 gives the names of items 0 and 2 joined by ", ". Only bits
// below kItemCount are read, and no set bit gives an empty string.
QString FailingItems(uint16_t ngItems, int language) {
    QStringList names;
    for (int i = 0; i < history::kItemCount; ++i)
        if (ngItems & (1u << i)) names << ItemName(i, language);
    return names.join(QStringLiteral(", "));
}

// Paper is white whatever the skin on screen.
QPalette PaperPalette() {
    // Only these four roles are set; every other role keeps QPalette's default.
    QPalette p;
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Mid, QColor(0xC8, 0xC8, 0xC8));
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x5D, 0xA8));
    return p;
}

// Writes down the page, starting a new one where the next block does not fit. The foot of each
// page carries its number, "第 n 页 / 共 m 页", once the count is known (a first pass counts).
class Pages {
public:
    // foot_ reserves 1.6 lines of the foot font at the bottom of each page, and area_ is the rest
    // of the page, in the writer's device units.
    Pages(QPdfWriter& writer, QPainter& painter, const QFont& footFont, int language, int total)
        : writer_(writer),
          painter_(painter),
          footFont_(footFont),
          language_(language),
          total_(total),
          foot_(QFontMetricsF(footFont, &writer).height() * 1.6),
          area_(0, 0, writer.width(), writer.height() - foot_) {}

    qreal Width() const { return area_.width(); }
    int Count() const { return count_; }
    // The top of a block `height` high, on this page or the next.
    qreal Take(qreal height) {
        // The y_ > 0 test puts a block taller than a page at the top of the current empty page,
        // instead of opening yet another page for it.
        if (y_ > 0 && y_ + height > area_.height()) {
            Foot();
            writer_.newPage();
            // count_ starts at 1 and counts the page just opened.
            ++count_;
            y_ = 0;
        }
        const qreal top = y_;
        y_ += height;
        return top;
    }
    // Skip does not check for room; the next Take decides whether the page breaks.
    void Skip(qreal height) { y_ += height; }
    // The last page's foot.
    void Finish() { Foot(); }

private:
    void Foot() {
        // Foot runs in the middle of a caller's drawing, from Take, so the caller's font and pen
        // are saved here and put back after.
        const QFont before = painter_.font();
        const QPen pen = painter_.pen();
        painter_.setFont(footFont_);
        painter_.setPen(QColor(0x44, 0x44, 0x44));
        // In the counting pass total_ is 0, so max shows the current page as the total; in the
        // second pass the first pass's count is used.
        DrawTextLine(painter_, QRectF(0, area_.height(), area_.width(), foot_),
                     Pick(language_, QT_TRANSLATE_NOOP("RecordsReport", "第 %1 页 / 共 %2 页"))
                         .arg(count_)
                         .arg(std::max(total_, count_)),
                     Qt::AlignRight);
        painter_.setFont(before);
        painter_.setPen(pen);
    }

    QPdfWriter& writer_;
    QPainter& painter_;
    QFont footFont_;
    int language_;
    int total_;
    qreal foot_;
    QRectF area_;
    qreal y_ = 0;
    int count_ = 1;
};

void Line(QPainter& painter, Pages& pages, const QFont& font, const QString& text) {
    painter.setFont(font);
    // The metrics are taken on the painter's device, so the heights are in the PDF's units at its
    // resolution.
    const QFontMetricsF metrics(font, painter.device());
    // Each line takes 1.3 times the font height, the extra being spacing between lines.
    const qreal top = pages.Take(metrics.height() * 1.3);
    DrawTextLine(painter, QRectF(0, top, pages.Width(), metrics.height() * 1.3), text);
}

void CountersBlock(QPainter& painter, Pages& pages, const QFont& font, const history::Counters& c,
                   int language) {
    // Five label and value pairs; the loop below draws exactly five columns.
    const QString cells[][2] = {
        {Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "测试数")), QString::number(c.tested)},
        {QStringLiteral("OK"), QString::number(c.ok)},
        {QStringLiteral("NG"), QString::number(c.Ng())},
        {Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "良率")),
         FromUtf8(history::PercentText(c.Yield()))},
        {Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "直通率")),
         FromUtf8(history::PercentText(c.FirstPassYield()))}};
    painter.setFont(font);
    const QFontMetricsF metrics(font, painter.device());
    const qreal row = metrics.height() * 1.4;
    // Both rows are asked for in one Take, so a label and its value are never split across pages.
    const qreal top = pages.Take(row * 2);
    const qreal column = pages.Width() / 5;
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawRect(QRectF(0, top, pages.Width(), row * 2));
    painter.setPen(Qt::black);
    for (int i = 0; i < 5; ++i) {
        DrawTextLine(painter, QRectF(column * i, top, column, row), cells[i][0], Qt::AlignHCenter);
        DrawTextLine(painter, QRectF(column * i, top + row, column, row), cells[i][1],
                     Qt::AlignHCenter);
    }
    // Leaves half a row of space under the box.
    pages.Skip(row * 0.5);
}

void NgTable(QPainter& painter, Pages& pages, const QFont& font, const QFont& bold,
             const RecordsReportContent& content) {
    const int language = content.languageIndex;
    const QString headers[] = {Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "时间")),
                               Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "条码")),
                               Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "工位")),
                               Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "不良项目"))};
    // Column shares of the width; they sum to 1.0.
    const qreal shares[] = {0.22, 0.22, 0.14, 0.42};
    const QFontMetricsF metrics(font, painter.device());
    const qreal row = metrics.height() * 1.25;
    // Each row makes its own Take, so the table can break between any two rows. The header is
    // drawn only once, before the first row.
    const auto drawRow = [&](const QString(&cells)[4], const QFont& f) {
        painter.setFont(f);
        const qreal top = pages.Take(row);
        qreal x = 0;
        for (int i = 0; i < 4; ++i) {
            const qreal width = pages.Width() * shares[i];
            // 97 % of the column width leaves a small gap before the next column.
            DrawTextLine(painter, QRectF(x, top, width * 0.97, row), cells[i]);
            x += width;
        }
    };
    drawRow(headers, bold);
    for (const NgLine& ng : content.ngList) {
        const QString cells[] = {LocalTimeText(ng.timeUtcMs, ng.utcOffsetMinutes), ng.serial,
                                 ng.station, FailingItems(ng.ngItems, language)};
        drawRow(cells, font);
    }
    // Counts the NG results not listed; 2500 NG with 2000 listed prints 500.
    const int64_t left = content.ngTotal - static_cast<int64_t>(content.ngList.size());
    if (left > 0)
        Line(painter, pages, bold,
             Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "另有 %1 个 NG 结果未列出"))
                 .arg(left));
}

}  // namespace

history::StoreResult<std::vector<NgLine>> ReportNgList(history::HistoryStore& store,
                                                       history::HistoryFilter filter,
                                                       int64_t limit) {
    std::vector<NgLine> lines;
    // A set of OK results only has no NG to list.
    if (limit <= 0 || filter.pass.value_or(false)) return lines;
    // The filter arrives by value, so forcing NG here leaves the caller's filter as it was.
    filter.pass = false;
    history::StoreResult<> read =
        store.ForEach(filter, limit, [&](const history::HistoryRecord& r) {
            lines.push_back({r.timeUtcMs, r.utcOffsetMinutes, FromUtf8(r.serial),
                             FromUtf8(r.station), r.NgItems()});
            return true;
        });
    // A store error is returned in place of any lines already gathered.
    if (!read) return read.error();
    return lines;
}

QString DescribeFilter(const history::HistoryFilter& filter, int language) {
    QStringList parts;
    if (!filter.lot.empty())
        parts << Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "批号 %1"))
                     .arg(FromUtf8(filter.lot));
    if (!filter.station.empty())
        parts << Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "工位 %1"))
                     .arg(FromUtf8(filter.station));
    // An exact serial takes precedence over a partial one when both are set.
    if (!filter.serial.empty() || !filter.serialContains.empty())
        parts << Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "条码 %1"))
                     .arg(FromUtf8(filter.serial.empty() ? filter.serialContains : filter.serial));
    if (filter.pass) parts << (*filter.pass ? QStringLiteral("OK") : QStringLiteral("NG"));
    // The day uses the machine's local time zone, not the station offset that the NG table uses.
    const auto day = [](int64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).date().toString(Qt::ISODate);
    };
    if (filter.sinceMs || filter.untilMs) {
        const QString from = filter.sinceMs ? day(*filter.sinceMs) : QString();
        // The bound is exclusive: the last day taken is the one before it ends.
        const QString to = filter.untilMs ? day(*filter.untilMs - 1) : QString();
        // Equal days give a single date. With only one bound, the other side of the dash is empty.
        parts << (from == to ? from : from + QStringLiteral(" – ") + to);
    }
    // A filter with no conditions at all is described as all records.
    if (parts.isEmpty()) parts << Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "全部记录"));
    return parts.join(QStringLiteral(" · "));
}

namespace {

// Stations come from the keys of perStation, with an empty key shown as a dash. The period is the
// first and last keys of perDay in the map's own order.
QStringList HeadingLines(const RecordsReportContent& content) {
    const int language = content.languageIndex;
    const history::StatsReport& stats = content.charts.stats;
    QStringList stations;
    for (const auto& entry : stats.perStation)
        stations << (entry.first.empty() ? QStringLiteral("—") : FromUtf8(entry.first));
    QString period;
    if (!stats.perDay.empty()) {
        const QString first = FromUtf8(stats.perDay.begin()->first);
        const QString last = FromUtf8(stats.perDay.rbegin()->first);
        period = first == last ? first : first + QStringLiteral(" – ") + last;
    }
    QStringList instruments;
    for (const std::string& i : content.instruments) instruments << FromUtf8(i);
    const auto orDash = [](const QString& text) {
        return text.isEmpty() ? QStringLiteral("—") : text;
    };
    return {
        Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "工位: %1"))
            .arg(orDash(stations.join(QStringLiteral(", ")))),
        Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "期间: %1")).arg(orDash(period)),
        Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "筛选: %1"))
            .arg(DescribeFilter(content.filter, language)),
        Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "仪器: %1"))
            .arg(orDash(instruments.join(QStringLiteral("; ")))),
        Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "生成于 %1"))
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))),
    };
}

// Draws the whole report on `writer`; the number of pages it took.
int DrawReport(QPdfWriter& writer, QPainter& painter, const RecordsReportContent& content,
               int totalPages) {
    const int language = content.languageIndex;
    const QFont body = DocumentFont(9);
    const QFont bold = DocumentFont(9, true);
    const QFont heading = DocumentFont(15, true);
    const QFont chartText = DocumentFont(8.5);
    // The foot font is fixed at 8.5 pt, apart from the body fonts.
    Pages pages(writer, painter, DocumentFont(8.5), language, totalPages);

    Line(painter, pages, heading,
         content.title.isEmpty()
             ? Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "测试记录报告"))
             : content.title);
    for (const QString& line : HeadingLines(content)) Line(painter, pages, body, line);
    // Spacing here scales with the page width (1 %), not with the font.
    pages.Skip(pages.Width() * 0.01);
    CountersBlock(painter, pages, bold, content.charts.stats.total, language);

    const QPalette paper = PaperPalette();
    // Each chart is half as tall as the page is wide, and is drawn in 96 % of that height to leave
    // a gap below it.
    const qreal chartHeight = pages.Width() * 0.5;
    for (const ChartKind kind : {ChartKind::Pareto, ChartKind::Histogram, ChartKind::Trend}) {
        const qreal top = pages.Take(chartHeight);
        PaintChart(kind, content.charts, paper, language, painter,
                   QRectF(0, top, pages.Width(), chartHeight * 0.96), &chartText);
        if (kind == ChartKind::Histogram) {
            // The limits' note and the capability figures, under the chart they speak of.
            for (const QString& note : {HistogramNote(content.charts.histogram, language),
                                        CapabilityNote(content.charts.histogram, language)})
                if (!note.isEmpty()) Line(painter, pages, body, note);
            pages.Skip(pages.Width() * 0.01);
        }
    }

    pages.Skip(pages.Width() * 0.02);
    Line(painter, pages, heading,
         Pick(language, QT_TRANSLATE_NOOP("RecordsReport", "NG 记录 (%1)")).arg(content.ngTotal));
    NgTable(painter, pages, body, bold, content);
    // Earlier feet were drawn by Take as each page broke; this draws the last page's foot.
    pages.Finish();
    return pages.Count();
}

}  // namespace

history::StoreResult<std::vector<std::string>> ReportInstruments(
    history::HistoryStore& store, const history::HistoryFilter& filter, int64_t limit) {
    history::SqlStatement s;
    // FilterWhere appends its bound values to s.values. The limit is raised to at least 1, and the
    // rows come most-used first by their count.
    s.sql = "SELECT instrument_serial, product_id, COUNT(*) FROM results" +
            history::FilterWhere(store.Dialect(), filter, s.values) +
            " GROUP BY instrument_serial, product_id ORDER BY 3 DESC LIMIT " +
            std::to_string(std::max<int64_t>(limit, 1));
    std::vector<std::string> instruments;
    const auto integer = [](const history::SqlValue& v) -> int64_t {
        // A cell that is not an integer, such as NULL, reads as 0.
        if (const auto* n = std::get_if<int64_t>(&v)) return *n;
        return 0;
    };
    history::StoreResult<> read = store.Select(
        s, std::vector<history::ColumnKind>(3, history::ColumnKind::Integer),
        [&](const std::vector<history::SqlValue>& row) {
            // Rows with fewer than three cells are passed over.
            if (row.size() < 3) return true;
            const int64_t serial = integer(row[0]);
            char pid[16];
            // The product ID is masked to 16 bits and printed as four hex digits; 1544 gives
            // "0x0608".
            std::snprintf(pid, sizeof pid, "0x%04llx",
                          static_cast<unsigned long long>(integer(row[1]) & 0xFFFF));
            // A serial of 0 is shown as "SN —".
            instruments.push_back((serial ? "SN " + std::to_string(serial) : std::string("SN —")) +
                                  " · PID " + pid + " (" + std::to_string(integer(row[2])) + ")");
            return true;
        });
    if (!read) return read.error();
    return instruments;
}

ReportOutcome WriteRecordsReport(const QString& path, const RecordsReportContent& content) {
    ReportOutcome outcome;
    // QSaveFile writes aside and replaces `path` only on commit, so any failure before that leaves
    // the old file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.error = path + QStringLiteral(": ") + file.errorString();
        return outcome;
    }
    const auto setUp = [&content](QPdfWriter& writer) {
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(content.title);
        writer.setCreator(QStringLiteral("rx350"));
    };
    // A first pass counts the pages for the numbers at their feet.
    int total = 0;
    {
        QBuffer counting;
        // The counting pass goes to memory. If its painter cannot begin, total stays 0 and the
        // feet fall back to the running count.
        counting.open(QIODevice::WriteOnly);
        QPdfWriter writer(&counting);
        setUp(writer);
        QPainter painter;
        if (painter.begin(&writer)) {
            total = DrawReport(writer, painter, content, 0);
            painter.end();
        }
    }
    {
        QPdfWriter writer(&file);
        setUp(writer);
        QPainter painter;
        if (!painter.begin(&writer)) {
            // cancelWriting discards the partial output, so the later commit is never reached and
            // `path` is untouched.
            file.cancelWriting();
            outcome.error = path + QStringLiteral(": cannot draw the report");
            return outcome;
        }
        // The page count reported is the second pass's, the one actually written.
        outcome.pages = DrawReport(writer, painter, content, total);
        if (!painter.end()) {
            file.cancelWriting();
            outcome.error = path + QStringLiteral(": cannot finish the report");
            return outcome;
        }
    }
    if (!file.commit()) {
        outcome.error = path + QStringLiteral(": ") + file.errorString();
        return outcome;
    }
    // written is set only after commit has succeeded.
    outcome.written = true;
    return outcome;
}

}  // namespace rx350::records
