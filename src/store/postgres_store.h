// The plant's server: a PostgreSQL database shared by many stations, through libpq. The address
// is a libpq connection URI or keyword string (postgresql://host/db, host=... dbname=...,
// service=NAME); a password never travels in it: libpq takes it from the user's password file
// (~/.pgpass or PGPASSFILE) or a service file. Results are stored once per UUID however often a
// station sends them, and the attempts of a serial are numbered over all stations.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/history/history_store.h"

struct pg_conn;

namespace rx350::history {

class PostgresStore final : public HistoryStore {
public:
    static constexpr int kSchemaVersion = 2;

    // Refused: an address libpq cannot read, or one that carries a password anywhere (a
    // password keyword, the user information of a URI, also inside another value such as a
    // dbname that holds a whole address).
    static StoreResult<> CheckAddress(const std::string& address);
    // The address as messages show it: whatever could be a password replaced by "***".
    static std::string DisplayAddress(const std::string& address);
    // The statements that bring the server's schema from `fromVersion` to the next, as released.
    static const std::vector<std::string>& MigrationStep(int fromVersion);
    // Connects (giving up after `timeoutSeconds`, or as soon as `*stop` turns true) and brings
    // the server's schema up to date.
    static StoreResult<std::unique_ptr<PostgresStore>> Connect(
        const std::string& address, int timeoutSeconds = 10,
        const std::atomic<bool>* stop = nullptr);
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

    // Stores those of `records` that the server does not hold yet, in one transaction, and
    // renumbers the attempts of their serials by time (then UUID) over every station. Stations
    // that send tests of the same serial at once take turns (a lock per serial held to the
    // commit), so each numbers with the other's results in sight. Returns how many were new.
    StoreResult<int64_t> InsertBatch(const std::vector<HistoryRecord>& records);

    StoreResult<std::vector<HistoryRecord>> Page(const HistoryFilter& filter,
                                                 const std::optional<PageCursor>& after,
                                                 int64_t limit) override;
    StoreResult<> ForEach(const HistoryFilter& filter, int64_t limit,
                          const std::function<bool(const HistoryRecord&)>& each) override;
    StoreResult<std::optional<HistoryRecord>> Find(const std::string& uuid) override;
    StoreResult<StatsReport> Stats(const HistoryFilter& filter) override;
    SqlDialect Dialect() const override { return SqlDialect::Postgres; }
    // The address connected to, as given: what the station's store keeps what it sent under.
    const std::string& Address() const { return address_; }
    StoreResult<> Select(const SqlStatement& statement, const std::vector<ColumnKind>& kinds,
                         const std::function<bool(const std::vector<SqlValue>&)>& row) override;
    StoreResult<> Write(const std::vector<SqlStatement>& statements) override;

private:
    PostgresStore(pg_conn* connection, std::string address);
    StoreResult<> Migrate();
    StoreError Error(const char* what) const;

    pg_conn* connection_;
    std::string address_;
    std::string where_;  // the server, for messages
};

}  // namespace rx350::history
