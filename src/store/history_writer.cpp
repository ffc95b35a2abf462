#include "store/history_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "core/history/history_export.h"
#include "store/record_json.h"
#include "store/result_journal.h"

namespace rx350::history {

namespace {

// The shared side file is used by every program that writes the same store (the window, the
// tool); its lock is held only while the file itself is read or written.
class SideFileLock {
public:
    SideFileLock(const QString& sidePath, int waitMs) : lock_(sidePath + QStringLiteral(".lock")) {
        lock_.setStaleLockTime(30000);
        held_ = lock_.tryLock(waitMs);
    }
    bool Held() const { return held_; }

private:
    QLockFile lock_;
    bool held_ = false;
};

std::string WhyNot(int error) {
    if (error == ENOSPC || error == EDQUOT) return "no space left on the disk";
    return std::strerror(error);
}

std::vector<HistoryRecord> ReadSideFile(const QString& path) {
    std::vector<HistoryRecord> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return records;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A line cut off by a killed program is no record; the ones around it are.
        if (std::optional<HistoryRecord> r = RecordFromJson(line.trimmed())) records.push_back(*r);
    }
    return records;
}

// Appends one line and puts it on the disk; false with `why` when it could not.
bool AppendToSideFile(const QString& path, const HistoryRecord& record, std::string& why) {
    // A line that a killed program left without its end is ended first, so it spoils only
    // itself.
    bool endLine = false;
    if (QFile existing(path); existing.size() > 0 && existing.open(QIODevice::ReadOnly)) {
        existing.seek(existing.size() - 1);
        endLine = existing.read(1) != "\n";
    }
    const std::string line = (endLine ? "\n" : "") + RecordJson(record) + "\n";
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = path.toStdString() + ": " + WhyNot(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < line.size()) {
        const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok) why = path.toStdString() + ": " + WhyNot(errno);
    ::close(fd);
    return ok;
}

// The side file without the results now stored: rewritten whole (or removed when nothing is
// left), under its lock.
void DropStored(const QString& path, const std::set<std::string>& stored) {
    const SideFileLock lock(path, HistoryWriter::kSideFileWaitMs);
    if (!lock.Held()) return;
    std::vector<HistoryRecord> left;
    for (HistoryRecord& r : ReadSideFile(path))
        if (!stored.count(r.uuid)) left.push_back(std::move(r));
    if (left.empty()) {
        QFile::remove(path);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    for (const HistoryRecord& r : left) file.write((RecordJson(r) + "\n").c_str());
    file.commit();
}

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

bool HistoryWriter::KeepInFile(KeptResult& kept) {
    {
        const SideFileLock lock(sidePath_, kSideFileWaitMs);
        if (lock.Held() && AppendToSideFile(sidePath_, kept.record, sideProblem_)) {
            kept.file = sidePath_;
            return true;
        }
        if (!lock.Held()) sideProblem_ = sidePath_.toStdString() + ": held by another program";
    }
    // The shared side file is busy (or failed): this writer's own takes it.
    if (!ownSide_)
        ownSide_ = std::make_unique<ResultJournal>(storePath_, ResultJournal::kSideFileInfix);
    if (ownSide_->IsOpen() && ownSide_->Append(kept.record, true)) {
        ++ownSideLines_;
        kept.file = ownSide_->Path();
        return true;
    }
    const std::string own = ownSide_->IsOpen() ? ownSide_->Path().toStdString()
                                               : storePath_.toStdString() + ".pending-…";
    sideProblem_ += "; " + own + ": " + WhyNot(errno);
    return false;
}

bool HistoryWriter::OthersWait() const {
    if (QFileInfo::exists(sidePath_)) return true;
    // Another writer's own side file (a tool that ran while the shared one was busy).
    const QFileInfo store(storePath_);
    const QStringList own =
        QDir(store.absolutePath())
            .entryList(
                {store.fileName() + QString::fromLatin1(ResultJournal::kSideFileInfix) + "*"},
                QDir::Files);
    return std::any_of(own.begin(), own.end(), [&](const QString& name) {
        return !ownSide_ || name != QFileInfo(ownSide_->Path()).fileName();
    });
}

HistoryWriter::Outcome HistoryWriter::Write(HistoryRecord& record) {
    if (!takenIn_ || !kept_.empty() || OthersWait()) return Flush(&record);
    // The usual case: nothing waits, the record goes straight in.
    if (SqliteStore* store = Store()) {
        StoreResult<bool> inserted = store->Insert(record);
        if (inserted) return Outcome{true, 0, std::nullopt, false, {}, {}};
        // Reopened at the next try: the file may be replaced or repaired meanwhile.
        openProblem_ = inserted.error();
        store_.reset();
    }
    Outcome outcome;
    outcome.problem = openProblem_;
    KeptResult kept{record, {}};
    outcome.sideFileFailed = !KeepInFile(kept);
    if (outcome.sideFileFailed) outcome.sideProblem = sideProblem_;
    outcome.keptIn = kept.file;
    kept_.push_back(std::move(kept));
    outcome.kept = Kept();
    return outcome;
}

HistoryWriter::Outcome HistoryWriter::Retry() {
    return Flush(nullptr);
}

HistoryWriter::Outcome HistoryWriter::Flush(HistoryRecord* fresh) {
    Outcome outcome;
    takenIn_ = true;
    // What waits: kept here, in the shared side file (also from other programs and earlier
    // runs), in the journals and own side files of programs that ended, and the new record last.
    std::vector<HistoryRecord> waiting;
    std::set<std::string> known;
    for (const KeptResult& k : kept_)
        if (known.insert(k.record.uuid).second) waiting.push_back(k.record);
    bool sharedRead = false;
    {
        const SideFileLock lock(sidePath_, kSideFileWaitMs);
        if (lock.Held()) {
            sharedRead = true;
            for (HistoryRecord& r : ReadSideFile(sidePath_))
                if (known.insert(r.uuid).second) waiting.push_back(std::move(r));
        }
    }
    std::vector<ResultJournal::Abandoned> abandoned =
        ResultJournal::FindAbandoned(storePath_, ResultJournal::kJournalInfix);
    for (ResultJournal::Abandoned& a :
         ResultJournal::FindAbandoned(storePath_, ResultJournal::kSideFileInfix))
        abandoned.push_back(std::move(a));
    for (const ResultJournal::Abandoned& a : abandoned)
        for (const HistoryRecord& r : a.records)
            if (known.insert(r.uuid).second) waiting.push_back(r);
    std::stable_sort(
        waiting.begin(), waiting.end(),
        [](const HistoryRecord& a, const HistoryRecord& b) { return a.timeUtcMs < b.timeUtcMs; });
    if (fresh && known.insert(fresh->uuid).second) waiting.push_back(*fresh);

    std::set<std::string> stored;
    SqliteStore* store = Store();
    for (HistoryRecord& r : waiting) {
        if (!store) break;
        StoreResult<bool> inserted = store->Insert(r);
        if (!inserted) {
            openProblem_ = inserted.error();
            store_.reset();
            store = nullptr;
            break;
        }
        stored.insert(r.uuid);
        if (fresh && r.uuid == fresh->uuid) {
            fresh->attempt = r.attempt;
            outcome.stored = true;
        }
    }

    // What is stored leaves the files that held it.
    if (sharedRead && !stored.empty() && QFileInfo::exists(sidePath_))
        DropStored(sidePath_, stored);
    for (const ResultJournal::Abandoned& a : abandoned)
        if (std::all_of(a.records.begin(), a.records.end(),
                        [&](const HistoryRecord& r) { return stored.count(r.uuid) > 0; }))
            QFile::remove(a.path);
    std::vector<KeptResult> left;
    for (KeptResult& k : kept_)
        if (!stored.count(k.record.uuid)) left.push_back(std::move(k));
    kept_ = std::move(left);
    if (fresh && !outcome.stored) kept_.push_back(KeptResult{*fresh, {}});
    if (ownSide_ && ownSideLines_ > 0 &&
        std::none_of(kept_.begin(), kept_.end(),
                     [&](const KeptResult& k) { return k.file == ownSide_->Path(); })) {
        ownSide_->Forget(ownSideLines_);
        ownSideLines_ = 0;
    }
    // What this writer keeps and no file holds yet goes to a side file.
    for (KeptResult& k : kept_) {
        if (!k.file.isEmpty()) continue;
        if (!KeepInFile(k)) {
            outcome.sideFileFailed = true;
            outcome.sideProblem = sideProblem_;
        }
    }
    if (fresh && !outcome.stored) outcome.keptIn = kept_.back().file;
    outcome.kept = static_cast<int64_t>(waiting.size() - stored.size());
    if (outcome.kept > 0) outcome.problem = openProblem_;
    return outcome;
}

}  // namespace rx350::history
