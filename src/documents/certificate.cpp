/*
 * Draws a one-page A4 PDF certificate for one stored test record and computes the figures behind
 * its gauges. WriteCertificate opens a QSaveFile, points a QPdfWriter at it and paints in
 * millimetres, converted by Page. It draws the heading with a coloured verdict box, ten detail
 * pairs in two columns, the result grid with a Gauge for each row GaugeOf accepts, and then the
 * record's SHA-256 and UUID. Pick supplies each text in one of three languages. The file is
 * committed only after painting ends; any failure cancels the save and returns the path with a
 * reason.
 */
#include "documents/certificate.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <algorithm>

#include "core/base/language.h"
#include "core/base/sha256.h"
#include "core/history/history_time.h"
#include "core/results/instrument_messages.h"
#include "documents/document_font.h"

namespace rx350::records {

namespace {

// Chooses one of three UTF-8 literals by language index through shell::PickLanguageText, so each
// call site gives its text in all three languages.
QString Pick(int language, const char* simplified, const char* traditional, const char* english) {
    return shell::PickLanguageText(language, QString::fromUtf8(simplified),
                                   QString::fromUtf8(traditional), QString::fromUtf8(english));
}

// Converts with an explicit length, so the whole std::string is taken, including any embedded zero
// bytes.
QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An empty field prints as an em dash rather than as a blank cell.
QString OrDash(const std::string& text) {
    return text.empty() ? QStringLiteral("—") : Utf8(text);
}

// Only a leading digit counts, so texts such as "开路" or "<2.0" get no gauge.
bool ShowsNumber(const std::string& text) {
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

// Millimetres on the page to the writer's units.
class Page {
public:
    // The writer's resolution is in dots per inch, and dividing by 25.4 gives dots per millimetre,
    // about 11.81 at 300 dpi. The value is fixed at construction, so a Page must be made after the
    // resolution is set.
    explicit Page(const QPdfWriter& writer) : dotsPerMm_(writer.resolution() / 25.4) {}
    // Scales a length in mm to device units; for example, 15 mm at 300 dpi is about 177 dots.
    qreal operator()(qreal mm) const { return mm * dotsPerMm_; }
    QRectF Rect(qreal x, qreal y, qreal w, qreal h) const {
        return {(*this)(x), (*this)(y), (*this)(w), (*this)(h)};
    }

private:
    qreal dotsPerMm_;
};

// kOk and kNg colour the verdict box, the gauge mark and NG rows; kRule draws the grid and scale
// lines; kBand fills the span between a gauge's limits.
const QColor kOk(0x1B, 0x7A, 0x3A);
const QColor kNg(0xB3, 0x26, 0x1E);
const QColor kRule(0x9A, 0x9A, 0x9A);
const QColor kBand(0xD6, 0xEE, 0xDC);

void Text(QPainter& p, const QRectF& r, const QString& text,
          Qt::Alignment alignment = Qt::AlignLeft) {
    DrawTextLine(p, r, text, alignment);
}

// The value between its limits: the band of the limits, a scale a quarter of their span wider
// on either side, and a mark at the value (at the end of the scale when beyond it).
void Gauge(QPainter& p, const QRectF& r, const GaugeFigures& g) {
    // The floor on span keeps the division below finite when both limits are equal.
    const double span = std::max(g.high - g.low, 1e-9);
    // Example: limits 2.0 and 5.0 give a span of 3 and a scale from 1.25 to 5.75, so the band
    // covers the middle two thirds.
    const double from = g.low - span / 4;
    const double to = g.high + span / 4;
    const auto x = [&](double v) {
        // Values outside the scale are clamped, so in that example a value of 9.0 is marked at the
        // right end.
        return r.left() + r.width() * (std::clamp(v, from, to) - from) / (to - from);
    };
    const qreal mid = r.center().y();
    // Every size in the gauge is a fraction of r's height, so it scales with the row.
    const qreal h = r.height() * 0.3;
    // Saving and restoring leaves the caller's pen and brush unchanged for the next row's text.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(kBand);
    p.drawRect(QRectF(QPointF(x(g.low), mid - h), QPointF(x(g.high), mid + h)));
    p.setPen(QPen(kRule, r.height() * 0.04));
    p.drawLine(QPointF(r.left(), mid), QPointF(r.right(), mid));
    p.setPen(QPen(Qt::black, r.height() * 0.05));
    for (const double limit : {g.low, g.high})
        p.drawLine(QPointF(x(limit), mid - h * 1.3), QPointF(x(limit), mid + h * 1.3));
    const QColor mark = g.inside ? kOk : kNg;
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    const qreal at = x(g.value);
    // A triangle with its tip on the centre line at the value and its base above, plus a thin bar
    // crossing the scale at the same place.
    QPainterPath triangle;
    triangle.moveTo(at, mid);
    triangle.lineTo(at - h, mid - h * 1.6);
    triangle.lineTo(at + h, mid - h * 1.6);
    triangle.closeSubpath();
    p.drawPath(triangle);
    p.drawRect(QRectF(at - h * 0.15, mid - h * 1.3, h * 0.3, h * 2.6));
    p.restore();
}

}  // namespace

std::string RecordSha256(const history::HistoryRecord& record) {
    // Hashes the stored raw bytes, not the decoded rows, so the same hash can be recomputed from
    // the stored data.
    return core::Sha256Hex(record.record.data(), record.record.size());
}

std::optional<GaugeFigures> GaugeOf(const history::HistoryRecord& record, int item) {
    using history::Measurement;
    std::optional<Measurement> measurement;
    int valueIndex = 0;  // in MeasuredValues
    // Only grid items 0-3 and 8 can have a gauge. Items 0-3 map to the Measurement with the same
    // number and to the same index in MeasuredValues; item 8 maps to Standby and index 4.
    switch (item) {
        case 0:
        case 1:
        case 2:
        case 3:
            measurement = static_cast<Measurement>(item);
            valueIndex = item;
            break;
        case 8:
            measurement = Measurement::Standby;
            valueIndex = 4;
            break;
        default:
            return std::nullopt;
    }
    const history::ItemRow& row = record.rows[static_cast<size_t>(item)];
    // A row without a verdict, or whose measured text does not start with a digit, gets no gauge.
    if (row.verdict.empty() || !ShowsNumber(row.measured)) return std::nullopt;
    const std::optional<history::LimitRange> limits =
        history::LimitsOf(record.record, *measurement);
    if (!limits) return std::nullopt;
    // Limits are stored as integers in units of 1/scale, and dividing brings them to the row's
    // unit; for example, with a scale of 100 a stored 1000 becomes 10.0.
    const double scale = static_cast<double>(history::MeasurementScale(*measurement));
    GaugeFigures g;
    // The value comes from the decoded result, not from the row's text.
    g.value = history::MeasuredValues(record.Result())[static_cast<size_t>(valueIndex)];
    g.low = static_cast<double>(limits->low) / scale;
    g.high = static_cast<double>(limits->high) / scale;
    // Any verdict other than NG counts as inside and draws the mark in kOk.
    g.inside = row.verdict != "NG";
    return g;
}

CertificateOutcome WriteCertificate(const QString& path, const history::HistoryRecord& record,
                                    int language) {
    CertificateOutcome outcome;
    // QSaveFile writes to a temporary file. The path is replaced only on commit, and cancelWriting
    // discards the temporary.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.error = path + QStringLiteral(": ") + file.errorString();
        return outcome;
    }
    const QString title = Pick(language, "测试证书", "測試證書", "Test certificate");
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        // This must come before the Page below, which reads the resolution only once.
        writer.setResolution(300);
        writer.setTitle(title + QStringLiteral(" ") + OrDash(record.serial));
        writer.setCreator(QStringLiteral("rx350"));
        QPainter p;
        // On failure the save is cancelled, leaving any existing file at path untouched.
        if (!p.begin(&writer)) {
            file.cancelWriting();
            outcome.error = path + QStringLiteral(": cannot draw the certificate");
            return outcome;
        }
        const Page mm(writer);
        // writer.width() is the paintable width inside the 15 mm margins, in device units;
        // dividing by one millimetre gives 210 − 30 = 180 on A4.
        const qreal width = writer.width() / mm(1);  // about 180 mm
        p.setPen(Qt::black);

