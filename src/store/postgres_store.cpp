#include "store/postgres_store.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>

#include "core/history/history_export.h"

namespace rx350::history {

namespace {

// Serialises the schema changes of stations that start at the same moment.
constexpr int64_t kMigrationLockKey = 0x52583335300001;

struct ResultDeleter {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Values in libpq's form: text, except blobs, which go as bytes.
class Params {
public:
    explicit Params(const std::vector<SqlValue>& values) {
        storage_.reserve(values.size());
        for (const SqlValue& value : values) {
            if (std::holds_alternative<std::monostate>(value)) {
                storage_.emplace_back();
                isNull_.push_back(true);
                formats_.push_back(0);
                continue;
            }
            isNull_.push_back(false);
            if (const auto* i = std::get_if<int64_t>(&value)) {
                storage_.push_back(std::to_string(*i));
                formats_.push_back(0);
            } else if (const auto* d = std::get_if<double>(&value)) {
                char text[40];
                std::snprintf(text, sizeof text, "%.17g", *d);
                storage_.emplace_back(text);
                formats_.push_back(0);
            } else if (const auto* s = std::get_if<std::string>(&value)) {
                storage_.push_back(*s);
                formats_.push_back(0);
            } else {
                storage_.push_back(std::get<Blob>(value).bytes);
                formats_.push_back(1);
            }
        }
        for (size_t i = 0; i < storage_.size(); ++i) {
            values_.push_back(isNull_[i] ? nullptr : storage_[i].c_str());
            lengths_.push_back(static_cast<int>(storage_[i].size()));
        }
    }
    int Count() const { return static_cast<int>(values_.size()); }
    const char* const* Values() const { return values_.data(); }
    const int* Lengths() const { return lengths_.data(); }
    const int* Formats() const { return formats_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<bool> isNull_;
    std::vector<const char*> values_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
};

SqlValue ValueAt(PGresult* result, int row, int column, ColumnKind kind) {
    if (PQgetisnull(result, row, column)) return std::monostate{};
    const char* text = PQgetvalue(result, row, column);
    const size_t length = static_cast<size_t>(PQgetlength(result, row, column));
    switch (kind) {
        case ColumnKind::Text:
            return std::string(text, length);
        case ColumnKind::Integer:
            return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
        case ColumnKind::Real:
            return std::strtod(text, nullptr);
        case ColumnKind::Blob: {
            // bytea in its hex output form: \x0a1b...
            const std::string_view hex(text, length);
            if (hex.size() < 2 || hex.substr(0, 2) != "\\x") return std::monostate{};
            const std::optional<std::string> bytes = BytesFromHex(hex.substr(2));
            if (!bytes) return std::monostate{};
            return Blob{*bytes};
        }
    }
    return std::monostate{};
}

std::vector<SqlValue> RowAt(PGresult* result, int row, const std::vector<ColumnSpec>& columns) {
    std::vector<SqlValue> values;
    values.reserve(columns.size());
    for (size_t c = 0; c < columns.size(); ++c)
        values.push_back(ValueAt(result, row, static_cast<int>(c), columns[c].kind));
    return values;
}

// The steps from each version of the server's schema to the next, written out as released: a
// step, once released, never changes, and a new version adds the next step. Nothing here may be
// built from today's column lists.

// Version 1: the results of every station, with the indexes of the time, serial, lot and
// station.
const std::vector<std::string>& SchemaVersion1() {
    static const std::vector<std::string> steps = {
        R"sql(CREATE TABLE results (
            id BIGSERIAL PRIMARY KEY,
            uuid UUID NOT NULL UNIQUE,
            recorded_at BIGINT NOT NULL,
            utc_offset BIGINT NOT NULL,
            local_day TEXT NOT NULL,
            station TEXT NOT NULL,
            operator TEXT NOT NULL,
            serial TEXT NOT NULL,
            lot TEXT NOT NULL,
            attempt BIGINT NOT NULL,
            source TEXT NOT NULL,
            instrument_serial BIGINT NOT NULL,
            product_id BIGINT NOT NULL,
            firmware_checksum BIGINT NOT NULL,
            pass BIGINT NOT NULL,
            cable_type BIGINT NOT NULL,
            ng_items BIGINT NOT NULL,
            vbus_ohm DOUBLE PRECISION NOT NULL,
            gnd_ohm DOUBLE PRECISION NOT NULL,
            dp_ohm DOUBLE PRECISION NOT NULL,
            dm_ohm DOUBLE PRECISION NOT NULL,
            standby_v DOUBLE PRECISION NOT NULL,
            vbus_drop_v DOUBLE PRECISION NOT NULL,
            gnd_drop_v DOUBLE PRECISION NOT NULL,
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
            record BYTEA NOT NULL,
            limits BYTEA,
            received_at TIMESTAMPTZ NOT NULL DEFAULT now()))sql",
        "CREATE INDEX results_time ON results (recorded_at, uuid)",
        "CREATE INDEX results_serial ON results (serial)",
        "CREATE INDEX results_lot ON results (lot)",
        "CREATE INDEX results_station ON results (station, recorded_at)"};
    return steps;
}

// Version 2: the products every station shares, the audit of product changes and settings
// writes, and the product each result was tested as.
const std::vector<std::string>& SchemaVersion2() {
    static const std::vector<std::string> steps = {
        "ALTER TABLE results ADD COLUMN product_part TEXT",
        "ALTER TABLE results ADD COLUMN product_revision BIGINT",
        "CREATE INDEX results_product ON results (product_part, product_revision) WHERE "
        "product_part IS NOT NULL",
        R"sql(CREATE TABLE products (
            part TEXT NOT NULL,
            revision BIGINT NOT NULL,
            name TEXT NOT NULL,
            settings BYTEA NOT NULL,
            created_at BIGINT NOT NULL,
            created_by TEXT NOT NULL,
            station TEXT NOT NULL,
            note TEXT NOT NULL,
            retired_at BIGINT,
            retired_by TEXT,
            PRIMARY KEY (part, revision)))sql",
        R"sql(CREATE TABLE audit (
            id BIGSERIAL PRIMARY KEY,
            recorded_at BIGINT NOT NULL,
            utc_offset BIGINT NOT NULL,
            station TEXT NOT NULL,
            operator TEXT NOT NULL,
            action TEXT NOT NULL,
            part TEXT NOT NULL,
            revision BIGINT,
            instrument_serial BIGINT,
            settings_before BYTEA,
            settings_after BYTEA,
            outcome TEXT NOT NULL,
            detail TEXT NOT NULL))sql",
        "CREATE INDEX audit_time ON audit (recorded_at, id)"};
    return steps;
}

