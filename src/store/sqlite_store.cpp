#include "store/sqlite_store.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>
#include <atomic>
#include <cerrno>
#include <map>

#include "core/history/chart_data.h"

namespace rx350::history {

namespace {

std::atomic<int> g_connectionNumber{0};

// SQLite's primary result codes that say what went wrong.
StoreFault FaultOfCode(int code) {
    switch (code & 0xFF) {
        case 5:  // SQLITE_BUSY
        case 6:  // SQLITE_LOCKED
            return StoreFault::Locked;
        case 13:  // SQLITE_FULL
            return StoreFault::Full;
        case 11:  // SQLITE_CORRUPT
        case 26:  // SQLITE_NOTADB
            return StoreFault::Damaged;
        case 3:   // SQLITE_PERM
        case 8:   // SQLITE_READONLY
        case 10:  // SQLITE_IOERR
        case 14:  // SQLITE_CANTOPEN
        case 23:  // SQLITE_AUTH
            return StoreFault::Unwritable;
        default:
            return StoreFault::Failed;
    }
}

// The SQLite connection under a Qt SQL connection; null when there is none.
sqlite3* HandleOf(const QString& connection) {
    const QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.isValid() || !db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(handle.data());
}

// A full disk reaches SQLite as an error of the write or of the sync that follows it ("disk I/O
// error"); the system's error number says what it was.
bool DiskFull(int code, sqlite3* db) {
    if ((code & 0xFF) == SQLITE_FULL) return true;
    return db && ((code & 0xFF) == SQLITE_IOERR || code == 0) && sqlite3_system_errno(db) == ENOSPC;
}

StoreError FullError(const QString& path, const char* what, const QString& detail) {
    return {StoreFault::Full, (path + QStringLiteral(": ") + QString::fromUtf8(what) +
                               QStringLiteral(": no space left on the disk (") + detail + ")")
                                  .toStdString()};
}

StoreError ErrorOf(const QSqlError& error, const QString& path, const char* what,
                   sqlite3* db = nullptr) {
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    StoreFault fault = numeric ? FaultOfCode(code) : StoreFault::Failed;
    QString detail = error.databaseText();
    if (detail.isEmpty()) detail = error.driverText();
    if (DiskFull(numeric ? code : 0, db)) return FullError(path, what, detail);
    return {fault,
            (path + QStringLiteral(": ") + QString::fromUtf8(what) + QStringLiteral(": ") + detail)
                .toStdString()};
}

QVariant ToVariant(const SqlValue& value) {
    struct Visitor {
        QVariant operator()(std::monostate) const { return QVariant(); }
        QVariant operator()(int64_t v) const { return QVariant(static_cast<qlonglong>(v)); }
        QVariant operator()(double v) const { return QVariant(v); }
        QVariant operator()(const std::string& v) const {
            return QVariant(QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())));
        }
        QVariant operator()(const Blob& v) const {
            return QVariant(QByteArray(v.bytes.data(), static_cast<qsizetype>(v.bytes.size())));
        }
    };
    return std::visit(Visitor{}, value);
}

SqlValue FromVariant(const QVariant& value, ColumnKind kind) {
    if (value.isNull()) return std::monostate{};
    switch (kind) {
        case ColumnKind::Text:
            return value.toString().toStdString();
        case ColumnKind::Integer:
            return static_cast<int64_t>(value.toLongLong());
        case ColumnKind::Real:
            return value.toDouble();
        case ColumnKind::Blob: {
            const QByteArray bytes = value.toByteArray();
            return Blob{std::string(bytes.constData(), static_cast<size_t>(bytes.size()))};
        }
    }
    return std::monostate{};
}

std::vector<SqlValue> RowOf(const QSqlQuery& query, const std::vector<ColumnSpec>& columns) {
    std::vector<SqlValue> row;
    row.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i)
        row.push_back(FromVariant(query.value(static_cast<int>(i)), columns[i].kind));
    return row;
}

// The steps from each version of the schema to the next, written out as released: a step, once
// released, never changes (stores made by it are out there), and a new version of the schema
// adds the next step. Nothing here may be built from today's column lists.