        // The heading and the verdict.
        p.setFont(DocumentFont(20, true));
        // Heading texts stop 60 mm short of the right edge, to stay clear of the 55 mm verdict
        // box.
        Text(p, mm.Rect(0, 0, width - 60, 12), title);
        p.setFont(DocumentFont(10));
        p.setPen(QColor(0x44, 0x44, 0x44));
        Text(p, mm.Rect(0, 12, width - 60, 6),
             Pick(language, "RX-350 线缆测试仪", "RX-350 線纜測試儀", "RX-350 cable tester"));
        const bool pass = record.pass;
        const QRectF verdict = mm.Rect(width - 55, 0, 55, 30);
        p.setPen(Qt::NoPen);
        p.setBrush(pass ? kOk : kNg);
        p.drawRoundedRect(verdict, mm(2), mm(2));
        p.setBrush(Qt::NoBrush);
        p.setPen(Qt::white);
        p.setFont(DocumentFont(44, true));
        Text(p, verdict, pass ? QStringLiteral("OK") : QStringLiteral("NG"), Qt::AlignHCenter);

        // Who tested which cable where and when, on which instrument.
        const std::string iso = history::FormatIso8601(record.timeUtcMs, record.utcOffsetMinutes);
        const results::TTestResult result = record.Result();
        // Ten label and value pairs. The time is cut from the ISO 8601 text by position:
        // characters 0-9 as the date, 11-18 as the time and from 23 on as the UTC offset, so
        // characters 19-22 are left out. The product ID prints as four zero-padded hex digits and
        // the checksum as eight.
        const std::pair<QString, QString> details[] = {
            {Pick(language, "条码", "條碼", "Serial"), OrDash(record.serial)},
            {Pick(language, "次数", "次數", "Attempt"), QString::number(record.attempt)},
            {Pick(language, "批号", "批號", "Lot"), OrDash(record.lot)},
            {Pick(language, "工位", "工位", "Station"), OrDash(record.station)},
            {Pick(language, "操作员", "操作員", "Operator"), OrDash(record.operatorName)},
            {Pick(language, "时间", "時間", "Time"),
             Utf8(iso.substr(0, 10) + " " + iso.substr(11, 8) + " (UTC" + iso.substr(23) + ")")},
            {Pick(language, "线缆类型", "線纜類型", "Cable type"),
             QString::fromUtf8(results::CableTypeCaption(result))},
            {Pick(language, "仪器序列号", "儀器序號", "Instrument serial"),
             record.instrumentSerial ? QString::number(record.instrumentSerial)
                                     : QStringLiteral("—")},
            {Pick(language, "仪器型号", "儀器型號", "Instrument PID"),
             QStringLiteral("0x%1").arg(record.productId, 4, 16, QLatin1Char('0'))},
            {Pick(language, "固件校验和", "韌體校驗和", "Firmware checksum"),
             QStringLiteral("0x%1").arg(record.firmwareChecksum, 8, 16, QLatin1Char('0'))},
        };
        qreal y = 36;
        const qreal line = 6.2;
        // Language 2, English, gets a 34 mm label column; the others get 24 mm.
        const qreal label = language == 2 ? 34 : 24;
        for (size_t i = 0; i < std::size(details); ++i) {
            // Entries 0-4 go in the left column at 0 mm and entries 5-9 in the right column at
            // width/2 − 10, each column restarting at y.
            const qreal column = i < 5 ? 0 : width / 2 - 10;
            const qreal top = y + line * static_cast<qreal>(i < 5 ? i : i - 5);
            p.setPen(QColor(0x44, 0x44, 0x44));
            p.setFont(DocumentFont(9.5));
            Text(p, mm.Rect(column, top, label, line), details[i].first);
            p.setPen(Qt::black);
            p.setFont(DocumentFont(9.5, true));
            // In the right column the value cell ends 2 mm before the right edge of the paintable
            // area.
            Text(p, mm.Rect(column + label, top, width / 2 + 10 - label - 2, line),
                 details[i].second);
        }
        // Five rows per column, plus 6 mm of space before the grid.
        y += line * 5 + 6;

