// Stores each result in the station's SQLite file. A result the store cannot take (its file
// unwritable, locked, full or damaged) is kept in memory and appended to a side file beside the
// store ("history.sqlite.pending", one JSON line per result), and stored as soon as the store
// takes results again, by this program or the next one that writes there. Nothing is dropped.
// One writer belongs to one thread.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "history/sqlite_store.h"

namespace rx350::history {

class HistoryWriter {
public:
    explicit HistoryWriter(QString storePath, SqliteStore::Options options = {});
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    struct Outcome {
        bool stored = false;  // the record is in the store, its attempt numbered
        int64_t kept = 0;     // results waiting for the store, this one included if not stored
        // Why the store took nothing; none when it took everything.
        std::optional<StoreError> problem;
        // The side file could not be written either: what is kept lives in memory only.
        bool sideFileFailed = false;
    };

    // Stores `record` (after anything kept, so attempts are numbered in order) or keeps it.
    Outcome Write(HistoryRecord& record);
    // Stores what is kept, also what the side file holds from earlier runs and the journals
    // that ended programs left (result_journal.h).
    Outcome Retry();

    int64_t Kept() const { return static_cast<int64_t>(kept_.size()); }
    const QString& StorePath() const { return storePath_; }
    QString SidePath() const { return sidePath_; }
    // The open store, or null when it could not be opened.
    SqliteStore* Store();

private:
    Outcome Flush(HistoryRecord* fresh);
    std::vector<HistoryRecord> ReadSideFile() const;
    bool AppendToSideFile(const HistoryRecord& record) const;

    QString storePath_;
    QString sidePath_;
    SqliteStore::Options options_;
    std::unique_ptr<SqliteStore> store_;
    std::optional<StoreError> openProblem_;
    std::vector<HistoryRecord> kept_;
};

}  // namespace rx350::history
