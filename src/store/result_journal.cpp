#include "store/result_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <ctime>

#include "core/history/history_export.h"
#include "store/record_json.h"

namespace rx350::history {

namespace {

QString Prefix(const QString& storePath, const char* infix) {
    return QFileInfo(storePath).fileName() + QString::fromLatin1(infix);
}

// A journal is made under this name and takes its own once it is locked.
QString MakingPrefix(const QString& storePath) {
    return QFileInfo(storePath).fileName() + QStringLiteral(".making-");
}

}  // namespace

ResultJournal::ResultJournal(const QString& storePath, const char* infix) {
    const QFileInfo store(storePath);
    if (!QDir().mkpath(store.absolutePath())) return;
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString making = store.absolutePath() + "/" + MakingPrefix(storePath) + id;
    const QString path = store.absolutePath() + "/" + Prefix(storePath, infix) + id;
    fd_ = ::open(QFile::encodeName(making).constData(),
                 O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    // The lock says this program still lives; it goes with the process, however it ends.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(QFile::encodeName(making).constData(), QFile::encodeName(path).constData()) != 0) {
        ::close(fd_);
        fd_ = -1;
        QFile::remove(making);
        return;
    }
    path_ = path;
}

ResultJournal::~ResultJournal() {
    if (fd_ < 0) return;
    // Results that were never written (kept in memory only) stay for the next program.
    if (appended_ == 0) QFile::remove(path_);
    ::close(fd_);
}

bool ResultJournal::Append(const HistoryRecord& record, bool sync) {
    const std::string line = RecordJson(record) + "\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    ++appended_;
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n <= 0) {
            // Half a line spoils only itself: the next one starts on a line of its own.
            const int why = errno;
            if (done > 0) {
                [[maybe_unused]] const ssize_t ended = ::write(fd_, "\n", 1);
            }
            errno = why;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return !sync || ::fsync(fd_) == 0;
}

void ResultJournal::Forget(uint64_t written) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0 || written < appended_) return;
    if (::ftruncate(fd_, 0) == 0) appended_ = 0;
}

std::vector<ResultJournal::Abandoned> ResultJournal::FindAbandoned(const QString& storePath,
                                                                   const char* infix) {
    std::vector<Abandoned> found;
    const QFileInfo store(storePath);
    const QDir folder(store.absolutePath());
    // A program that ended while it made its journal leaves an empty file under the name it
    // makes it with.
    for (const QString& name :
         folder.entryList({MakingPrefix(storePath) + "*"}, QDir::Files, QDir::Name)) {
        const QString path = folder.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && info.st_size == 0 &&
            std::time(nullptr) - info.st_mtime > 60)
            QFile::remove(path);
        ::close(fd);
    }
    for (const QString& name :
         folder.entryList({Prefix(storePath, infix) + "*"}, QDir::Files, QDir::Name)) {
        const QString path = folder.filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // Held: its program still runs and writes it out itself.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        Abandoned abandoned;
        abandoned.path = path;
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly)) {
            while (!file.atEnd())
                if (std::optional<HistoryRecord> r = RecordFromJson(file.readLine().trimmed()))
                    abandoned.records.push_back(std::move(*r));
            file.close();
        }
        ::close(fd);
        found.push_back(std::move(abandoned));
    }
    return found;
}

}  // namespace rx350::history
