#include "history/history_writer.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <algorithm>
#include <set>

#include "history/history_export.h"
#include "history/record_json.h"
#include "history/result_journal.h"

namespace rx350::history {

namespace {

// The side file is shared by every program that writes the same store (the window, the tool).
class SideFileLock {
public:
    explicit SideFileLock(const QString& sidePath) : lock_(sidePath + QStringLiteral(".lock")) {
        lock_.setStaleLockTime(30000);
        held_ = lock_.tryLock(2000);
    }
    bool Held() const { return held_; }

private:
    QLockFile lock_;
    bool held_ = false;
};

}  // namespace

HistoryWriter::HistoryWriter(QString storePath, SqliteStore::Options options)
    : storePath_(std::move(storePath)),
      sidePath_(storePath_ + QStringLiteral(".pending")),
      options_(options) {}

HistoryWriter::~HistoryWriter() = default;

SqliteStore* HistoryWriter::Store() {
    if (!store_) {
        StoreResult<std::unique_ptr<SqliteStore>> opened = SqliteStore::Open(storePath_, options_);
        if (opened) {
            store_ = std::move(*opened);
            openProblem_.reset();
        } else {
            openProblem_ = opened.error();
        }
    }
    return store_.get();
}

HistoryWriter::Outcome HistoryWriter::Write(HistoryRecord& record) {
    if (kept_.empty() && !QFileInfo::exists(sidePath_)) {
        // The usual case: nothing waits, the record goes straight in.
        if (SqliteStore* store = Store()) {
            StoreResult<bool> inserted = store->Insert(record);
            if (inserted) return Outcome{true, 0, std::nullopt, false};
            // Reopened at the next try: the file may be replaced or repaired meanwhile.
            openProblem_ = inserted.error();
            store_.reset();
        }
        Outcome outcome;
        outcome.problem = openProblem_;
        kept_.push_back(record);
        const SideFileLock lock(sidePath_);
        outcome.sideFileFailed = !lock.Held() || !AppendToSideFile(record);
        outcome.kept = Kept();
        return outcome;
    }
    return Flush(&record);
}

HistoryWriter::Outcome HistoryWriter::Retry() {
    return Flush(nullptr);
}

HistoryWriter::Outcome HistoryWriter::Flush(HistoryRecord* fresh) {
    Outcome outcome;
    const SideFileLock lock(sidePath_);
    // What waits: kept here, in the side file (also from other programs and earlier runs), and
    // the new record last.
    std::vector<HistoryRecord> waiting = kept_;
    std::set<std::string> known;
    std::set<std::string> inSideFile;
    for (const HistoryRecord& r : waiting) known.insert(r.uuid);
    ResultJournal::Abandoned abandoned;
    if (lock.Held()) {
        for (HistoryRecord& r : ReadSideFile()) {
            inSideFile.insert(r.uuid);
            if (known.insert(r.uuid).second) waiting.push_back(std::move(r));
        }
        // Journals of programs that ended before their results were written.
        abandoned = ResultJournal::FindAbandoned(storePath_);
        for (HistoryRecord& r : abandoned.records)
            if (known.insert(r.uuid).second) waiting.push_back(std::move(r));
    }
    std::stable_sort(
        waiting.begin(), waiting.end(),
        [](const HistoryRecord& a, const HistoryRecord& b) { return a.timeUtcMs < b.timeUtcMs; });
    if (fresh) waiting.push_back(*fresh);

    std::vector<HistoryRecord> unstored;
    SqliteStore* store = Store();
    for (HistoryRecord& r : waiting) {
        if (store && unstored.empty()) {
            StoreResult<bool> inserted = store->Insert(r);
            if (inserted) {
                if (fresh && r.uuid == fresh->uuid) {
                    fresh->attempt = r.attempt;
                    outcome.stored = true;
                }
                continue;
            }
            openProblem_ = inserted.error();
            store_.reset();
            store = nullptr;
        }
        unstored.push_back(std::move(r));
    }
    kept_ = std::move(unstored);
    outcome.kept = Kept();
    if (kept_.empty()) {
        if (lock.Held()) QFile::remove(sidePath_);
        for (const QString& journal : abandoned.paths) QFile::remove(journal);
        return outcome;
    }
    outcome.problem = openProblem_;
    // Whatever waits and is not in the side file yet goes there (kept in memory only while
    // the side file could not be written).
    bool sideFileWritten = lock.Held();
    for (const HistoryRecord& r : kept_)
        if (sideFileWritten && !inSideFile.count(r.uuid)) sideFileWritten = AppendToSideFile(r);
    outcome.sideFileFailed = !sideFileWritten;
    // What the journals held is in the side file now.
    if (sideFileWritten)
        for (const QString& journal : abandoned.paths) QFile::remove(journal);
    return outcome;
}

std::vector<HistoryRecord> HistoryWriter::ReadSideFile() const {
    std::vector<HistoryRecord> records;
    QFile file(sidePath_);
    if (!file.open(QIODevice::ReadOnly)) return records;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A line cut off by a killed program is no record; the ones around it are.
        if (std::optional<HistoryRecord> r = RecordFromJson(line.trimmed())) records.push_back(*r);
    }
    return records;
}

bool HistoryWriter::AppendToSideFile(const HistoryRecord& record) const {
    // A line that a killed program left without its end is ended first, so it spoils only
    // itself.
    bool endLine = false;
    if (QFile existing(sidePath_); existing.size() > 0 && existing.open(QIODevice::ReadOnly)) {
        existing.seek(existing.size() - 1);
        endLine = existing.read(1) != "\n";
    }
    QFile file(sidePath_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
    const std::string line = (endLine ? "\n" : "") + RecordJson(record) + "\n";
    const qint64 written = file.write(line.data(), static_cast<qint64>(line.size()));
    if (written != static_cast<qint64>(line.size()) || !file.flush()) return false;
    return ::fsync(file.handle()) == 0;
}

}  // namespace rx350::history
