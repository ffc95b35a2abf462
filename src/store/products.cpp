/*
 * Keeps products (a part, a revision and one whole settings record) and an audit trail in the
 * history store, and writes and reads the products export file. Each query is built as text with
 * '?' marks and bound values, turned into the store's dialect by Sql, and run through the store's
 * Select with a list of column kinds. The small converters turn each row back into a struct, and a
 * row that does not convert is skipped. Each change goes through one Write call that pairs the
 * product statement with its audit line. AddRevision and Import read first and write after, and
 * retry when another station's write in between makes theirs fail; the export carries a SHA-256
 * over CanonicalProducts that ProductsFromJson recomputes.
 */
#include "store/products.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <algorithm>
#include <cstring>
#include <tuple>

#include "core/base/hex_text.h"
#include "core/base/sha256.h"
#include "core/history/history_export.h"
#include "core/history/history_time.h"
#include "core/settings/instrument_settings.h"

namespace rx350::history {

namespace {

// The format name and version are written into every export and must match exactly on reading; a
// file of any other version is refused rather than read.
constexpr const char* kFormat = "rx350-products";
constexpr int kFormatVersion = 1;

// A statement written with '?' marks, in the store's dialect (PostgreSQL numbers them).
SqlStatement Sql(SqlDialect dialect, const std::string& text, std::vector<SqlValue> values) {
    // SQLite takes '?' marks as they are; for PostgreSQL each mark becomes $1, $2, ... in order of
    // appearance, so "part = ? AND revision = ?" becomes "part = $1 AND revision = $2". Every '?'
    // in the text is counted, so the text must hold none inside a quoted literal; the values keep
    // their order either way.
    if (dialect == SqlDialect::Sqlite) return {text, std::move(values)};
    std::string sql;
    int n = 0;
    for (const char c : text) {
        if (c == '?')
            sql += "$" + std::to_string(++n);
        else
            sql.push_back(c);
    }
    return {std::move(sql), std::move(values)};
}

// Copies the settings record byte for byte into a blob whose length is the record's fixed size.
Blob BlobOf(const RawSettings& settings) {
    return Blob{std::string(reinterpret_cast<const char*>(settings.data()), settings.size())};
}

// No settings record is written as SQL NULL.
SqlValue OptionalBlob(const std::optional<RawSettings>& settings) {
    if (!settings) return std::monostate{};
    return BlobOf(*settings);
}

// A NULL column, a value of another kind, or a blob of any size but the record's own gives none,
// so a damaged row never fills a record with partial bytes.
std::optional<RawSettings> SettingsOf(const SqlValue& value) {
    const auto* blob = std::get_if<Blob>(&value);
    if (!blob || blob->bytes.size() != RawSettings().size()) return std::nullopt;
    RawSettings settings{};
    std::memcpy(settings.data(), blob->bytes.data(), settings.size());
    return settings;
}

// Anything but text, NULL included, reads as the empty string.
std::string TextOf(const SqlValue& value) {
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

// An integer column comes back as it is, and one handed back as a double is truncated toward zero;
// NULL and text give none.
std::optional<int64_t> IntegerOf(const SqlValue& value) {
    if (const auto* i = std::get_if<int64_t>(&value)) return *i;
    if (const auto* d = std::get_if<double>(&value)) return static_cast<int64_t>(*d);
    return std::nullopt;
}

// Column list shared by every product SELECT and INSERT; its order must match ProductKinds and the
// row indexes used in ProductOf.
constexpr const char* kProductColumns =
    "part, revision, name, settings, created_at, created_by, station, note, retired_at, "
    "retired_by";
const std::vector<ColumnKind>& ProductKinds() {
    static const std::vector<ColumnKind> kinds = {
        ColumnKind::Text,    ColumnKind::Integer, ColumnKind::Text, ColumnKind::Blob,
        ColumnKind::Integer, ColumnKind::Text,    ColumnKind::Text, ColumnKind::Text,
        ColumnKind::Integer, ColumnKind::Text};
    return kinds;
}

// A row of the wrong width, or one without a whole settings record or a revision, gives none; the
// other columns fall back to empty text, a creation time of 0, or no retirement when retired_at is
// NULL.
std::optional<Product> ProductOf(const std::vector<SqlValue>& row) {
    if (row.size() != ProductKinds().size()) return std::nullopt;
    const std::optional<RawSettings> settings = SettingsOf(row[3]);
    const std::optional<int64_t> revision = IntegerOf(row[1]);
    if (!settings || !revision) return std::nullopt;
    Product p;
    p.part = TextOf(row[0]);
    p.revision = static_cast<int32_t>(*revision);
    p.name = TextOf(row[2]);
    p.settings = *settings;
    p.createdAtMs = IntegerOf(row[4]).value_or(0);
    p.createdBy = TextOf(row[5]);
    p.station = TextOf(row[6]);
    p.note = TextOf(row[7]);
    p.retiredAtMs = IntegerOf(row[8]);
    p.retiredBy = TextOf(row[9]);
    return p;
}

// The retirement columns are written only when retiredAtMs is set; otherwise both stay NULL even
// if retiredBy holds text, which keeps the two columns set or unset together.
SqlStatement InsertProductSql(SqlDialect dialect, const Product& p) {
    SqlValue retiredAt = std::monostate{};
    SqlValue retiredBy = std::monostate{};
    if (p.retiredAtMs) {
        retiredAt = *p.retiredAtMs;
        retiredBy = p.retiredBy;
    }
    return Sql(dialect,
               std::string("INSERT INTO products (") + kProductColumns +
                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {p.part, int64_t{p.revision}, p.name, BlobOf(p.settings), p.createdAtMs, p.createdBy,
                p.station, p.note, retiredAt, retiredBy});
}

// Revision, instrument serial and the two settings records go in as NULL when absent, so
// AuditLines reads them back as absent rather than as 0 or empty.
SqlStatement InsertAuditSql(SqlDialect dialect, const AuditEntry& e) {
    SqlValue revision = std::monostate{};
    if (e.revision) revision = int64_t{*e.revision};
    SqlValue serial = std::monostate{};
    if (e.instrumentSerial) serial = int64_t{*e.instrumentSerial};
    return Sql(
        dialect,
        "INSERT INTO audit (recorded_at, utc_offset, station, operator, action, part, "
        "revision, instrument_serial, settings_before, settings_after, outcome, detail) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {e.timeUtcMs, int64_t{e.utcOffsetMinutes}, e.station, e.operatorName, e.action, e.part,
         revision, serial, OptionalBlob(e.before), OptionalBlob(e.after), e.outcome, e.detail});
}

// The audit line of a product change, from the caller's who/when.
AuditEntry ProductAudit(const AuditEntry& who, const char* action, const Product& p) {
    // Starts from the caller's entry, so time, offset, station, operator, serial and any
    // before/after records carry over; only action, product fields and outcome are overwritten.
    AuditEntry entry = who;
    entry.action = action;
    entry.part = p.part;
    entry.revision = p.revision;
    entry.outcome = "done";
    // An add or import records the product's settings as the after record when the caller gave
    // none; a retirement leaves it empty, since no settings change.
    if (entry.after == std::nullopt && std::string(action) != "product-retire")
        entry.after = p.settings;
    return entry;
}

// Lowercase hex with no separator, the same text in the export file and in the checksum text.
std::string SettingsHex(const RawSettings& settings) {
    return core::HexBytes(settings.data(), settings.size(), core::HexCase::Lower, '\0');
}

}  // namespace

// Retirement is left out, so an import that brings a revision retired still counts as the same
// record as the one stored in use.
bool Product::SameRecord(const Product& o) const {
    return part == o.part && revision == o.revision && name == o.name && settings == o.settings &&
           createdAtMs == o.createdAtMs && createdBy == o.createdBy && station == o.station &&
           note == o.note;
}

// Retired revisions are filtered out in SQL unless asked for; rows that ProductOf refuses are
// skipped and reading continues.
StoreResult<std::vector<Product>> ProductCatalog::List(bool withRetired) {
    std::vector<Product> products;
    const std::string sql = std::string("SELECT ") + kProductColumns + " FROM products" +
                            (withRetired ? "" : " WHERE retired_at IS NULL") +
                            " ORDER BY part, revision";
    StoreResult<> read = store_.Select(Sql(store_.Dialect(), sql, {}), ProductKinds(),
                                       [&](const std::vector<SqlValue>& row) {
                                           if (auto p = ProductOf(row))
                                               products.push_back(std::move(*p));
                                           return true;
                                       });
    if (!read) return read.error();
    return products;
}

// Oldest first by revision, retired ones included; Resolve depends on that order.
StoreResult<std::vector<Product>> ProductCatalog::Revisions(const std::string& part) {
    std::vector<Product> products;
    const std::string sql = std::string("SELECT ") + kProductColumns +
                            " FROM products WHERE part = ? ORDER BY revision";
    StoreResult<> read = store_.Select(Sql(store_.Dialect(), sql, {part}), ProductKinds(),
                                       [&](const std::vector<SqlValue>& row) {
                                           if (auto p = ProductOf(row))
                                               products.push_back(std::move(*p));
                                           return true;
                                       });
    if (!read) return read.error();
    return products;
}

StoreResult<std::optional<Product>> ProductCatalog::Find(const std::string& part,
                                                         int32_t revision) {
    // Stays none when no row comes back.
    std::optional<Product> found;
    const std::string sql =
        std::string("SELECT ") + kProductColumns + " FROM products WHERE part = ? AND revision = ?";
    StoreResult<> read = store_.Select(Sql(store_.Dialect(), sql, {part, int64_t{revision}}),
                                       ProductKinds(), [&](const std::vector<SqlValue>& row) {
                                           found = ProductOf(row);
                                           // Returning false stops the read after the first row; a
                                           // part and revision name at most one product.
                                           return false;
                                       });
    if (!read) return read.error();
    return found;
}

StoreResult<std::optional<Product>> ProductCatalog::Resolve(const ProductRef& ref) {
    // With no revision named, walks the revisions newest first and takes the first not retired:
    // with revisions 1, 2 and 3 where 3 is retired, it returns revision 2; with every one retired,
    // none.
    if (ref.revision) return Find(ref.part, *ref.revision);
    StoreResult<std::vector<Product>> revisions = Revisions(ref.part);
    if (!revisions) return revisions.error();
    for (auto it = revisions->rbegin(); it != revisions->rend(); ++it)
        if (!it->Retired()) return std::optional<Product>(*it);
    return std::optional<Product>();
}

StoreResult<Product> ProductCatalog::AddRevision(Product product, const AuditEntry& who) {
    // Two stations adding a revision of one part at once: the second finds its number taken
    // (the key refuses it) and takes the next.
    StoreError last{StoreFault::Failed, "cannot store the product"};
    // Up to five rounds of reading the highest revision and inserting the next one.
    for (int tries = 0; tries < 5; ++tries) {
        int64_t newest = 0;
        StoreResult<> read =
            store_.Select(Sql(store_.Dialect(), "SELECT MAX(revision) FROM products WHERE part = ?",
                              {product.part}),
                          {ColumnKind::Integer}, [&](const std::vector<SqlValue>& row) {
                              // MAX over no rows gives one row holding NULL, which reads as 0, so
                              // the first revision of a new part is 1.
                              newest = row.empty() ? 0 : IntegerOf(row[0]).value_or(0);
                              return false;
                          });
        if (!read) return read.error();
        product.revision = static_cast<int32_t>(newest + 1);
        StoreResult<> written = store_.Write(
            {InsertProductSql(store_.Dialect(), product),
             InsertAuditSql(store_.Dialect(), ProductAudit(who, "product-add", product))});
        // The product and its audit line go in one Write call, so a refused insert leaves no audit
        // line behind.
        if (written) return product;
        last = written.error();
        // Only a failure explained by the number now being taken is retried; when the revision is
        // still free, or the check itself fails, the write error is returned at once.
        StoreResult<std::optional<Product>> taken = Find(product.part, product.revision);
        if (!taken || !*taken) return last;
    }
    // After five rounds of losing the race, the last write error is returned.
    return last;
}

StoreResult<bool> ProductCatalog::Retire(const std::string& part, int32_t revision,
                                         const AuditEntry& who) {
    StoreResult<std::optional<Product>> found = Find(part, revision);
    if (!found) return found.error();
    // An unknown revision is an error, unlike one already retired, which is a plain false.
    if (!*found)
        return StoreError{StoreFault::Failed,
                          "no product " + ProductRefText(part, revision) + " is stored"};
    if ((*found)->Retired()) return false;
    // The audit line takes its time and operator from `who`, the same values written into the row.
    AuditEntry audit = ProductAudit(who, "product-retire", **found);
    // The retired_at IS NULL condition keeps an earlier retirement's time and operator from being
    // overwritten.
    StoreResult<> written = store_.Write(
        {Sql(store_.Dialect(),
             "UPDATE products SET retired_at = ?, retired_by = ? WHERE part = ? AND revision = ? "
             "AND retired_at IS NULL",
             {who.timeUtcMs, who.operatorName, part, int64_t{revision}}),
         InsertAuditSql(store_.Dialect(), audit)});
    if (!written) return written.error();
    return true;
}

StoreResult<ProductWrite> ProductCatalog::Import(const std::vector<Product>& products,
                                                 const AuditEntry& who,
                                                 std::vector<std::string>* conflicts, int* added) {
    // Read what is stored, decide, and write in one transaction; a record another program
    // stored meanwhile under one of the revisions makes the insert fail, and the decision is
    // taken again with it in sight.
    for (int tries = 0;; ++tries) {
        // Each pass starts from empty lists, so a retry decides again from what is stored now.
        std::vector<SqlStatement> writes;
        std::vector<std::string> refused;
        int fresh = 0;
        for (const Product& p : products) {
            // One Find per product, all read before anything is written; any read error ends the
            // import.
            StoreResult<std::optional<Product>> stored = Find(p.part, p.revision);
            if (!stored) return stored.error();
            if (!*stored) {
                writes.push_back(InsertProductSql(store_.Dialect(), p));
                writes.push_back(
                    InsertAuditSql(store_.Dialect(), ProductAudit(who, "product-import", p)));
                ++fresh;
            } else if (!(*stored)->SameRecord(p)) {
                refused.push_back(ProductRefText(p.part, p.revision));
            } else if (p.Retired() && !(*stored)->Retired()) {
                writes.push_back(
                    Sql(store_.Dialect(),
                        "UPDATE products SET retired_at = ?, retired_by = ? WHERE part = ? AND "
                        "revision = ? AND retired_at IS NULL",
                        {*p.retiredAtMs, p.retiredBy, p.part, int64_t{p.revision}}));
                writes.push_back(
                    InsertAuditSql(store_.Dialect(), ProductAudit(who, "product-retire", p)));
            }
        }
        // Both outputs are set before returning here; `added` stays 0 unless the write succeeds,
        // so a conflict or a set with nothing to write reports nothing added.
        if (conflicts) *conflicts = refused;
        if (added) *added = 0;
        // Any conflict refuses the whole set before anything is written, so an import is all or
        // nothing.
        if (!refused.empty()) return ProductWrite::Conflict;
        if (writes.empty()) return ProductWrite::Unchanged;
        StoreResult<> written = store_.Write(writes);
        if (written) {
            if (added) *added = fresh;
            // A set that only retires revisions is written but still reports Unchanged: importing
            // two known products, one of them newly retired, returns Unchanged with added 0.
            return fresh > 0 ? ProductWrite::Added : ProductWrite::Unchanged;
        }
        // A failed write is tried twice more (three passes in all), after which its error is
        // returned.
        if (tries >= 2) return written.error();
    }
}

// One audit line, written by a Write call of its own.
StoreResult<> ProductCatalog::Audit(const AuditEntry& entry) {
    return store_.Write({InsertAuditSql(store_.Dialect(), entry)});
}

StoreResult<std::vector<AuditEntry>> ProductCatalog::AuditLines(const AuditFilter& f,
                                                                int64_t limit) {
    std::string sql =
        "SELECT id, recorded_at, utc_offset, station, operator, action, part, revision, "
        "instrument_serial, settings_before, settings_after, outcome, detail FROM audit";
    std::vector<SqlValue> values;
    std::vector<std::string> terms;
    // Each filter adds its condition and its bound value together, so marks and values stay in the
    // same order.
    const auto term = [&](const char* text, SqlValue value) {
        terms.emplace_back(text);
        values.push_back(std::move(value));
    };
    if (f.sinceMs) term("recorded_at >= ?", *f.sinceMs);
    if (f.untilMs) term("recorded_at < ?", *f.untilMs);
    if (!f.station.empty()) term("station = ?", f.station);
    if (!f.operatorName.empty()) term("operator = ?", f.operatorName);
    if (!f.action.empty()) term("action = ?", f.action);
    if (!f.part.empty()) term("part = ?", f.part);
    if (f.revision) term("revision = ?", int64_t{*f.revision});
    if (f.instrumentSerial) term("instrument_serial = ?", int64_t{*f.instrumentSerial});
    // The first condition is joined with WHERE and the rest with AND: station and action set give
    // " WHERE station = ? AND action = ?"; with no filter the query has no WHERE.
    for (size_t i = 0; i < terms.size(); ++i) sql += (i ? " AND " : " WHERE ") + terms[i];
    // Newest first; id DESC orders lines of the same time, so the order is the same from one read
    // to the next.
    sql += " ORDER BY recorded_at DESC, id DESC";
    // A limit of 0 or less adds no LIMIT and returns every line; the limit is bound like the other
    // values.
    if (limit > 0) {
        sql += " LIMIT ?";
        values.emplace_back(limit);
    }
    // One kind per selected column, in the order of the SELECT list.
    static const std::vector<ColumnKind> kinds = {
        ColumnKind::Integer, ColumnKind::Integer, ColumnKind::Integer, ColumnKind::Text,
        ColumnKind::Text,    ColumnKind::Text,    ColumnKind::Text,    ColumnKind::Integer,
        ColumnKind::Integer, ColumnKind::Blob,    ColumnKind::Blob,    ColumnKind::Text,
        ColumnKind::Text};
    std::vector<AuditEntry> lines;
    StoreResult<> read = store_.Select(Sql(store_.Dialect(), sql, std::move(values)), kinds,
                                       [&](const std::vector<SqlValue>& row) {
                                           // A row of the wrong width is skipped and reading goes
                                           // on.
                                           if (row.size() != kinds.size()) return true;
                                           AuditEntry e;
                                           e.id = IntegerOf(row[0]).value_or(0);
                                           e.timeUtcMs = IntegerOf(row[1]).value_or(0);
                                           e.utcOffsetMinutes =
                                               static_cast<int32_t>(IntegerOf(row[2]).value_or(0));
                                           e.station = TextOf(row[3]);
                                           e.operatorName = TextOf(row[4]);
                                           e.action = TextOf(row[5]);
                                           e.part = TextOf(row[6]);
                                           // A NULL revision or serial stays absent instead of
                                           // becoming 0.
                                           if (const auto r = IntegerOf(row[7]))
                                               e.revision = static_cast<int32_t>(*r);
                                           if (const auto s = IntegerOf(row[8]))
                                               e.instrumentSerial = static_cast<uint32_t>(*s);
                                           // A NULL or odd-sized settings blob stays absent.
                                           e.before = SettingsOf(row[9]);
                                           e.after = SettingsOf(row[10]);
                                           e.outcome = TextOf(row[11]);
                                           e.detail = TextOf(row[12]);
                                           lines.push_back(std::move(e));
                                           return true;
                                       });
    if (!read) return read.error();
    return lines;
}

// Taken by value, so the sort leaves the caller's list alone, and the checksum does not depend on
// the order the products come in.
std::string CanonicalProducts(std::vector<Product> products) {
    std::sort(products.begin(), products.end(), [](const Product& a, const Product& b) {
        return std::tie(a.part, a.revision) < std::tie(b.part, b.revision);
    });
    std::string text;
    for (const Product& p : products) {
        // Texts are JSON-quoted, so a comma inside a name or note is not read as a field
        // separator. Without a retirement both last fields are null whatever retiredBy holds, as
        // in InsertProductSql.
        text += JsonString(p.part) + "," + std::to_string(p.revision) + "," + JsonString(p.name) +
                "," + SettingsHex(p.settings) + "," + std::to_string(p.createdAtMs) + "," +
                JsonString(p.createdBy) + "," + JsonString(p.station) + "," + JsonString(p.note) +
                "," + (p.retiredAtMs ? std::to_string(*p.retiredAtMs) : std::string("null")) + "," +
                (p.retiredAtMs ? JsonString(p.retiredBy) : std::string("null")) + "\n";
    }
    return text;
}

std::string ProductsJson(const std::vector<Product>& products) {
    // The checksum is taken over the canonical text, not over the JSON itself, so a file
    // reformatted without changing any value still passes.
    const std::string canonical = CanonicalProducts(products);
    std::string json = std::string("{\"format\":\"") + kFormat +
                       "\",\"version\":" + std::to_string(kFormatVersion) + ",\"products\":[";
    // Products are written in the order given; only the checksum text is sorted.
    for (size_t i = 0; i < products.size(); ++i) {
        const Product& p = products[i];
        // createdAt is a readable copy of createdAtMs at a UTC offset of 0; ProductsFromJson
        // ignores it and reads only createdAtMs.
        json += std::string(i ? ",\n" : "\n") + "{\"part\":" + JsonString(p.part) +
                ",\"revision\":" + std::to_string(p.revision) + ",\"name\":" + JsonString(p.name) +
                ",\"settingsHex\":\"" + SettingsHex(p.settings) +
                "\",\"createdAtMs\":" + std::to_string(p.createdAtMs) +
                ",\"createdAt\":" + JsonString(FormatIso8601(p.createdAtMs, 0)) +
                ",\"createdBy\":" + JsonString(p.createdBy) +
                ",\"station\":" + JsonString(p.station) + ",\"note\":" + JsonString(p.note) +
                ",\"retiredAtMs\":" +
                (p.retiredAtMs ? std::to_string(*p.retiredAtMs) : std::string("null")) +
                ",\"retiredBy\":" + (p.retiredAtMs ? JsonString(p.retiredBy) : "null") + "}";
    }
    const std::string sha =
        core::Sha256Hex(reinterpret_cast<const uint8_t*>(canonical.data()), canonical.size());
    // The checksum is written after the products array.
    json += "\n],\"sha256\":\"" + sha + "\"}\n";
    return json;
}

std::optional<std::vector<Product>> ProductsFromJson(std::string_view text, std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())), &parseError);
    // Text that does not parse into a JSON object is refused with Qt's parse message.
    if (!document.isObject())
        return fail("not a JSON object: " + parseError.errorString().toStdString());
    const QJsonObject root = document.object();
    if (root.value("format").toString() != QLatin1String(kFormat))
        return fail(std::string("not a products file (\"format\" is not \"") + kFormat + "\")");
    // A missing or non-numeric version reads as -1 and is refused like a wrong one.
    if (root.value("version").toInt(-1) != kFormatVersion)
        return fail("a products file of another version (this program reads version " +
                    std::to_string(kFormatVersion) + ")");
    if (!root.value("products").isArray()) return fail("no \"products\" array");
    std::vector<Product> products;
    int index = 0;
    for (const QJsonValue& value : root.value("products").toArray()) {
        ++index;
        const std::string where = "product " + std::to_string(index) + ": ";
        if (!value.isObject()) return fail(where + "not an object");
        const QJsonObject o = value.toObject();
        // Returns none unless the key holds a JSON string, so a number where text is expected is
        // refused, not converted.
        const auto text = [&o](const char* key) -> std::optional<std::string> {
            const QJsonValue v = o.value(QLatin1String(key));
            if (!v.isString()) return std::nullopt;
            return v.toString().toStdString();
        };
        const auto integer = [&o](const char* key) -> std::optional<int64_t> {
            const QJsonValue v = o.value(QLatin1String(key));
            if (!v.isDouble()) return std::nullopt;
            const double d = v.toDouble();
            // Whole numbers that a double holds exactly.
            if (d != static_cast<double>(static_cast<int64_t>(d)) || d > 9.0e15 || d < -9.0e15)
                return std::nullopt;
            return static_cast<int64_t>(d);
        };
        Product p;
        const auto part = text("part");
        const auto revision = integer("revision");
        const auto name = text("name");
        const auto hex = text("settingsHex");
        const auto created = integer("createdAtMs");
        const auto by = text("createdBy");
        const auto station = text("station");
        const auto note = text("note");
        // Every field but the retirement must be present with the right JSON kind.
        if (!part || !revision || !name || !hex || !created || !by || !station || !note)
            return fail(where + "a field is missing or of the wrong kind");
        const std::optional<ProductRef> ref = ParseProductRef(*part);
        // The part must parse as a product reference that carries no revision of its own, and the
        // revision must lie between 1 and 999,999,999.
        if (!ref || ref->revision || *revision <= 0 || *revision > 999'999'999)
            return fail(where + "not a part number and revision");
        const std::optional<std::string> bytes = BytesFromHex(*hex);
        // The hex must decode to exactly the settings record's size.
        if (!bytes || bytes->size() != p.settings.size())
            return fail(where + "settingsHex is not a settings record of 88 bytes");
        p.part = *part;
        p.revision = static_cast<int32_t>(*revision);
        p.name = *name;
        std::memcpy(p.settings.data(), bytes->data(), p.settings.size());
        p.createdAtMs = *created;
        p.createdBy = *by;
        p.station = *station;
        p.note = *note;
        // A missing or null retiredAtMs means the revision is in use; any other value must be a
        // whole number with retiredBy as text beside it.
        if (!o.value("retiredAtMs").isNull() && !o.value("retiredAtMs").isUndefined()) {
            const auto retired = integer("retiredAtMs");
            const auto retiredBy = text("retiredBy");
            if (!retired || !retiredBy) return fail(where + "retiredAtMs or retiredBy is wrong");
            p.retiredAtMs = *retired;
            p.retiredBy = *retiredBy;
        }
        // A part and revision that come twice refuse the whole file.
        for (const Product& other : products)
            if (other.part == p.part && other.revision == p.revision)
                return fail(where + ProductRefText(p.part, p.revision) + " comes twice");
        products.push_back(std::move(p));
    }
    // Recomputed over the parsed products in canonical order; a missing sha256 reads as empty text
    // and never matches.
    const std::string canonical = CanonicalProducts(products);
    const std::string sha =
        core::Sha256Hex(reinterpret_cast<const uint8_t*>(canonical.data()), canonical.size());
    if (root.value("sha256").toString().toStdString() != sha)
        return fail("the checksum does not match the products (the file was changed or cut)");
    return products;
}

}  // namespace rx350::history