// Version 1: the results, their hourly counters and the indexes of the time, serial, lot and
// what waits for the server.
const std::vector<std::string>& SchemaVersion1() {
    static const std::vector<std::string> steps = {
        R"sql(CREATE TABLE results (
            id INTEGER PRIMARY KEY,
            uuid TEXT NOT NULL,
            recorded_at INTEGER NOT NULL,
            utc_offset INTEGER NOT NULL,
            local_day TEXT NOT NULL,
            station TEXT NOT NULL,
            operator TEXT NOT NULL,
            serial TEXT NOT NULL,
            lot TEXT NOT NULL,
            attempt INTEGER NOT NULL,
            source TEXT NOT NULL,
            instrument_serial INTEGER NOT NULL,
            product_id INTEGER NOT NULL,
            firmware_checksum INTEGER NOT NULL,
            pass INTEGER NOT NULL,
            cable_type INTEGER NOT NULL,
            ng_items INTEGER NOT NULL,
            vbus_ohm REAL NOT NULL,
            gnd_ohm REAL NOT NULL,
            dp_ohm REAL NOT NULL,
            dm_ohm REAL NOT NULL,
            standby_v REAL NOT NULL,
            vbus_drop_v REAL NOT NULL,
            gnd_drop_v REAL NOT NULL,
            vcc_measured TEXT NOT NULL,
            vcc_reference TEXT NOT NULL,
            vcc_verdict TEXT NOT NULL,
            gnd_measured TEXT NOT NULL,
            gnd_reference TEXT NOT NULL,
            gnd_verdict TEXT NOT NULL,
            dp_measured TEXT NOT NULL,
            dp_reference TEXT NOT NULL,
            dp_verdict TEXT NOT NULL,
            dm_measured TEXT NOT NULL,
            dm_reference TEXT NOT NULL,
            dm_verdict TEXT NOT NULL,
            shield_measured TEXT NOT NULL,
            shield_reference TEXT NOT NULL,
            shield_verdict TEXT NOT NULL,
            chip_protocol_measured TEXT NOT NULL,
            chip_protocol_reference TEXT NOT NULL,
            chip_protocol_verdict TEXT NOT NULL,
            chip_program_measured TEXT NOT NULL,
            chip_program_reference TEXT NOT NULL,
            chip_program_verdict TEXT NOT NULL,
            mos_measured TEXT NOT NULL,
            mos_reference TEXT NOT NULL,
            mos_verdict TEXT NOT NULL,
            standby_measured TEXT NOT NULL,
            standby_reference TEXT NOT NULL,
            standby_verdict TEXT NOT NULL,
            data76_measured TEXT NOT NULL,
            data76_reference TEXT NOT NULL,
            data76_verdict TEXT NOT NULL,
            msn_measured TEXT NOT NULL,
            msn_reference TEXT NOT NULL,
            msn_verdict TEXT NOT NULL,
            asn_measured TEXT NOT NULL,
            asn_reference TEXT NOT NULL,
            asn_verdict TEXT NOT NULL,
            record BLOB NOT NULL,
            limits BLOB,
            forwarded_at INTEGER,
            UNIQUE (uuid)))sql",
        R"sql(CREATE TABLE counts (
            hour INTEGER NOT NULL,
            local_day TEXT NOT NULL,
            station TEXT NOT NULL,
            tested INTEGER NOT NULL,
            ok INTEGER NOT NULL,
            first_tested INTEGER NOT NULL,
            first_ok INTEGER NOT NULL,
            ng_vcc INTEGER NOT NULL,
            ng_gnd INTEGER NOT NULL,
            ng_dp INTEGER NOT NULL,
            ng_dm INTEGER NOT NULL,
            ng_shield INTEGER NOT NULL,
            ng_chip_protocol INTEGER NOT NULL,
            ng_chip_program INTEGER NOT NULL,
            ng_mos INTEGER NOT NULL,
            ng_standby INTEGER NOT NULL,
            ng_data76 INTEGER NOT NULL,
            ng_msn INTEGER NOT NULL,
            ng_asn INTEGER NOT NULL,
            PRIMARY KEY (hour, station, local_day)) WITHOUT ROWID)sql",
        "CREATE INDEX results_time ON results (recorded_at, uuid)",
        "CREATE INDEX results_serial ON results (serial)",
        "CREATE INDEX results_lot ON results (lot)",
        "CREATE INDEX results_unforwarded ON results (recorded_at) WHERE forwarded_at IS NULL"};
    return steps;
}

// Version 2: the records charts group a filter's results by a measurement or by the local hour.
// An index per measurement (led by its value) and one led by the local hour let those groups be
// read in index order without sorting; the one led by the time serves a time range. Each holds
// the columns a filter tests, so none of them needs the table.
const std::vector<std::string>& SchemaVersion2() {
    static const std::vector<std::string> steps = {
        "CREATE INDEX results_charts ON results (recorded_at, station, pass, utc_offset, "
        "vbus_ohm, gnd_ohm, dp_ohm, dm_ohm, standby_v, vcc_verdict, gnd_verdict, dp_verdict, "
        "dm_verdict, standby_verdict)",
        "CREATE INDEX results_local_hour ON results ((recorded_at + utc_offset * 60000) / "
        "3600000, recorded_at, station, pass, utc_offset)",
        "CREATE INDEX results_vbus_ohm ON results (vbus_ohm, recorded_at, station, pass, "
        "vcc_verdict)",
        "CREATE INDEX results_gnd_ohm ON results (gnd_ohm, recorded_at, station, pass, "
        "gnd_verdict)",
        "CREATE INDEX results_dp_ohm ON results (dp_ohm, recorded_at, station, pass, dp_verdict)",
        "CREATE INDEX results_dm_ohm ON results (dm_ohm, recorded_at, station, pass, dm_verdict)",
        "CREATE INDEX results_standby_v ON results (standby_v, recorded_at, station, pass, "
        "standby_verdict)"};
    return steps;
}