const std::vector<std::vector<std::string>>& Migrations() {
    static const std::vector<std::vector<std::string>> steps = {SchemaVersion1(), SchemaVersion2()};
    return steps;
}

// Makes each batch wait for any other that numbers the same serials: a lock per serial (by its
// hash), taken in one order so two batches never wait for each other, and held to the commit.
constexpr const char* kLockSerialsSql =
    "SELECT pg_advisory_xact_lock(k) FROM (SELECT DISTINCT hashtextextended(s, 0) AS k FROM "
    "unnest($1::text[]) AS s ORDER BY 1) AS keys";

// Whether `text` (an address, or one value of one) carries a password: a password keyword, the
// user information of a URI ("user:secret@"), or an address inside one of its values, which
// libpq would read in turn (dbname=postgresql://owner:secret@host/db).
bool CarriesPassword(const std::string& text, int depth) {
    static const std::regex userInfo(R"([A-Za-z][A-Za-z0-9+.-]*://[^/@?#]*:[^/@?#]*@)");
    static const std::regex keyword(R"((^|[^A-Za-z_])(ssl)?password\s*=)", std::regex::icase);
    if (std::regex_search(text, userInfo) || std::regex_search(text, keyword)) return true;
    if (depth > 2) return false;
    PQconninfoOption* options = PQconninfoParse(text.c_str(), nullptr);
    if (!options) return false;
    bool secret = false;
    for (PQconninfoOption* o = options; o->keyword && !secret; ++o) {
        if (!o->val || !*o->val) continue;
        const std::string name = o->keyword;
        secret = name == "password" || name == "sslpassword" ||
                 ((std::strchr(o->val, '=') || std::strstr(o->val, "://")) &&
                  CarriesPassword(o->val, depth + 1));
    }
    PQconninfoFree(options);
    return secret;
}

