// The station's own history: one SQLite file through Qt SQL, in WAL mode with synchronous=FULL,
// one transaction per result. A store belongs to the thread that opened it. The schema carries
// its version (PRAGMA user_version) and is brought up to date when the store opens for writing;
// a store opened to be read is read as it is.
#pragma once

#include <QString>
#include <memory>

#include "core/history/history_store.h"

class QSqlError;

namespace rx350::history {

class SqliteStore final : public HistoryStore {
public:
    static constexpr int kSchemaVersion = 6;

    struct Options {
        // How long a write waits for another program's lock before it gives up as Locked.
        int busyTimeoutMs = 3000;
        // Open an existing store only (queries of the tool); a missing file is Unwritable.
        bool mustExist = false;
        // Read only: nothing is created, changed or migrated, so a store in a folder this user
        // cannot write (or on a read-only medium) is read all the same. Implies mustExist.
        bool readOnly = false;
        // Index the serials by every three characters when the schema is made or brought up to
        // version 3 (if SQLite has FTS5); a serial search then reads a few rows, not every one.
        bool serialTrigrams = true;
    };

    // Creates the file and its folder when missing, sets WAL and synchronous=FULL, migrates.
    static StoreResult<std::unique_ptr<SqliteStore>> Open(const QString& path, Options options);
    static StoreResult<std::unique_ptr<SqliteStore>> Open(const QString& path) {
        return Open(path, Options{});
    }
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    const QString& Path() const { return path_; }

    // Stores `record` in one transaction and adds it to the hourly counters. Its attempt is its
    // place among the tests of its serial in time (then UUID) order, as the server numbers them:
    // a test stored late (from a side file or a journal) that ran before others of its serial
    // moves their numbers on. A UUID that is already stored is not stored again: `record.attempt`
    // then takes the stored number. Returns whether it was new.
    StoreResult<bool> Insert(HistoryRecord& record);

    // Results the server `server` (its address) does not hold yet, oldest first, and marking
    // them sent to it. What was sent is kept per server: a station that forwards to another
    // server sends it everything it lacks.
    StoreResult<std::vector<HistoryRecord>> Unforwarded(const std::string& server, int64_t limit);
    StoreResult<> MarkForwarded(const std::string& server, const std::vector<std::string>& uuids,
                                int64_t atUtcMs);
    StoreResult<int64_t> UnforwardedCount(const std::string& server);

    // The statements that bring a store from `fromVersion` to the next version, as released
    // (`trigrams`: the serial index of version 3 where SQLite has FTS5).
    static const std::vector<std::string>& MigrationStep(int fromVersion, bool trigrams);

    StoreResult<std::vector<HistoryRecord>> Page(const HistoryFilter& filter,
                                                 const std::optional<PageCursor>& after,
                                                 int64_t limit) override;
    StoreResult<> ForEach(const HistoryFilter& filter, int64_t limit,
                          const std::function<bool(const HistoryRecord&)>& each) override;
    StoreResult<std::optional<HistoryRecord>> Find(const std::string& uuid) override;
    StoreResult<StatsReport> Stats(const HistoryFilter& filter) override;
    SqlDialect Dialect() const override { return SqlDialect::Sqlite; }
    StoreResult<> Select(const SqlStatement& statement, const std::vector<ColumnKind>& kinds,
                         const std::function<bool(const std::vector<SqlValue>&)>& row) override;
    StoreResult<> Write(const std::vector<SqlStatement>& statements) override;

    // Many results in one transaction (benchmarks and tests that need a large store).
    StoreResult<> InsertMany(std::vector<HistoryRecord>& records);

private:
    SqliteStore(QString path, QString connection);
    StoreResult<> Migrate(bool serialTrigrams);
    StoreResult<int> ReadVersion();
    StoreResult<bool> InsertOne(HistoryRecord& record);
    StoreError Error(const QSqlError& error, const char* what) const;
    // Makes `server` the one forwarded_at speaks for (schema version 5), in a write transaction.
    StoreResult<> ForwardTo(const std::string& server);
    StoreResult<> Exec(const char* sql);
    StoreResult<> ReadRows(const SqlStatement& statement,
                           const std::function<bool(const std::vector<SqlValue>&)>& row);
    // Adds the rows of a summary query (`summary`) or of a scan to `report`, keeping the part
    // of each that `pass` keeps.
    StoreResult<> AddStats(const SqlStatement& statement, bool summary, std::optional<bool> pass,
                           StatsReport& report);

    QString path_;
    QString connection_;
    // A store of a schema before products, read as it is: its results are read through a view
    // that gives them no product.
    bool withoutProducts_ = false;
    struct Prepared;
    std::unique_ptr<Prepared> prepared_;
};

}  // namespace rx350::history