// Version 3: a serial search looks for a text anywhere in the serials, which no B-tree index
// serves. An FTS5 table with the trigram tokenizer indexes every three characters of each serial
// (its content is read from the results, so the serials are not stored twice), and triggers keep
// it in step with them. Where SQLite lacks FTS5 a view of the serials takes its name, so the
// queries stay the same and a search reads every serial, as before.
const std::vector<std::string>& SchemaVersion3(bool trigrams) {
    static const std::vector<std::string> withTrigrams = {
        "CREATE VIRTUAL TABLE serial_trigrams USING fts5(serial, content='results', "
        "content_rowid='id', tokenize='trigram')",
        "INSERT INTO serial_trigrams (serial_trigrams) VALUES ('rebuild')",
        "CREATE TRIGGER results_trigrams_insert AFTER INSERT ON results BEGIN INSERT INTO "
        "serial_trigrams (rowid, serial) VALUES (new.id, new.serial); END",
        "CREATE TRIGGER results_trigrams_delete AFTER DELETE ON results BEGIN INSERT INTO "
        "serial_trigrams (serial_trigrams, rowid, serial) VALUES ('delete', old.id, old.serial); "
        "END",
        "CREATE TRIGGER results_trigrams_update AFTER UPDATE OF id, serial ON results BEGIN "
        "INSERT INTO serial_trigrams (serial_trigrams, rowid, serial) VALUES ('delete', old.id, "
        "old.serial); INSERT INTO serial_trigrams (rowid, serial) VALUES (new.id, new.serial); "
        "END"};
    static const std::vector<std::string> withoutTrigrams = {
        "CREATE VIEW serial_trigrams AS SELECT id AS rowid, serial FROM results"};
    return trigrams ? withTrigrams : withoutTrigrams;
}

// Version 4: a search for one or two characters, which the trigrams cannot serve, reads every
// serial. It reads them from indexes that hold what it needs beside each serial rather than from
// the results' rows, ten times their size: the time index, extended by the serial, for a page in
// time order, and one led by what the counters are grouped by for the counters. That one holds
// every column a filter tests, so no count needs the table.
const std::vector<std::string>& SchemaVersion4() {
    static const std::vector<std::string> steps = {
        "DROP INDEX results_time",
        "CREATE INDEX results_time ON results (recorded_at, uuid, serial)",
        "CREATE INDEX results_counters ON results (local_day, station, pass, attempt, "
        "ng_items, serial, recorded_at, lot)"};
    return steps;
}

// Version 5: what was sent is kept per server. forwarded_at marks what the server named in
// forward_target holds (its partial index finds what waits in a few rows); when the station
// forwards to another server, the marks move to sent under the old server's address and those
// of the new one come back from there, so each server receives everything it lacks.
const std::vector<std::string>& SchemaVersion5() {
    static const std::vector<std::string> steps = {
        "CREATE TABLE forward_target (server TEXT NOT NULL)",
        "CREATE TABLE sent (server TEXT NOT NULL, result_id INTEGER NOT NULL, PRIMARY KEY "
        "(server, result_id)) WITHOUT ROWID"};
    return steps;
}

// Version 6: products (a part number's revisions, each with one whole settings record, never
// changed once stored; only retired), the audit of product changes and settings writes, and the
// product each result was tested as (none for the results before). The product counters read an
// index of only the results that have a product, so a store without any pays nothing for them.
const std::vector<std::string>& SchemaVersion6() {
    static const std::vector<std::string> steps = {
        "ALTER TABLE results ADD COLUMN product_part TEXT",
        "ALTER TABLE results ADD COLUMN product_revision INTEGER",
        "CREATE INDEX results_product ON results (product_part, product_revision, pass, "
        "attempt, ng_items, recorded_at, station) WHERE product_part IS NOT NULL",
        R"sql(CREATE TABLE products (
            part TEXT NOT NULL,
            revision INTEGER NOT NULL,
            name TEXT NOT NULL,
            settings BLOB NOT NULL,
            created_at INTEGER NOT NULL,
            created_by TEXT NOT NULL,
            station TEXT NOT NULL,
            note TEXT NOT NULL,
            retired_at INTEGER,
            retired_by TEXT,
            PRIMARY KEY (part, revision)))sql",
        R"sql(CREATE TABLE audit (
            id INTEGER PRIMARY KEY,
            recorded_at INTEGER NOT NULL,
            utc_offset INTEGER NOT NULL,
            station TEXT NOT NULL,
            operator TEXT NOT NULL,
            action TEXT NOT NULL,
            part TEXT NOT NULL,
            revision INTEGER,
            instrument_serial INTEGER,
            settings_before BLOB,
            settings_after BLOB,
            outcome TEXT NOT NULL,
            detail TEXT NOT NULL))sql",
        "CREATE INDEX audit_time ON audit (recorded_at, id)"};
    return steps;
}

constexpr size_t kPreparedLimit = 64;