// Numbers the tests of the batch's serials by time over every station; the serials come as one
// array value, so the serial index finds their rows.
constexpr const char* kRenumberSql =
    "UPDATE results AS r SET attempt = s.n FROM (SELECT uuid, row_number() OVER (PARTITION BY "
    "serial ORDER BY recorded_at, uuid) AS n FROM results WHERE serial = ANY($1::text[])) AS s "
    "WHERE r.uuid = s.uuid AND r.attempt <> s.n";

// A text[] value in PostgreSQL's array syntax: each element quoted, its quotes and backslashes
// escaped.
std::string TextArray(const std::set<std::string>& elements) {
    std::string array = "{";
    for (const std::string& element : elements) {
        if (array.size() > 1) array.push_back(',');
        array.push_back('"');
        for (const char c : element) {
            if (c == '"' || c == '\\') array.push_back('\\');
            array.push_back(c);
        }
        array.push_back('"');
    }
    array.push_back('}');
    return array;
}

void IgnoreNotice(void*, const char*) {}

}  // namespace

StoreResult<> PostgresStore::CheckAddress(const std::string& address) {
    if (address.empty()) return StoreError{StoreFault::Refused, "no server address given"};
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
    if (!options) {
        std::string why = error ? error : "out of memory";
        PQfreemem(error);
        while (!why.empty() && why.back() == '\n') why.pop_back();
        return StoreError{StoreFault::Refused, "not a server address (" + why + ")"};
    }
    PQconninfoFree(options);
    if (CarriesPassword(address, 0))
        return StoreError{StoreFault::Refused,
                          "the server address carries a password; passwords are not kept in "
                          "Options.ini or the environment: put it in the password file "
                          "(~/.pgpass, or the file PGPASSFILE names) or a service file, and give "
                          "the address without it"};
    return {};
}

std::string PostgresStore::DisplayAddress(const std::string& address) {
    static const std::regex userInfo(R"((://[^/@?#:]*):[^/@?#]*@)");
    static const std::regex keyword(R"(((ssl)?password\s*=\s*)('([^'\\]|\\.)*'|[^\s&]*))",
                                    std::regex::icase);
    return std::regex_replace(std::regex_replace(address, userInfo, "$1:***@"), keyword, "$1***");
}

PostgresStore::PostgresStore(pg_conn* connection, std::string address)
    : connection_(connection),
      address_(std::move(address)),
      where_("server " + DisplayAddress(address_)) {}

const std::vector<std::string>& PostgresStore::MigrationStep(int fromVersion) {
    return Migrations()[static_cast<size_t>(std::clamp(fromVersion, 0, kSchemaVersion - 1))];
}

PostgresStore::~PostgresStore() {
    PQfinish(connection_);
}

StoreError PostgresStore::Error(const char* what) const {
    std::string detail = PQerrorMessage(connection_);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) detail.pop_back();
    const bool lost = PQstatus(connection_) != CONNECTION_OK;
    return {lost ? StoreFault::Unreachable : StoreFault::Failed,
            where_ + ": " + what + (detail.empty() ? "" : ": " + detail)};
}

