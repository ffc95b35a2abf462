// What the window hands over is first appended to a journal of its own beside the store: a
// plain write, no wait for the disk, so a program killed right after the verdict shows has its
// result in the kernel's hands all the same. The writer thread empties the journal once
// everything in it is in the store (or the side file); a journal whose program is gone (no lock
// on it any more) is read by the next program that writes the store. A writer's own side file
// (used while the shared one is busy) is a file of the same kind, written through to the disk.
#pragma once

#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/history/history_record.h"

namespace rx350::history {

class ResultJournal {
public:
    // The name of a journal beside the store "history.sqlite": "history.sqlite.journal-ID".
    static constexpr const char* kJournalInfix = ".journal-";
    // A writer's own side file: "history.sqlite.pending-ID".
    static constexpr const char* kSideFileInfix = ".pending-";

    // Opens a new journal beside `storePath` and locks it for the life of this object; it
    // carries its name only once locked, so every file of that name that is not locked is one
    // whose program ended. When the folder cannot be written there is no journal and Append
    // does nothing.
    explicit ResultJournal(const QString& storePath, const char* infix = kJournalInfix);
    // Removes the journal when everything in it was written; otherwise leaves it, unlocked, to
    // the next program.
    ~ResultJournal();
    ResultJournal(const ResultJournal&) = delete;
    ResultJournal& operator=(const ResultJournal&) = delete;

    // Any thread. False when the journal could not take it (errno tells why). `sync`: on the
    // disk before this returns.
    bool Append(const HistoryRecord& record, bool sync = false);
    bool IsOpen() const { return fd_ >= 0; }
    const QString& Path() const { return path_; }
    // The first `written` results appended are in the store or the side file: when nothing was
    // appended since, the journal is emptied.
    void Forget(uint64_t written);

    // The files of this kind beside `storePath` that no running program holds, each with what
    // it holds.
    struct Abandoned {
        QString path;
        std::vector<HistoryRecord> records;
    };
    static std::vector<Abandoned> FindAbandoned(const QString& storePath,
                                                const char* infix = kJournalInfix);

private:
    std::mutex mutex_;
    QString path_;
    int fd_ = -1;
    uint64_t appended_ = 0;
};

}  // namespace rx350::history