int64_t FloorDivMs(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

const std::vector<std::string>& SqliteStore::MigrationStep(int fromVersion, bool trigrams) {
    switch (fromVersion) {
        case 0:
            return SchemaVersion1();
        case 1:
            return SchemaVersion2();
        case 2:
            return SchemaVersion3(trigrams);
        case 3:
            return SchemaVersion4();
        case 4:
            return SchemaVersion5();
        default:
            return SchemaVersion6();
    }
}

const char* StoreFaultWord(StoreFault fault) {
    switch (fault) {
        case StoreFault::Unwritable:
            return "unwritable";
        case StoreFault::Locked:
            return "locked";
        case StoreFault::Full:
            return "full";
        case StoreFault::Damaged:
            return "damaged";
        case StoreFault::Newer:
            return "newer";
        case StoreFault::Unreachable:
            return "unreachable";
        case StoreFault::Refused:
            return "refused";
        case StoreFault::Failed:
            break;
    }
    return "failed";
}

// Statements prepared once and reused, by their text.
struct SqliteStore::Prepared {
    std::map<std::string, QSqlQuery> queries;
};

SqliteStore::SqliteStore(QString path, QString connection)
    : path_(std::move(path)),
      connection_(std::move(connection)),
      prepared_(std::make_unique<Prepared>()) {}

SqliteStore::~SqliteStore() {
    prepared_.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

StoreResult<std::unique_ptr<SqliteStore>> SqliteStore::Open(const QString& path, Options options) {
    const QFileInfo info(path);
    if (info.isDir())
        return StoreError{StoreFault::Unwritable, (path + ": is a folder").toStdString()};
    if ((options.mustExist || options.readOnly) && !info.exists())
        return StoreError{StoreFault::Unwritable,
                          (path + ": no history store is there").toStdString()};
    if (!options.readOnly && !QDir().mkpath(info.absolutePath()))
        return StoreError{StoreFault::Unwritable,
                          (info.absolutePath() + ": cannot create the folder").toStdString()};
    const QString connection =
        QStringLiteral("rx350-history-%1").arg(g_connectionNumber.fetch_add(1));
    std::unique_ptr<SqliteStore> store(new SqliteStore(path, connection));
    const auto open = [&](bool immutable) -> StoreResult<> {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (!db.isValid()) db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        if (!db.isValid())
            return StoreError{StoreFault::Failed,
                              "Qt's SQLite driver is missing (Debian package libqt6sql6-sqlite)"};
        db.close();
        QString connectOptions =
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeoutMs);
        if (options.readOnly) connectOptions += QStringLiteral(";QSQLITE_OPEN_READONLY");
        if (immutable) {
            // A store in write-ahead logging mode needs its shared-memory file beside it even to
            // be read; where none can be made, the file is read as it is on the disk.
            connectOptions += QStringLiteral(";QSQLITE_OPEN_URI");
            db.setDatabaseName(QStringLiteral("file:") +
                               QString::fromLatin1(QUrl::toPercentEncoding(
                                   info.absoluteFilePath(), QByteArrayLiteral("/"))) +
                               QStringLiteral("?immutable=1"));
        } else {
            db.setDatabaseName(path);
        }
        db.setConnectOptions(connectOptions);
        if (!db.open()) return ErrorOf(db.lastError(), path, "cannot open");
        return {};
    };
    if (StoreResult<> opened = open(false); !opened) return opened.error();
    if (options.readOnly) {
        // The first statement reads the file: a file that is no store fails here.
        StoreResult<int> version = store->ReadVersion();
        if (!version && version.error().fault == StoreFault::Unwritable) {
            if (StoreResult<> opened = open(true); !opened) return opened.error();
            version = store->ReadVersion();
        }
        if (!version) return version.error();
        if (*version > kSchemaVersion)
            return StoreError{StoreFault::Newer,
                              (path + QStringLiteral(": written by a newer rx350 (schema %1, "
                                                     "this program knows %2)")
                                          .arg(*version)
                                          .arg(kSchemaVersion))
                                  .toStdString()};
        if (*version == 0)
            return StoreError{StoreFault::Damaged,
                              (path + QStringLiteral(": not a history store")).toStdString()};
        if (*version < 6) {
            // The connection's own temporary view stands for the results (the temporary schema
            // is searched first); the file itself is not touched.
            if (StoreResult<> view = store->Exec(
                    "CREATE TEMP VIEW results AS SELECT *, NULL AS product_part, NULL AS "
                    "product_revision FROM main.results");
                !view)
                return view.error();
            store->withoutProducts_ = true;
        }
        return store;
    }
    {
        QSqlQuery mode(QSqlDatabase::database(connection, false));
        if (!mode.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !mode.next())
            return ErrorOf(mode.lastError(), path, "cannot read", HandleOf(connection));
        if (mode.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            return StoreError{StoreFault::Unwritable,
                              (path + ": cannot switch to write-ahead logging").toStdString()};
    }
    if (StoreResult<> sync = store->Exec("PRAGMA synchronous=FULL"); !sync) return sync.error();
    if (StoreResult<> migrated = store->Migrate(options.serialTrigrams); !migrated)
        return migrated.error();
    return store;
}

StoreResult<int> SqliteStore::ReadVersion() {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return Error(query.lastError(), "cannot read the schema version");
    return query.value(0).toInt();
}

StoreError SqliteStore::Error(const QSqlError& error, const char* what) const {
    return ErrorOf(error, path_, what, HandleOf(connection_));
}

StoreResult<> SqliteStore::Exec(const char* sql) {
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(QString::fromUtf8(sql))) return Error(query.lastError(), sql);
    return {};
}

namespace {

// Runs `statement` through a prepared query of the cache; the query is left positioned before
// its first row. Null, with `error` set, when it failed.
QSqlQuery* Run(std::map<std::string, QSqlQuery>& cache, const QString& connection,
               const SqlStatement& statement, QSqlError& error) {
    auto it = cache.find(statement.sql);
    if (it == cache.end()) {
        if (cache.size() >= kPreparedLimit) cache.clear();
        QSqlQuery query(QSqlDatabase::database(connection, false));
        query.setForwardOnly(true);
        if (!query.prepare(QString::fromStdString(statement.sql))) {
            error = query.lastError();
            return nullptr;
        }
        it = cache.emplace(statement.sql, std::move(query)).first;
    }
    QSqlQuery& query = it->second;
    for (size_t i = 0; i < statement.values.size(); ++i)
        query.bindValue(static_cast<int>(i), ToVariant(statement.values[i]));
    if (!query.exec()) {
        error = query.lastError();
        query.finish();
        return nullptr;
    }
    return &query;
}

}  // namespace

StoreResult<> SqliteStore::Migrate(bool serialTrigrams) {
    const auto version = [this] { return ReadVersion(); };
    StoreResult<int> before = version();
    if (!before) return before.error();
    if (*before == kSchemaVersion) return {};
    if (*before > kSchemaVersion)
        return StoreError{StoreFault::Newer,
                          (path_ + QStringLiteral(": written by a newer rx350 (schema %1, this "
                                                  "program knows %2)")
                                       .arg(*before)
                                       .arg(kSchemaVersion))
                              .toStdString()};
    if (StoreResult<> begun = Exec("BEGIN IMMEDIATE"); !begun) return begun.error();
    // Another program may have migrated while this one waited for the lock.
    StoreResult<int> now = version();
    if (!now) {
        Exec("ROLLBACK");
        return now.error();
    }
    bool trigrams = false;
    if (*now < 3 && serialTrigrams) {
        QSqlQuery probe(QSqlDatabase::database(connection_, false));
        if (!probe.exec(QStringLiteral("SELECT sqlite_compileoption_used('ENABLE_FTS5')")) ||
            !probe.next()) {
            const StoreError error = Error(probe.lastError(), "cannot read SQLite's options");
            probe.finish();
            Exec("ROLLBACK");
            return error;
        }
        trigrams = probe.value(0).toInt() != 0;
    }
    for (int step = *now; step < kSchemaVersion; ++step) {
        for (const std::string& sql : MigrationStep(step, trigrams)) {
            if (StoreResult<> done = Exec(sql.c_str()); !done) {
                Exec("ROLLBACK");
                return done.error();
            }
        }
    }
    const std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (StoreResult<> set = Exec(setVersion.c_str()); !set) {
        Exec("ROLLBACK");
        return set.error();
    }
    return Exec("COMMIT");
}

StoreResult<bool> SqliteStore::InsertOne(HistoryRecord& record) {
    QSqlError failed;
    QSqlQuery* query = nullptr;
    const SqlStatement find{"SELECT attempt FROM results WHERE uuid = ?", {record.uuid}};
    if (!(query = Run(prepared_->queries, connection_, find, failed)))
        return Error(failed, "cannot read");
    if (query->next()) {
        record.attempt = query->value(0).toInt();
        query->finish();
        return false;
    }
    query->finish();
    int64_t earlier = 0;
    if (!record.serial.empty()) {
        // The tests of this serial that ran before this one.
        const SqlStatement before{
            "SELECT COUNT(*) FROM results WHERE serial = ? AND (recorded_at, uuid) < (?, ?)",
            {record.serial, record.timeUtcMs, record.uuid}};
        if (!(query = Run(prepared_->queries, connection_, before, failed)))
            return Error(failed, "cannot read");
        if (query->next()) earlier = query->value(0).toLongLong();
        query->finish();
        // Those that ran after it (a result stored late) are one attempt further on; the one
        // that was the first test no longer counts as one.
        const SqlStatement wasFirst{
            "SELECT recorded_at, local_day, station, pass FROM results WHERE serial = ? AND "
            "attempt = 1 AND (recorded_at, uuid) > (?, ?)",
            {record.serial, record.timeUtcMs, record.uuid}};
        if (!(query = Run(prepared_->queries, connection_, wasFirst, failed)))
            return Error(failed, "cannot read");
        std::vector<SqlStatement> uncount;
        while (query->next()) {
            const bool pass = query->value(3).toInt() != 0;
            uncount.push_back(
                {std::string("UPDATE ") + kSummaryTable +
                     " SET first_tested = first_tested - 1, first_ok = first_ok - ? WHERE hour = "
                     "? AND local_day = ? AND station = ?",
                 {int64_t{pass ? 1 : 0}, FloorDivMs(query->value(0).toLongLong(), kMsPerHour),
                  query->value(1).toString().toStdString(),
                  query->value(2).toString().toStdString()}});
        }
        query->finish();
        const SqlStatement moveOn{
            "UPDATE results SET attempt = attempt + 1 WHERE serial = ? AND (recorded_at, uuid) > "
            "(?, ?)",
            {record.serial, record.timeUtcMs, record.uuid}};
        uncount.push_back(moveOn);
        for (const SqlStatement& statement : uncount) {
            if (!(query = Run(prepared_->queries, connection_, statement, failed)))
                return Error(failed, "cannot renumber the attempts");
            query->finish();
        }
    }
    record.attempt = NextAttempt(record.serial, earlier);
    if (!(query = Run(prepared_->queries, connection_, InsertResultSql(SqlDialect::Sqlite, record),
                      failed)))
        return Error(failed, "cannot store the result");
    query->finish();
    if (!(query = Run(prepared_->queries, connection_, SummaryAddSql(record), failed)))
        return Error(failed, "cannot count the result");
    query->finish();
    return true;
}

StoreResult<bool> SqliteStore::Insert(HistoryRecord& record) {
    if (StoreResult<> begun = Exec("BEGIN IMMEDIATE"); !begun) return begun.error();
    StoreResult<bool> inserted = InsertOne(record);
    if (!inserted) {
        Exec("ROLLBACK");
        return inserted;
    }
    if (StoreResult<> committed = Exec("COMMIT"); !committed) {
        Exec("ROLLBACK");
        return committed.error();
    }
    return inserted;
}

StoreResult<> SqliteStore::InsertMany(std::vector<HistoryRecord>& records) {
    if (StoreResult<> begun = Exec("BEGIN IMMEDIATE"); !begun) return begun.error();
    for (HistoryRecord& record : records) {
        if (StoreResult<bool> inserted = InsertOne(record); !inserted) {
            Exec("ROLLBACK");
            return inserted.error();
        }
    }
    if (StoreResult<> committed = Exec("COMMIT"); !committed) {
        Exec("ROLLBACK");
        return committed.error();
    }
    return {};
}

// Results are read through SQLite's own interface on the connection Qt SQL opened: a million
// rows of sixty columns cost a fraction of what a QVariant per value costs.
StoreResult<> SqliteStore::ReadRows(const SqlStatement& statement,
                                    const std::function<bool(const std::vector<SqlValue>&)>& row) {
    const QVariant handle = QSqlDatabase::database(connection_, false).driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return StoreError{StoreFault::Failed, "Qt's SQLite driver gives no handle"};
    sqlite3* db = *static_cast<sqlite3* const*>(handle.data());
    const auto fail = [&](int code) {
        return StoreError{FaultOfCode(code),
                          path_.toStdString() + ": cannot read: " + sqlite3_errmsg(db)};
    };
    sqlite3_stmt* raw = nullptr;
    if (const int code = sqlite3_prepare_v2(db, statement.sql.c_str(), -1, &raw, nullptr))
        return fail(code);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, sqlite3_finalize);
    for (size_t i = 0; i < statement.values.size(); ++i) {
        const int at = static_cast<int>(i) + 1;
        const SqlValue& value = statement.values[i];
        int code = SQLITE_OK;
        if (const auto* n = std::get_if<int64_t>(&value))
            code = sqlite3_bind_int64(raw, at, *n);
        else if (const auto* d = std::get_if<double>(&value))
            code = sqlite3_bind_double(raw, at, *d);
        else if (const auto* t = std::get_if<std::string>(&value))
            code =
                sqlite3_bind_text(raw, at, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
        else if (const auto* b = std::get_if<Blob>(&value))
            code = sqlite3_bind_blob(raw, at, b->bytes.data(), static_cast<int>(b->bytes.size()),
                                     SQLITE_STATIC);
        else
            code = sqlite3_bind_null(raw, at);
        if (code != SQLITE_OK) return fail(code);
    }
    const int columns = sqlite3_column_count(raw);
    std::vector<SqlValue> values(static_cast<size_t>(columns));
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
        for (int c = 0; c < columns; ++c) {
            SqlValue& value = values[static_cast<size_t>(c)];
            switch (sqlite3_column_type(raw, c)) {
                case SQLITE_INTEGER:
                    value = static_cast<int64_t>(sqlite3_column_int64(raw, c));
                    break;
                case SQLITE_FLOAT:
                    value = sqlite3_column_double(raw, c);
                    break;
                case SQLITE_TEXT: {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
                    const auto size = static_cast<size_t>(sqlite3_column_bytes(raw, c));
                    // The string of the row before is reused: no allocation per value.
                    if (auto* kept = std::get_if<std::string>(&value))
                        kept->assign(text, size);
                    else
                        value = std::string(text, size);
                    break;
                }
                case SQLITE_BLOB: {
                    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(raw, c));
                    const auto size = static_cast<size_t>(sqlite3_column_bytes(raw, c));
                    value = Blob{std::string(bytes ? bytes : "", size)};
                    break;
                }
                default:
                    value = std::monostate{};
            }
        }
        if (!row(values)) return {};
    }
    if (code != SQLITE_DONE) return fail(code);
    return {};
}