StoreResult<std::unique_ptr<PostgresStore>> PostgresStore::Connect(const std::string& address,
                                                                   int timeoutSeconds,
                                                                   const std::atomic<bool>* stop) {
    if (StoreResult<> checked = CheckAddress(address); !checked) return checked.error();
    const std::string timeout = std::to_string(timeoutSeconds);
    // Our defaults first: what the address says overrides them.
    // A server that stops answering in the middle of a batch is given up after a while rather
    // than waited for without end (TCP only; a Unix socket fails at once).
    const char* keywords[] = {
        "connect_timeout",  "application_name", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
    const char* values[] = {timeout.c_str(), "rx350",         "15",   "5", "3",
                            "30000",         address.c_str(), nullptr};
    PGconn* connection = PQconnectStartParams(keywords, values, 1);
    if (!connection) return StoreError{StoreFault::Failed, "out of memory"};
    std::unique_ptr<PostgresStore> store(new PostgresStore(connection, address));
    if (PQstatus(connection) == CONNECTION_BAD)
        return StoreError{StoreFault::Unreachable, store->Error("cannot connect").message};

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    while (state != PGRES_POLLING_OK) {
        if (state == PGRES_POLLING_FAILED)
            return StoreError{StoreFault::Unreachable, store->Error("cannot connect").message};
        if (stop && stop->load(std::memory_order_acquire))
            return StoreError{StoreFault::Unreachable, store->where_ + ": stopped"};
        if (std::chrono::steady_clock::now() > deadline)
            return StoreError{StoreFault::Unreachable,
                              store->where_ + ": no connection within " + timeout + " s"};
        pollfd wait{PQsocket(connection),
                    static_cast<short>(state == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        // Short steps, so a stop request is seen at once.
        if (::poll(&wait, 1, 100) > 0) state = PQconnectPoll(connection);
    }
    PQsetNoticeProcessor(connection, IgnoreNotice, nullptr);
    if (StoreResult<> migrated = store->Migrate(); !migrated) return migrated.error();
    return store;
}

StoreResult<> PostgresStore::Migrate() {
    const auto run = [this](const std::string& sql) -> StoreResult<> {
        Result result(PQexec(connection_, sql.c_str()));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            return Error("cannot set up the history tables");
        return {};
    };
    if (StoreResult<> begun = run("BEGIN"); !begun) return begun;
    const std::string lock =
        "SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLockKey) + ")";
    StoreResult<> ready = run(lock);
    // A station may only read and write the tables another one created: it is asked to create
    // nothing that is there.
    const auto number = [this](const char* sql, int& value) -> StoreResult<> {
        Result result(PQexec(connection_, sql));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
            return Error("cannot read the schema version");
        value = std::atoi(PQgetvalue(result.get(), 0, 0));
        return {};
    };
    int exists = 0;
    int version = 0;
    if (ready) ready = number("SELECT (to_regclass('rx350_schema') IS NOT NULL)::int", exists);
    if (ready && exists)
        ready = number("SELECT COALESCE(MAX(version), 0) FROM rx350_schema", version);
    else if (ready)
        ready = run("CREATE TABLE rx350_schema (version INTEGER NOT NULL)");
    if (ready && version > kSchemaVersion)
        ready = StoreError{StoreFault::Newer, where_ + ": set up by a newer rx350 (schema " +
                                                  std::to_string(version) + ")"};
    for (int step = version; ready && step < kSchemaVersion; ++step)
        for (const std::string& sql : Migrations()[static_cast<size_t>(step)])
            if (ready) ready = run(sql);
    if (ready && version < kSchemaVersion)
        ready = run("DELETE FROM rx350_schema; INSERT INTO rx350_schema VALUES (" +
                    std::to_string(kSchemaVersion) + ")");
    if (!ready) {
        PQclear(PQexec(connection_, "ROLLBACK"));
        return ready;
    }
    return run("COMMIT");
}

StoreResult<int64_t> PostgresStore::InsertBatch(const std::vector<HistoryRecord>& records) {
    if (records.empty()) return int64_t{0};
    const auto fail = [this](const char* what) -> StoreError {
        StoreError error = Error(what);
        PQclear(PQexec(connection_, "ROLLBACK"));
        return error;
    };
    Result begun(PQexec(connection_, "BEGIN"));
    if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK) return Error("cannot start a transaction");
    std::set<std::string> serials;
    for (const HistoryRecord& record : records)
        if (!record.serial.empty()) serials.insert(record.serial);
    const Params serialArray(std::vector<SqlValue>{TextArray(serials)});
    Result locked(PQexecParams(connection_, kLockSerialsSql, 1, nullptr, serialArray.Values(),
                               serialArray.Lengths(), serialArray.Formats(), 0));
    if (PQresultStatus(locked.get()) != PGRES_TUPLES_OK) return fail("cannot number the attempts");
    // A statement takes at most 65535 values: rows go in groups well below that.
    constexpr size_t kRowsPerStatement = 500;
    int64_t added = 0;
    for (size_t first = 0; first < records.size(); first += kRowsPerStatement) {
        const std::vector<HistoryRecord> group(
            records.begin() + static_cast<ptrdiff_t>(first),
            records.begin() +
                static_cast<ptrdiff_t>(std::min(records.size(), first + kRowsPerStatement)));
        const SqlStatement insert = InsertResultsSql(SqlDialect::Postgres, group);
        const Params params(insert.values);
        Result result(PQexecParams(connection_, insert.sql.c_str(), params.Count(), nullptr,
                                   params.Values(), params.Lengths(), params.Formats(), 0));
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
            return fail("cannot store the results");
        added += std::atoi(PQcmdTuples(result.get()));
    }
    Result renumbered(PQexecParams(connection_, kRenumberSql, 1, nullptr, serialArray.Values(),
                                   serialArray.Lengths(), serialArray.Formats(), 0));
    if (PQresultStatus(renumbered.get()) != PGRES_COMMAND_OK)
        return fail("cannot number the attempts");
    Result committed(PQexec(connection_, "COMMIT"));
    if (PQresultStatus(committed.get()) != PGRES_COMMAND_OK) return Error("cannot commit");
    return added;
}

StoreResult<std::vector<HistoryRecord>> PostgresStore::Page(const HistoryFilter& filter,
                                                            const std::optional<PageCursor>& after,
                                                            int64_t limit) {
    const SqlStatement sql = ListSql(SqlDialect::Postgres, filter, after, limit);
    const Params params(sql.values);
    Result result(PQexecParams(connection_, sql.sql.c_str(), params.Count(), nullptr,
                               params.Values(), params.Lengths(), params.Formats(), 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return Error("cannot read");
    std::vector<HistoryRecord> page;
    for (int row = 0; row < PQntuples(result.get()); ++row)
        if (auto record = RecordFromValues(RowAt(result.get(), row, ResultColumns())))
            page.push_back(std::move(*record));
    return page;
}

StoreResult<> PostgresStore::ForEach(const HistoryFilter& filter, int64_t limit,
                                     const std::function<bool(const HistoryRecord&)>& each) {
    const SqlStatement sql = ListSql(SqlDialect::Postgres, filter, std::nullopt, limit);
    const Params params(sql.values);
    if (!PQsendQueryParams(connection_, sql.sql.c_str(), params.Count(), nullptr, params.Values(),
                           params.Lengths(), params.Formats(), 0))
        return Error("cannot read");
    // One row at a time: memory stays flat however many results there are.
    PQsetSingleRowMode(connection_);
    bool wanted = true;
    std::optional<StoreError> failure;
    while (PGresult* raw = PQgetResult(connection_)) {
        Result result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_SINGLE_TUPLE) {
            if (!wanted) continue;
            if (auto record = RecordFromValues(RowAt(raw, 0, ResultColumns())))
                wanted = each(*record);
        } else if (status != PGRES_TUPLES_OK && !failure) {
            failure = Error("cannot read");
        }
    }
    if (failure) return *failure;
    return {};
}

StoreResult<std::optional<HistoryRecord>> PostgresStore::Find(const std::string& uuid) {
    if (!IsUuidText(uuid)) return std::optional<HistoryRecord>();
    const std::string sql = "SELECT " + ResultColumnList() + " FROM results WHERE uuid = $1";
    const Params params(std::vector<SqlValue>{uuid});
    Result result(PQexecParams(connection_, sql.c_str(), 1, nullptr, params.Values(),
                               params.Lengths(), params.Formats(), 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return Error("cannot read");
    if (PQntuples(result.get()) == 0) return std::optional<HistoryRecord>();
    return RecordFromValues(RowAt(result.get(), 0, ResultColumns()));
}

StoreResult<StatsReport> PostgresStore::Stats(const HistoryFilter& filter) {
    const SqlStatement sql = StatsScanSql(SqlDialect::Postgres, filter);
    const Params params(sql.values);
    Result result(PQexecParams(connection_, sql.sql.c_str(), params.Count(), nullptr,
                               params.Values(), params.Lengths(), params.Formats(), 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return Error("cannot count");
    StatsReport report;
    const std::vector<ColumnSpec>& kinds = StatsScanColumns();
    for (int row = 0; row < PQntuples(result.get()); ++row) {
        const std::vector<SqlValue> values = RowAt(result.get(), row, kinds);
        const auto* day = std::get_if<std::string>(&values[0]);
        const auto* station = std::get_if<std::string>(&values[1]);
        report.Add(day ? *day : std::string(), station ? *station : std::string(),
                   CountersOfScanRow(values));
    }
    const SqlStatement products = ProductStatsSql(SqlDialect::Postgres, filter);
    StoreResult<> counted = Select(
        products,
        [] {
            std::vector<ColumnKind> kinds;
            for (const ColumnSpec& c : ProductStatsColumns()) kinds.push_back(c.kind);
            return kinds;
        }(),
        [&](const std::vector<SqlValue>& row) {
            AddProductStatsRow(row, report);
            return true;
        });
    if (!counted) return counted.error();
    return report;
}

StoreResult<> PostgresStore::Write(const std::vector<SqlStatement>& statements) {
    Result begun(PQexec(connection_, "BEGIN"));
    if (PQresultStatus(begun.get()) != PGRES_COMMAND_OK) return Error("cannot start a transaction");
    for (const SqlStatement& statement : statements) {
        const Params params(statement.values);
        Result result(PQexecParams(connection_, statement.sql.c_str(), params.Count(), nullptr,
                                   params.Values(), params.Lengths(), params.Formats(), 0));
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            StoreError error = Error("cannot write");
            PQclear(PQexec(connection_, "ROLLBACK"));
            return error;
        }
    }
    Result committed(PQexec(connection_, "COMMIT"));
    if (PQresultStatus(committed.get()) != PGRES_COMMAND_OK) return Error("cannot commit");
    return {};
}

StoreResult<> PostgresStore::Select(const SqlStatement& statement,
                                    const std::vector<ColumnKind>& kinds,
                                    const std::function<bool(const std::vector<SqlValue>&)>& row) {
    const Params params(statement.values);
    Result result(PQexecParams(connection_, statement.sql.c_str(), params.Count(), nullptr,
                               params.Values(), params.Lengths(), params.Formats(), 0));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) return Error("cannot read");
    if (static_cast<size_t>(PQnfields(result.get())) != kinds.size())
        return StoreError{StoreFault::Failed, where_ + ": a query gave an unexpected row"};
    std::vector<ColumnSpec> columns;
    for (const ColumnKind kind : kinds) columns.push_back({"", kind});
    for (int r = 0; r < PQntuples(result.get()); ++r)
        if (!row(RowAt(result.get(), r, columns))) break;
    return {};
}

}  // namespace rx350::history
