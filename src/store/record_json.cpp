/*
 * Rebuilds a HistoryRecord from one JSON line and returns none unless the line parses as an object
 * with a valid uuid, a parseable time with an offset, a record hex of exact length, exactly
 * kItemCount rows and, if present, a limits hex of exact length. Any other field that is missing
 * takes Qt's default or the fallback named in its read.
 */
#include "store/record_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

#include "core/history/history_export.h"
#include "core/history/history_time.h"

namespace rx350::history {

namespace {

// A missing or non-string key yields an empty string, not a failure.
std::string Text(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toString().toStdString();
}

template <size_t N>
bool BytesInto(const QJsonValue& value, std::array<uint8_t, N>& out) {
    const std::optional<std::string> bytes = BytesFromHex(value.toString().toStdString());
    // The decoded length must equal N exactly, so a truncated hex string fails and leaves `out`
    // untouched.
    if (!bytes || bytes->size() != N) return false;
    std::memcpy(out.data(), bytes->data(), N);
    return true;
}

}  // namespace

std::optional<HistoryRecord> RecordFromJson(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject o = document.object();
    HistoryRecord r;
    r.uuid = Text(o, "uuid");
    const auto time = ParseIso8601(Text(o, "timeUtc"));
    if (!IsUuidText(r.uuid) || !time || !time->offsetMinutes ||
        !BytesInto(o["recordHex"], r.record))
        return std::nullopt;
    r.timeUtcMs = FilterBoundMs(*time, false, nullptr);
    r.utcOffsetMinutes = o["utcOffsetMinutes"].toInt();
    r.station = Text(o, "station");
    r.operatorName = Text(o, "operator");
    r.serial = Text(o, "serial");
    r.lot = Text(o, "lot");
    // A missing or non-numeric attempt counts as the first, 1.
    r.attempt = o["attempt"].toInt(1);
    // An unrecognised or absent source word falls back to Source::Tool.
    r.source = SourceFromWord(Text(o, "source")).value_or(Source::Tool);
    const QJsonObject instrument = o["instrument"].toObject();
    // A missing instrument object or field reads as 0.
    r.instrumentSerial = static_cast<uint32_t>(instrument["serialNumber"].toInteger());
    r.productId = static_cast<uint16_t>(instrument["productId"].toInteger());
    r.firmwareChecksum = static_cast<uint32_t>(instrument["firmwareChecksum"].toInteger());
    r.pass = o["pass"].toBool();
    r.cableType = static_cast<uint8_t>(o["cableType"].toInt());
    const QJsonArray rows = o["rows"].toArray();
    // A row count other than kItemCount rejects the line; fields missing inside a row become empty
    // strings.
    if (rows.size() != kItemCount) return std::nullopt;
    for (int i = 0; i < kItemCount; ++i) {
        const QJsonObject row = rows[i].toObject();
        ItemRow& out = r.rows[static_cast<size_t>(i)];
        out.item = Text(row, "item");
        out.measured = Text(row, "measured");
        out.reference = Text(row, "reference");
        out.verdict = Text(row, "verdict");
    }
    if (o["product"].isObject()) {
        const QJsonObject product = o["product"].toObject();
        r.productPart = Text(product, "part");
        // A non-numeric revision leaves productRevision at its default.
        if (product["revision"].isDouble())
            r.productRevision = static_cast<int32_t>(product["revision"].toInt());
    }
    // An absent limitsHex leaves limits unset, but a malformed one rejects the whole line.
    if (o["limitsHex"].isString()) {
        RawSettings limits{};
        if (!BytesInto(o["limitsHex"], limits)) return std::nullopt;
        r.limits = limits;
    }
    return r;
}

}  // namespace rx350::history