StoreResult<std::vector<HistoryRecord>> SqliteStore::Page(const HistoryFilter& filter,
                                                          const std::optional<PageCursor>& after,
                                                          int64_t limit) {
    std::vector<HistoryRecord> page;
    StoreResult<> read = ReadRows(ListSql(SqlDialect::Sqlite, filter, after, limit),
                                  [&](const std::vector<SqlValue>& row) {
                                      if (auto record = RecordFromValues(row))
                                          page.push_back(std::move(*record));
                                      return true;
                                  });
    if (!read) return read.error();
    return page;
}

StoreResult<> SqliteStore::ForEach(const HistoryFilter& filter, int64_t limit,
                                   const std::function<bool(const HistoryRecord&)>& each) {
    return ReadRows(ListSql(SqlDialect::Sqlite, filter, std::nullopt, limit),
                    [&](const std::vector<SqlValue>& row) {
                        const auto record = RecordFromValues(row);
                        return !record || each(*record);
                    });
}

StoreResult<std::optional<HistoryRecord>> SqliteStore::Find(const std::string& uuid) {
    QSqlError failed;
    QSqlQuery* query = nullptr;
    const SqlStatement find{"SELECT " + ResultColumnList() + " FROM results WHERE uuid = ?",
                            {uuid}};
    if (!(query = Run(prepared_->queries, connection_, find, failed)))
        return Error(failed, "cannot read");
    std::optional<HistoryRecord> found;
    if (query->next()) found = RecordFromValues(RowOf(*query, ResultColumns()));
    query->finish();
    return found;
}