        // The rows of the grid.
        const QString headers[] = {
            Pick(language, "测试项目", "測試項目", "Item"),
            Pick(language, "测试结果", "測試結果", "Measured"),
            Pick(language, "参考值", "參考值", "Limit"), Pick(language, "判定", "判定", "Verdict"),
            Pick(language, "在限值间的位置", "在限值間的位置", "Position between the limits")};
        // The first four columns take 128 mm together; the fifth, for the gauge, gets the rest,
        // about 52 of 180 mm.
        const qreal columns[] = {30, 38, 42, 18, width - 128};
        const qreal row = 9;
        // Draws four cells inset 1.5 mm on each side. The fifth text is drawn only for the bold
        // header, because data rows put a gauge there.
        const auto cellsAt = [&](qreal top, const auto& texts, bool bold) {
            qreal x = 0;
            p.setFont(DocumentFont(10, bold));
            for (int c = 0; c < 4; ++c) {
                Text(p, mm.Rect(x + 1.5, top, columns[c] - 3, row), texts[c]);
                x += columns[c];
            }
            if (bold) Text(p, mm.Rect(x + 1.5, top, columns[4] - 3, row), texts[4]);
        };
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xEE, 0xEE, 0xEE));
        p.drawRect(mm.Rect(0, y, width, row));
        p.setBrush(Qt::NoBrush);
        p.setPen(Qt::black);
        cellsAt(y, headers, true);
        y += row;
        for (int i = 0; i < history::kItemCount; ++i) {
            const history::ItemRow& r = record.rows[static_cast<size_t>(i)];
            const QString verdictText = r.verdict.empty() ? QStringLiteral("—") : Utf8(r.verdict);
            const QString cells[] = {Utf8(r.item),
                                     r.measured.empty() ? QStringLiteral("—") : Utf8(r.measured),
                                     r.reference.empty() ? QStringLiteral("—") : Utf8(r.reference),
                                     verdictText, QString()};
            // NG rows print in kNg. The pen is set here because cellsAt changes only the font.
            p.setPen(r.verdict == "NG" ? kNg : Qt::black);
            cellsAt(y, cells, false);
            if (const std::optional<GaugeFigures> g = GaugeOf(record, i))
                Gauge(p, mm.Rect(width - columns[4] + 4, y + 1, columns[4] - 8, row - 2), *g);
            p.setPen(QPen(kRule, mm(0.2)));
            // drawLine takes device coordinates, so the millimetre positions are converted with
            // mm() here.
            p.drawLine(QPointF(0, mm(y + row)), QPointF(mm(width), mm(y + row)));
            y += row;
        }

        // What leads back to the stored data.
        y += 8;
        p.setPen(Qt::black);
        p.setFont(DocumentFont(9, true));
        Text(p, mm.Rect(0, y, width, 6),
             Pick(language, "存储的原始记录 SHA-256", "儲存的原始記錄 SHA-256",
                  "SHA-256 of the stored raw record"));
        // A monospace face keeps the 64 hex digits and the UUID even; PreferNoShaping keeps one
        // glyph per character, so copied text comes out as printed.
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPointSizeF(9.5);
        mono.setStyleStrategy(QFont::PreferNoShaping);
        p.setFont(mono);
        Text(p, mm.Rect(0, y + 6, width, 6), QString::fromStdString(RecordSha256(record)));
        p.setFont(DocumentFont(9, true));
        Text(p, mm.Rect(0, y + 14, width, 6),
             Pick(language, "记录编号", "記錄編號", "Record UUID"));
        p.setFont(mono);
        Text(p, mm.Rect(0, y + 20, width, 6), Utf8(record.uuid));
        p.setFont(DocumentFont(9));
        p.setPen(QColor(0x44, 0x44, 0x44));
        Text(p, mm.Rect(0, y + 29, width, 6),
             Pick(language, "rx350-tool history list --json 显示同一散列值 (recordSha256)。",
                  "rx350-tool history list --json 顯示同一雜湊值 (recordSha256)。",
                  "rx350-tool history list --json shows the same hash (recordSha256)."));

        // The paintable height in millimetres; the footer takes the last 6 mm above the bottom
        // margin.
        const qreal bottom = writer.height() / mm(1);
        // Uses the local clock at drawing time, not the record's time.
        Text(p, mm.Rect(0, bottom - 6, width / 2, 6),
             Pick(language, "生成于 %1", "產生於 %1", "Made %1")
                 .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
        Text(p, mm.Rect(width / 2, bottom - 6, width / 2, 6),
             Pick(language, "第 1 页 / 共 1 页", "第 1 頁 / 共 1 頁", "Page 1 of 1"),
             Qt::AlignRight);
        // end() finishes the PDF; if it fails, the temporary file is discarded rather than
        // committed.
        if (!p.end()) {
            file.cancelWriting();
            outcome.error = path + QStringLiteral(": cannot finish the certificate");
            return outcome;
        }
    }
    // commit moves the finished temporary over path; if it fails, the old file stays.
    if (!file.commit()) {
        outcome.error = path + QStringLiteral(": ") + file.errorString();
        return outcome;
    }
    outcome.written = true;
    return outcome;
}

}  // namespace rx350::records
