// Stores each result in the station's SQLite file. A result the store cannot take (its file
// unwritable, locked, full or damaged) is kept in memory and appended to a side file beside the
// store ("history.sqlite.pending", one JSON line per result, shared by every program that writes
// the store), or, while another program holds that one, to a side file of this writer's own
// ("history.sqlite.pending-ID", locked while the writer lives). It is stored as soon as the
// store takes results again, by this program or the next one that writes there, which also takes
// in the journals and own side files that ended programs left. Nothing is dropped: a result that
// no file could take is told as such (Outcome::sideFileFailed). One writer belongs to one thread.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/sqlite_store.h"

namespace rx350::history {

class ResultJournal;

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
        // A result of this writer is in no file, only in memory (a program that ends now loses
        // it); `sideProblem` says why.
        bool sideFileFailed = false;
        std::string sideProblem;
        // The side file that holds the record written, when it was kept rather than stored.
        QString keptIn;
    };

    // Stores `record` or keeps it. The first write of a writer takes in first what ended
    // programs left (the side files and journals).
    Outcome Write(HistoryRecord& record);
    // Stores what is kept, also what the side files hold from earlier runs and the journals
    // that ended programs left (result_journal.h).
    Outcome Retry();

    int64_t Kept() const { return static_cast<int64_t>(kept_.size()); }
    const QString& StorePath() const { return storePath_; }
    QString SidePath() const { return sidePath_; }
    // The open store, or null when it could not be opened.
    SqliteStore* Store();

    // How long the shared side file is waited for before this writer's own one is used.
    static constexpr int kSideFileWaitMs = 500;

private:
    struct KeptResult {
        HistoryRecord record;
        QString file;  // the side file that holds it; empty: memory only
    };
    Outcome Flush(HistoryRecord* fresh);
    // Whether results of other writers wait in side files beside the store.
    bool OthersWait() const;
    // Appends `kept` to the shared side file, else to this writer's own; false (with
    // `sideProblem_`) when neither takes it.
    bool KeepInFile(KeptResult& kept);

    QString storePath_;
    QString sidePath_;
    SqliteStore::Options options_;
    std::unique_ptr<SqliteStore> store_;
    std::optional<StoreError> openProblem_;
    std::vector<KeptResult> kept_;
    std::unique_ptr<ResultJournal> ownSide_;
    uint64_t ownSideLines_ = 0;
    bool takenIn_ = false;  // what ended programs left was looked for
    std::string sideProblem_;
};

}  // namespace rx350::history