StoreResult<> SqliteStore::AddStats(const SqlStatement& statement, bool summary,
                                    std::optional<bool> pass, StatsReport& report) {
    QSqlError failed;
    QSqlQuery* query = nullptr;
    if (!(query = Run(prepared_->queries, connection_, statement, failed)))
        return Error(failed, "cannot count");
    static const std::vector<ColumnSpec> summaryKinds = [] {
        std::vector<ColumnSpec> kinds = {{"", ColumnKind::Text}, {"", ColumnKind::Text}};
        kinds.resize(2 + 4 + kItemCount, {"", ColumnKind::Integer});
        return kinds;
    }();
    const std::vector<ColumnSpec>& kinds = summary ? summaryKinds : StatsScanColumns();
    while (query->next()) {
        const std::vector<SqlValue> row = RowOf(*query, kinds);
        const auto* day = std::get_if<std::string>(&row[0]);
        const auto* station = std::get_if<std::string>(&row[1]);
        const Counters counters = summary ? CountersFromValues(row, 2) : CountersOfScanRow(row);
        report.Add(day ? *day : std::string(), station ? *station : std::string(),
                   KeepVerdict(counters, pass));
    }
    query->finish();
    return {};
}

StoreResult<StatsReport> SqliteStore::Stats(const HistoryFilter& filter) {
    const StatsPlan plan = PlanStats(filter);
    StatsReport report;
    // One snapshot for the summary and the scans, so a result stored meanwhile counts in
    // neither or in both.
    if (StoreResult<> begun = Exec("BEGIN"); !begun) return begun.error();
    StoreResult<> counted;
    if (plan.useSummary)
        counted = AddStats(SummarySql(plan.fromHour, plan.toHour, filter.station), true,
                           filter.pass, report);
    for (const HistoryFilter& scan : plan.scans) {
        if (!counted) break;
        counted = AddStats(StatsScanSql(SqlDialect::Sqlite, scan), false, std::nullopt, report);
    }
    if (counted && !withoutProducts_)
        counted = ReadRows(ProductStatsSql(SqlDialect::Sqlite, filter),
                           [&](const std::vector<SqlValue>& row) {
                               AddProductStatsRow(row, report);
                               return true;
                           });
    Exec("COMMIT");
    if (!counted) return counted.error();
    return report;
}

