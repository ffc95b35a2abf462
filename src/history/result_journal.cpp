#include "history/result_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <ctime>

#include "history/history_export.h"
#include "history/record_json.h"

namespace rx350::history {

namespace {

QString JournalPrefix(const QString& storePath) {
    return QFileInfo(storePath).fileName() + QStringLiteral(".journal-");
}

}  // namespace

ResultJournal::ResultJournal(const QString& storePath) {
    const QFileInfo store(storePath);
    if (!QDir().mkpath(store.absolutePath())) return;
    path_ = store.absolutePath() + "/" + JournalPrefix(storePath) +
            QUuid::createUuid().toString(QUuid::Id128);
    fd_ = ::open(QFile::encodeName(path_).constData(),
                 O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    // The lock says this program still lives; it goes with the process, however it ends.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
        QFile::remove(path_);
    }
}

ResultJournal::~ResultJournal() {
    if (fd_ < 0) return;
    // Results that were never written (kept in memory only) stay for the next program.
    if (appended_ == 0) QFile::remove(path_);
    ::close(fd_);
}

bool ResultJournal::Append(const HistoryRecord& record) {
    const std::string line = RecordJson(record) + "\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) return false;
    ++appended_;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void ResultJournal::Forget(uint64_t written) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 || written < appended_) return;
    if (::ftruncate(fd_, 0) == 0) appended_ = 0;
}

ResultJournal::Abandoned ResultJournal::FindAbandoned(const QString& storePath) {
    Abandoned found;
    const QFileInfo store(storePath);
    const QDir folder(store.absolutePath());
    for (const QString& name :
         folder.entryList({JournalPrefix(storePath) + "*"}, QDir::Files, QDir::Name)) {
        const QString path = folder.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // Held: its program still runs and writes it out itself. One just made and not locked
        // yet is empty and new: left alone too.
        // (fstat, not QFileInfo: no local time is worked out on this thread.)
        struct stat info {};
        const bool fresh =
            ::fstat(fd, &info) == 0 && info.st_size == 0 && std::time(nullptr) - info.st_mtime < 60;
        if (fresh || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly)) {
            while (!file.atEnd())
                if (std::optional<HistoryRecord> r = RecordFromJson(file.readLine().trimmed()))
                    found.records.push_back(std::move(*r));
            file.close();
        }
        ::close(fd);
        found.paths.push_back(path);
    }
    return found;
}

}  // namespace rx350::history
