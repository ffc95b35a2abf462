// What the window hands over is first appended to a journal of its own beside the store: a
// plain write, no wait for the disk, so a program killed right after the verdict shows has its
// result in the kernel's hands all the same. The writer thread empties the journal once
// everything in it is in the store (or the side file); a journal whose program is gone (no lock
// on it any more) is read by the next program that writes the store.
#pragma once

#include <QString>
#include <cstdint>
#include <mutex>
#include <vector>

#include "history/history_record.h"

namespace rx350::history {

class ResultJournal {
public:
    // Opens a new journal beside `storePath` and locks it for the life of this object. When the
    // folder cannot be written there is no journal and Append does nothing.
    explicit ResultJournal(const QString& storePath);
    // Removes the journal when everything in it was written; otherwise leaves it, unlocked, to
    // the next program.
    ~ResultJournal();
    ResultJournal(const ResultJournal&) = delete;
    ResultJournal& operator=(const ResultJournal&) = delete;

    // Any thread. False when the journal could not take it.
    bool Append(const HistoryRecord& record);
    // The first `written` results appended are in the store or the side file: when nothing was
    // appended since, the journal is emptied.
    void Forget(uint64_t written);

    // The journals beside `storePath` that no running program holds, and what they hold.
    struct Abandoned {
        std::vector<QString> paths;
        std::vector<HistoryRecord> records;
    };
    static Abandoned FindAbandoned(const QString& storePath);

private:
    std::mutex mutex_;
    QString path_;
    int fd_ = -1;
    uint64_t appended_ = 0;
};

}  // namespace rx350::history