// SQLite gives each value its stored type; the kinds are the server's concern.
StoreResult<> SqliteStore::Select(const SqlStatement& statement, const std::vector<ColumnKind>&,
                                  const std::function<bool(const std::vector<SqlValue>&)>& row) {
    return ReadRows(statement, row);
}

StoreResult<> SqliteStore::Write(const std::vector<SqlStatement>& statements) {
    if (StoreResult<> begun = Exec("BEGIN IMMEDIATE"); !begun) return begun.error();
    for (const SqlStatement& statement : statements) {
        QSqlError failed;
        QSqlQuery* query = Run(prepared_->queries, connection_, statement, failed);
        if (!query) {
            const StoreError error = Error(failed, "cannot write");
            Exec("ROLLBACK");
            return error;
        }
        query->finish();
    }
    if (StoreResult<> committed = Exec("COMMIT"); !committed) {
        Exec("ROLLBACK");
        return committed.error();
    }
    return {};
}

StoreResult<> SqliteStore::ForwardTo(const std::string& server) {
    QSqlError failed;
    QSqlQuery* query = nullptr;
    const SqlStatement current{"SELECT server FROM forward_target", {}};
    if (!(query = Run(prepared_->queries, connection_, current, failed)))
        return Error(failed, "cannot read");
    std::optional<std::string> target;
    if (query->next()) target = query->value(0).toString().toStdString();
    query->finish();
    if (target == server) return {};
    std::vector<SqlStatement> steps;
    if (target) {
        // The marks speak for the old server: they move to its list, and the new server's marks
        // come back from its own.
        steps.push_back(
            {"INSERT OR IGNORE INTO sent (server, result_id) SELECT ?, id FROM "
             "results WHERE forwarded_at IS NOT NULL",
             {*target}});
        steps.push_back(
            {"UPDATE results SET forwarded_at = NULL WHERE forwarded_at IS NOT NULL "
             "AND id NOT IN (SELECT result_id FROM sent WHERE server = ?)",
             {server}});
        steps.push_back(
            {"UPDATE results SET forwarded_at = 0 WHERE forwarded_at IS NULL AND id "
             "IN (SELECT result_id FROM sent WHERE server = ?)",
             {server}});
        steps.push_back({"DELETE FROM sent WHERE server = ?", {server}});
        steps.push_back({"UPDATE forward_target SET server = ?", {server}});
    } else {
        // A store that forwarded before sent was kept per server: its marks are taken to be
        // the first server's, the one a station had until then.
        steps.push_back({"INSERT INTO forward_target (server) VALUES (?)", {server}});
    }
    for (const SqlStatement& step : steps) {
        if (!(query = Run(prepared_->queries, connection_, step, failed)))
            return Error(failed, "cannot note the server forwarded to");
        query->finish();
    }
    return {};
}

