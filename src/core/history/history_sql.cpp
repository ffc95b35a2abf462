/*
 * Builds the SQL text and bound values for the results table and the hourly summary table, in
 * either the SQLite form ("?") or the numbered form ("$1", "$2", ...). ResultColumns fixes the
 * column order; the enum below, RecordValues and RecordFromValues all follow that same order, so a
 * change to one must be made to all. Filters become WHERE terms through Terms, and Params collects
 * their values in the order their placeholders appear in the text. PlanStats decides whether
 * counters come from the summary table for whole hours, with scans of the results table for the
 * partial hours at each end.
 */
#include "core/history/history_sql.h"

#include <cstring>

#include "core/history/history_time.h"
#include "core/results/result_grid.h"

namespace rx350::history {

namespace {

// Column positions in ResultColumns.
enum : size_t {
    // Positions must match ResultColumns: kFirstMeasured is 16, kFirstItem 23 (16 plus seven
    // measured values), kRecord 59 (23 plus 3 × 12 item columns), and kColumnCount 63.
    kUuid,
    kRecordedAt,
    kUtcOffset,
    kLocalDay,
    kStation,
    kOperator,
    kSerial,
    kLot,
    kAttempt,
    kSource,
    kInstrumentSerial,
    kProductId,
    kFirmwareChecksum,
    kPass,
    kCableType,
    kNgItems,
    kFirstMeasured,
    kFirstItem = kFirstMeasured + kMeasuredKeys.size(),
    kRecord = kFirstItem + 3 * kItemCount,
    kLimits,
    kProductPart,
    kProductRevision,
    kColumnCount
};

int64_t FloorDiv(int64_t a, int64_t b) {
    // Rounds toward negative infinity where plain division rounds toward zero. Example:
    // FloorDiv(-1, 3600000) is -1, not 0, so a time just before the epoch falls in hour -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

// Placeholders in the dialect's form, numbered in the order the values are added.
class Params {
public:
    // Values in `before` keep their positions, and placeholders added later are numbered after
    // them; FilterWhere relies on this.
    explicit Params(SqlDialect dialect, std::vector<SqlValue> before = {})
        : dialect_(dialect), values_(std::move(before)) {}
    std::string Add(SqlValue value) {
        values_.push_back(std::move(value));
        // The number is taken after the push, so the first value is $1; with two earlier values
        // the next one is $3.
        return dialect_ == SqlDialect::Sqlite ? "?" : "$" + std::to_string(values_.size());
    }
    // Moves the values out, so it is called once, after the last Add.
    std::vector<SqlValue> Take() { return std::move(values_); }
    SqlDialect Dialect() const { return dialect_; }

private:
    SqlDialect dialect_;
    std::vector<SqlValue> values_;
};

// A LIKE pattern that matches `text` anywhere, with '!' escaping the pattern's own signs.
std::string ContainsPattern(const std::string& text) {
    std::string pattern = "%";
    for (const char c : text) {
        // The '!' escape itself is escaped too. Example: "5%_!" becomes "%5!%!_!!%".
        if (c == '%' || c == '_' || c == '!') pattern.push_back('!');
        pattern.push_back(c);
    }
    pattern.push_back('%');
    return pattern;
}

// Whether the trigram index can find the serials that contain `text`: it answers a LIKE without
// an ESCAPE clause, so the text must hold no wildcard, and it needs three characters.
bool TrigramSearchable(const std::string& text) {
    if (text.find_first_of("%_") != std::string::npos) return false;
    size_t characters = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    return characters >= 3;
}

// The index narrows the search to a few rows; the LIKE on the results keeps its exact meaning
// (ASCII letters in either case, the operator's text literal). A query in time order tests the
// ids it meets on its time index against the index's set ("+id" keeps the set from leading the
// query), so a text that most serials hold does not make it sort them all.
std::string SerialContainsTerm(const std::string& text, bool inTimeOrder, Params& p) {
    std::string term;
    // Only the SQLite form uses the trigram table; other dialects rely on the escaped LIKE alone.
    if (p.Dialect() == SqlDialect::Sqlite && TrigramSearchable(text))
        term = std::string(inTimeOrder ? "+id" : "id") + " IN (SELECT rowid FROM " +
               kSerialTrigramTable + " WHERE serial LIKE " + p.Add("%" + text + "%") + ") AND ";
    return term + "serial LIKE " + p.Add(ContainsPattern(text)) + " ESCAPE '!'";
}

std::vector<std::string> Terms(const HistoryFilter& f, Params& p, bool inTimeOrder = false) {
    std::vector<std::string> terms;
    // The start bound is inclusive and the end bound exclusive.
    if (f.sinceMs) terms.push_back("recorded_at >= " + p.Add(*f.sinceMs));
    if (f.untilMs) terms.push_back("recorded_at < " + p.Add(*f.untilMs));
    if (!f.serial.empty()) terms.push_back("serial = " + p.Add(f.serial));
    if (!f.serialContains.empty())
        terms.push_back(SerialContainsTerm(f.serialContains, inTimeOrder, p));
    if (!f.station.empty()) terms.push_back("station = " + p.Add(f.station));
    if (!f.lot.empty()) terms.push_back("lot = " + p.Add(f.lot));
    // pass is stored as 1 or 0, so the filter binds the same integers.
    if (f.pass) terms.push_back(std::string("pass = ") + p.Add(int64_t{*f.pass ? 1 : 0}));
    if (!f.productPart.empty()) terms.push_back("product_part = " + p.Add(f.productPart));
    if (f.productRevision)
        terms.push_back("product_revision = " + p.Add(int64_t{*f.productRevision}));
    return terms;
}

std::string Where(const std::vector<std::string>& terms) {
    std::string where;
    // Example: terms {a, b} give " WHERE a AND b"; no terms give an empty string.
    for (const std::string& term : terms) where += (where.empty() ? " WHERE " : " AND ") + term;
    return where;
}

const std::string& SummaryCounterNames() {
    // Sixteen names, in the order of Counters (tested, ok, first_tested, first_ok, then ng_ for
    // each item key); SummaryAddSql binds its values in this same order.
    static const std::string names = [] {
        std::string n = "tested, ok, first_tested, first_ok";
        for (const char* key : kItemKeys) n += std::string(", ng_") + key;
        return n;
    }();
    return names;
}

const std::string* Text(const SqlValue& v) {
    return std::get_if<std::string>(&v);
}

std::optional<int64_t> Integer(const SqlValue& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return *i;
    // A real value is truncated toward zero.
    if (const auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(*d);
    return std::nullopt;
}

const std::string& ItemName(int index) {
    static const std::array<std::string, kItemCount> names = [] {
        std::array<std::string, kItemCount> n;
        for (int i = 0; i < kItemCount; ++i)
            n[static_cast<size_t>(i)] = results::DescribeResultCell({}, 0, i + 1).text;
        return n;
    }();
    return names[static_cast<size_t>(index)];
}

}  // namespace

const std::vector<ColumnSpec>& ResultColumns() {
    // The order here is the order of every value row and of the enum above.
    static const std::vector<ColumnSpec> columns = [] {
        std::vector<ColumnSpec> c = {
            {"uuid", ColumnKind::Text},
            {"recorded_at", ColumnKind::Integer},
            {"utc_offset", ColumnKind::Integer},
            {"local_day", ColumnKind::Text},
            {"station", ColumnKind::Text},
            {"operator", ColumnKind::Text},
            {"serial", ColumnKind::Text},
            {"lot", ColumnKind::Text},
            {"attempt", ColumnKind::Integer},
            {"source", ColumnKind::Text},
            {"instrument_serial", ColumnKind::Integer},
            {"product_id", ColumnKind::Integer},
            {"firmware_checksum", ColumnKind::Integer},
            {"pass", ColumnKind::Integer},
            {"cable_type", ColumnKind::Integer},
            {"ng_items", ColumnKind::Integer},
        };
        for (const char* key : kMeasuredKeys) c.push_back({key, ColumnKind::Real});
        for (const char* key : kItemKeys)
            for (const char* part : {"_measured", "_reference", "_verdict"})
                c.push_back({std::string(key) + part, ColumnKind::Text});
        c.push_back({"record", ColumnKind::Blob});
        c.push_back({"limits", ColumnKind::Blob});
        c.push_back({"product_part", ColumnKind::Text});
        c.push_back({"product_revision", ColumnKind::Integer});
        return c;
    }();
    return columns;
}

const std::string& ResultColumnList() {
    static const std::string list = [] {
        std::string l;
        for (const ColumnSpec& c : ResultColumns()) l += (l.empty() ? "" : ", ") + c.name;
        return l;
    }();
    return list;
}

std::vector<SqlValue> RecordValues(const HistoryRecord& r) {
    std::vector<SqlValue> v;
    v.reserve(kColumnCount);
    v.emplace_back(r.uuid);
    v.emplace_back(r.timeUtcMs);
    // Integers are widened to int64_t, the only integer type a SqlValue holds.
    v.emplace_back(int64_t{r.utcOffsetMinutes});
    // local_day and ng_items are derived from the record and stored so that statistics can group
    // on them.
    v.emplace_back(r.LocalDay());
    v.emplace_back(r.station);
    v.emplace_back(r.operatorName);
    v.emplace_back(r.serial);
    v.emplace_back(r.lot);
    v.emplace_back(int64_t{r.attempt});
    v.emplace_back(std::string(SourceWord(r.source)));
    v.emplace_back(int64_t{r.instrumentSerial});
    v.emplace_back(int64_t{r.productId});
    v.emplace_back(int64_t{r.firmwareChecksum});
    v.emplace_back(int64_t{r.pass ? 1 : 0});
    v.emplace_back(int64_t{r.cableType});
    v.emplace_back(int64_t{r.NgItems()});
    for (const double value : MeasuredValues(r.Result())) v.emplace_back(value);
    // The item name is not stored: each row gives three texts, as in kFirstItem + 3 × i.
    for (const ItemRow& row : r.rows) {
        v.emplace_back(row.measured);
        v.emplace_back(row.reference);
        v.emplace_back(row.verdict);
    }
    v.emplace_back(
        Blob{std::string(reinterpret_cast<const char*>(r.record.data()), r.record.size())});
    // Limits that were not read are stored as NULL.
    if (r.limits)
        v.emplace_back(
            Blob{std::string(reinterpret_cast<const char*>(r.limits->data()), r.limits->size())});
    else
        v.emplace_back(std::monostate{});
    // An empty part is stored as NULL, and a revision only together with a part; ProductStatsSql
    // depends on product_part being NULL for tests without a product.
    if (r.productPart.empty())
        v.emplace_back(std::monostate{});
    else
        v.emplace_back(r.productPart);
    if (r.productRevision && !r.productPart.empty())
        v.emplace_back(int64_t{*r.productRevision});
    else
        v.emplace_back(std::monostate{});
    return v;
}

std::optional<HistoryRecord> RecordFromValues(const std::vector<SqlValue>& v) {
    // A row is refused when the count is wrong, the uuid is missing or malformed, the record blob
    // is not the exact raw size, or the time is not a number; other columns fall back to defaults.
    if (v.size() != kColumnCount) return std::nullopt;
    HistoryRecord r;
    const std::string* uuid = Text(v[kUuid]);
    const auto* record = std::get_if<Blob>(&v[kRecord]);
    const auto time = Integer(v[kRecordedAt]);
    if (!uuid || !IsUuidText(*uuid) || !record || record->bytes.size() != r.record.size() || !time)
        return std::nullopt;
    r.uuid = *uuid;
    r.timeUtcMs = *time;
    r.utcOffsetMinutes = static_cast<int32_t>(Integer(v[kUtcOffset]).value_or(0));
    const auto text = [&v](size_t i) {
        const std::string* t = Text(v[i]);
        return t ? *t : std::string();
    };
    r.station = text(kStation);
    r.operatorName = text(kOperator);
    r.serial = text(kSerial);
    r.lot = text(kLot);
    r.attempt = static_cast<int32_t>(Integer(v[kAttempt]).value_or(1));
    // An unknown or missing source word reads as Tool, and a missing attempt reads as 1.
    r.source = SourceFromWord(text(kSource)).value_or(Source::Tool);
    r.instrumentSerial = static_cast<uint32_t>(Integer(v[kInstrumentSerial]).value_or(0));
    // The casts keep only the low bits of out-of-range values.
    r.productId = static_cast<uint16_t>(Integer(v[kProductId]).value_or(0));
    r.firmwareChecksum = static_cast<uint32_t>(Integer(v[kFirmwareChecksum]).value_or(0));
    r.pass = Integer(v[kPass]).value_or(0) != 0;
    r.cableType = static_cast<uint8_t>(Integer(v[kCableType]).value_or(0));
    for (int i = 0; i < kItemCount; ++i) {
        ItemRow& row = r.rows[static_cast<size_t>(i)];
        const size_t at = kFirstItem + 3 * static_cast<size_t>(i);
        row.item = ItemName(i);
        row.measured = text(at);
        row.reference = text(at + 1);
        row.verdict = text(at + 2);
    }
    std::memcpy(r.record.data(), record->bytes.data(), r.record.size());
    // A limits blob of the wrong size is treated as limits that were not read.
    if (const auto* limits = std::get_if<Blob>(&v[kLimits]);
        limits && limits->bytes.size() == RawSettings().size()) {
        r.limits.emplace();
        std::memcpy(r.limits->data(), limits->bytes.data(), r.limits->size());
    }
    r.productPart = text(kProductPart);
    // As when storing, a revision without a part is dropped.
    if (const auto revision = Integer(v[kProductRevision]); revision && !r.productPart.empty())
        r.productRevision = static_cast<int32_t>(*revision);
    return r;
}

SqlStatement InsertResultSql(SqlDialect dialect, const HistoryRecord& record) {
    Params p(dialect);
    std::string placeholders;
    for (SqlValue& value : RecordValues(record))
        placeholders += (placeholders.empty() ? "" : ", ") + p.Add(std::move(value));
    return {"INSERT INTO results (" + ResultColumnList() + ") VALUES (" + placeholders +
                ") ON CONFLICT (uuid) DO NOTHING",
            p.Take()};
}

SqlStatement InsertResultsSql(SqlDialect dialect, const std::vector<HistoryRecord>& records) {
    Params p(dialect);
    std::string rows;
    for (const HistoryRecord& record : records) {
        std::string row;
        for (SqlValue& value : RecordValues(record))
            row += (row.empty() ? "(" : ", ") + p.Add(std::move(value));
        rows += (rows.empty() ? "" : ", ") + row + ")";
    }
    return {"INSERT INTO results (" + ResultColumnList() + ") VALUES " + rows +
                " ON CONFLICT (uuid) DO NOTHING",
            p.Take()};
}

SqlStatement CountSerialSql(SqlDialect dialect, const std::string& serial) {
    Params p(dialect);
    std::string sql = "SELECT COUNT(*) FROM results WHERE serial = " + p.Add(serial);
    return {std::move(sql), p.Take()};
}

SqlStatement ListSql(SqlDialect dialect, const HistoryFilter& filter,
                     const std::optional<PageCursor>& after, int64_t limit) {
    Params p(dialect);
    // Placeholders are numbered (and '?' bound) in the order they appear in the text.
    std::vector<std::string> terms = Terms(filter, p, true);
    if (after) {
        // A row value: both stores walk their (recorded_at, uuid) index from the cursor on.
        const std::string time = p.Add(after->timeUtcMs);
        const std::string uuid = p.Add(after->uuid);
        terms.push_back("(recorded_at, uuid) < (" + time + ", " + uuid + ")");
    }
    std::string sql = "SELECT " + ResultColumnList() + " FROM results" + Where(terms) +
                      " ORDER BY recorded_at DESC, uuid DESC";
    // A limit of zero or less adds no LIMIT; its placeholder comes last because it is added last.
    if (limit > 0) sql += " LIMIT " + p.Add(limit);
    return {std::move(sql), p.Take()};
}

std::string FilterWhere(SqlDialect dialect, const HistoryFilter& filter,
                        std::vector<SqlValue>& values) {
    // Filter values are appended to the caller's values and numbered after them.
    Params p(dialect, std::move(values));
    std::string where = Where(Terms(filter, p));
    values = p.Take();
    return where;
}

// The results are grouped by what decides their counters rather than summed term by term: one
// COUNT per row of the scan costs far less than sixteen sums, and an embedded store walks its
// counters index in this order, so the groups come without sorting.
SqlStatement StatsScanSql(SqlDialect dialect, const HistoryFilter& filter) {
    // The six selected columns match StatsScanColumns.
    Params p(dialect);
    std::string sql = "SELECT local_day, station, pass, attempt, ng_items, COUNT(*) FROM results" +
                      Where(Terms(filter, p)) +
                      " GROUP BY local_day, station, pass, attempt, ng_items";
    return {std::move(sql), p.Take()};
}

SqlStatement ProductStatsSql(SqlDialect dialect, const HistoryFilter& filter) {
    Params p(dialect);
    std::vector<std::string> terms = Terms(filter, p);
    // Inserted at the front of the terms but it binds no value, so the numbering of the other
    // placeholders is unchanged.
    terms.insert(terms.begin(), "product_part IS NOT NULL");
    std::string sql =
        "SELECT product_part, product_revision, pass, attempt, ng_items, COUNT(*) FROM results" +
        Where(terms) + " GROUP BY product_part, product_revision, pass, attempt, ng_items";
    return {std::move(sql), p.Take()};
}

const std::vector<ColumnSpec>& ProductStatsColumns() {
    // Only the kinds are used: they describe the six selected columns in order.
    static const std::vector<ColumnSpec> kinds = {
        {"", ColumnKind::Text},    {"", ColumnKind::Integer}, {"", ColumnKind::Integer},
        {"", ColumnKind::Integer}, {"", ColumnKind::Integer}, {"", ColumnKind::Integer}};
    return kinds;
}

void AddProductStatsRow(const std::vector<SqlValue>& row, StatsReport& report) {
    // Rows of the wrong width or with a NULL part are skipped.
    if (row.size() != ProductStatsColumns().size()) return;
    const std::string* part = Text(row[0]);
    if (!part) return;
    const auto at = [&row](size_t i) { return Integer(row[i]).value_or(0); };
    const std::optional<int64_t> revision = Integer(row[1]);
    // Example: part "AB-12" with revision 3 is counted under "AB-12@3", and without a revision
    // under "AB-12".
    const std::string key = *part + (revision ? "@" + std::to_string(*revision) : std::string());
    // Columns 2 to 5 are pass, attempt, ng_items and the group's count.
    const Counters c = CountersOf(at(2) != 0, at(3), static_cast<uint16_t>(at(4)), at(5));
    report.perProduct[key].Add(c);
}

const std::vector<ColumnSpec>& StatsScanColumns() {
    static const std::vector<ColumnSpec> kinds = {
        {"", ColumnKind::Text},    {"", ColumnKind::Text},    {"", ColumnKind::Integer},
        {"", ColumnKind::Integer}, {"", ColumnKind::Integer}, {"", ColumnKind::Integer}};
    return kinds;
}

Counters CountersOfScanRow(const std::vector<SqlValue>& row) {
    // Missing or non-numeric columns read as 0.
    const auto at = [&row](size_t i) { return i < row.size() ? Integer(row[i]).value_or(0) : 0; };
    return CountersOf(at(2) != 0, at(3), static_cast<uint16_t>(at(4)), at(5));
}

// Reads the sixteen counters from `first` on, in SummaryCounterNames order; in a SummarySql row
// they follow local_day and station.
Counters CountersFromValues(const std::vector<SqlValue>& values, size_t first) {
    Counters c;
    const auto at = [&](size_t i) {
        return first + i < values.size() ? Integer(values[first + i]).value_or(0) : 0;
    };
    c.tested = at(0);
    c.ok = at(1);
    c.firstTested = at(2);
    c.firstOk = at(3);
    for (size_t i = 0; i < c.ngPerItem.size(); ++i) c.ngPerItem[i] = at(4 + i);
    return c;
}

SqlStatement SummaryAddSql(const HistoryRecord& record) {
    // The summary table is used only in the SQLite form.
    Params p(SqlDialect::Sqlite);
    const Counters c = CountersOf(record);
    // One placeholder at a time: the order of the values is the order of the text.
    std::vector<std::string> marks;
    // The hour bucket is the floor of the time in hours: 7,200,000 ms is hour 2, and -1 ms is hour
    // -1.
    marks.push_back(p.Add(FloorDiv(record.timeUtcMs, kMsPerHour)));
    marks.push_back(p.Add(record.LocalDay()));
    marks.push_back(p.Add(record.station));
    for (const int64_t value : {c.tested, c.ok, c.firstTested, c.firstOk})
        marks.push_back(p.Add(value));
    for (const int64_t ng : c.ngPerItem) marks.push_back(p.Add(ng));
    std::string values;
    for (const std::string& mark : marks) values += (values.empty() ? "" : ", ") + mark;
    std::string update =
        "tested = tested + excluded.tested, ok = ok + excluded.ok, "
        "first_tested = first_tested + excluded.first_tested, "
        "first_ok = first_ok + excluded.first_ok";
    for (const char* key : kItemKeys)
        update += std::string(", ng_") + key + " = ng_" + key + " + excluded.ng_" + key;
    std::string sql = std::string("INSERT INTO ") + kSummaryTable + " (hour, local_day, station, " +
                      SummaryCounterNames() + ") VALUES (" + values +
                      ") ON CONFLICT (hour, station, local_day) DO UPDATE SET " + update;
    return {std::move(sql), p.Take()};
}

SqlStatement SummarySql(std::optional<int64_t> fromHour, std::optional<int64_t> toHour,
                        const std::string& station) {
    Params p(SqlDialect::Sqlite);
    std::vector<std::string> terms;
    if (fromHour) terms.push_back("hour >= " + p.Add(*fromHour));
    if (toHour) terms.push_back("hour < " + p.Add(*toHour));
    if (!station.empty()) terms.push_back("station = " + p.Add(station));
    std::string sums;
    std::string names = SummaryCounterNames();
    // Splits the names at ", " into one SUM per counter: "tested, ok" gives "SUM(tested),
    // SUM(ok)". The last piece ends at names.size(), and start then jumps past the end, which ends
    // the loop.
    for (size_t start = 0; start <= names.size();) {
        const size_t comma = std::min(names.find(", ", start), names.size());
        sums += (sums.empty() ? "SUM(" : ", SUM(") + names.substr(start, comma - start) + ")";
        start = comma + 2;
    }
    std::string sql = "SELECT local_day, station, " + sums + " FROM " + kSummaryTable;
    for (size_t i = 0; i < terms.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + terms[i];
    sql += " GROUP BY local_day, station";
    return {std::move(sql), p.Take()};
}

StatsPlan PlanStats(const HistoryFilter& filter) {
    StatsPlan plan;
    // The summary is keyed only by hour, local day and station, so a filter on serial, serial
    // text, lot or product is answered by scanning the results.
    if (!filter.serial.empty() || !filter.serialContains.empty() || !filter.lot.empty() ||
        !filter.productPart.empty()) {
        plan.scans.push_back(filter);
        return plan;
    }
    std::optional<int64_t> from;
    std::optional<int64_t> to;
    // The summary range starts at the first whole hour at or after `since` and ends at the hour
    // holding `until`. Example: since 1.5 h and until 5.25 h give hours 2 to 4, plus scans of [1.5
    // h, 2 h) and [5 h, 5.25 h).
    if (filter.sinceMs) from = FloorDiv(*filter.sinceMs + kMsPerHour - 1, kMsPerHour);
    if (filter.untilMs) to = FloorDiv(*filter.untilMs, kMsPerHour);
    // A range that holds no whole hour is scanned as it is.
    if (from && to && *from >= *to) {
        plan.scans.push_back(filter);
        return plan;
    }
    plan.useSummary = true;
    plan.fromHour = from;
    plan.toHour = to;
    // A head scan is needed only when `since` is not on an hour boundary.
    if (from && *filter.sinceMs < *from * kMsPerHour) {
        HistoryFilter head = filter;
        head.untilMs = *from * kMsPerHour;
        plan.scans.push_back(head);
    }
    // Likewise, a tail scan is needed only when `until` is not on an hour boundary.
    if (to && *to * kMsPerHour < *filter.untilMs) {
        HistoryFilter tail = filter;
        tail.sinceMs = *to * kMsPerHour;
        plan.scans.push_back(tail);
    }
    return plan;
}

}  // namespace rx350::history