StoreResult<std::vector<HistoryRecord>> SqliteStore::Unforwarded(const std::string& server,
                                                                 int64_t limit) {
    if (StoreResult<> begun = Exec("BEGIN IMMEDIATE"); !begun) return begun.error();
    StoreResult<> switched = ForwardTo(server);
    if (StoreResult<> ended = Exec(switched ? "COMMIT" : "ROLLBACK"); switched && !ended)
        return ended.error();
    if (!switched) return switched.error();
    const SqlStatement sql{"SELECT " + ResultColumnList() +
                               " FROM results WHERE forwarded_at IS NULL ORDER BY recorded_at "
                               "LIMIT ?",
                           {limit}};
    std::vector<HistoryRecord> records;
    StoreResult<> read = ReadRows(sql, [&](const std::vector<SqlValue>& row) {
        if (auto record = RecordFromValues(row)) records.push_back(std::move(*record));
        return true;
    });
    if (!read) return read.error();
    return records;
}

StoreResult<> SqliteStore::MarkForwarded(const std::string& server,
                                         const std::vector<std::string>& uuids, int64_t atUtcMs) {
    if (StoreResult<> begun = Exec("BEGIN IMMEDIATE"); !begun) return begun.error();
    // Another program may have forwarded to another server since the batch was read: the marks
    // are always made for the server the batch went to.
    if (StoreResult<> switched = ForwardTo(server); !switched) {
        Exec("ROLLBACK");
        return switched;
    }
    for (const std::string& uuid : uuids) {
        QSqlError failed;
        QSqlQuery* query = nullptr;
        const SqlStatement mark{"UPDATE results SET forwarded_at = ? WHERE uuid = ?",
                                {atUtcMs, uuid}};
        if (!(query = Run(prepared_->queries, connection_, mark, failed))) {
            Exec("ROLLBACK");
            return Error(failed, "cannot mark a result sent");
        }
        query->finish();
    }
    return Exec("COMMIT");
}

StoreResult<int64_t> SqliteStore::UnforwardedCount(const std::string& server) {
    QSqlError failed;
    QSqlQuery* query = nullptr;
    const SqlStatement target{"SELECT server FROM forward_target", {}};
    if (!(query = Run(prepared_->queries, connection_, target, failed)))
        return Error(failed, "cannot read");
    const bool current = !query->next() || query->value(0).toString().toStdString() == server;
    query->finish();
    // For another server than the one the marks speak for: all that its list lacks.
    const SqlStatement count =
        current ? SqlStatement{"SELECT COUNT(*) FROM results WHERE forwarded_at IS NULL", {}}
                : SqlStatement{
                      "SELECT (SELECT COUNT(*) FROM results) - (SELECT COUNT(*) FROM "
                      "sent WHERE server = ?)",
                      {server}};
    if (!(query = Run(prepared_->queries, connection_, count, failed)))
        return Error(failed, "cannot read");
    const int64_t n = query->next() ? query->value(0).toLongLong() : 0;
    query->finish();
    return n;
}

}  // namespace rx350::history
