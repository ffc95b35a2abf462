/*
 * Answers the records window's store questions away from the user-interface thread. A Worker
 * living on the "records query" thread owns the SQLite connection. Each request on RecordsQuery
 * posts a JobEvent carrying a closure to the worker, and the worker posts its answer back as
 * another JobEvent that emits paged, counted or found on the front object's thread. A generation
 * counter, bumped by each Refresh, lets the worker skip page requests that are already stale and
 * the front drop answers that went stale on the way. Exports run on threads of their own with
 * their own connection, and the destructor waits for the worker and every export thread.
 */
#include "ui/records/records_query.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QSaveFile>
#include <utility>

#include "core/history/history_time.h"
#include "store/sqlite_store.h"
#include "system/thread_handover.h"

namespace rx350::records {

namespace {

QString Text(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString ErrorText(const history::StoreError& error) {
    return Text(error.message);
}

// Opens the store for reading. A store that does not exist yet holds no results: no store and
// no error.
history::StoreResult<std::unique_ptr<history::SqliteStore>> OpenForReading(const QString& path) {
    // The existence check comes first, so an absent store reads as empty with no error rather than
    // as an open failure.
    if (!QFileInfo::exists(path)) return std::unique_ptr<history::SqliteStore>();
    history::SqliteStore::Options options;
    options.mustExist = true;
    return history::SqliteStore::Open(path, options);
}

// Work handed to another thread's object: built whole before the hand-over, so what it carries
// travels with it.
class JobEvent final : public QEvent {
public:
    explicit JobEvent(std::function<void()> job) : QEvent(Type()), job_(std::move(job)) {}
    static QEvent::Type Type() {
        // Registered once on first use; every JobEvent shares this type, which is how RunJob
        // recognizes one.
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    void Run() { job_(); }

private:
    std::function<void()> job_;
};

void PostJob(QObject* receiver, std::function<void()> job) {
    // The event is built, closure and all, before HandOverTo and the post; postEvent takes
    // ownership and Qt deletes the event after delivery.
    auto* event = new JobEvent(std::move(job));
    platform::HandOverTo(receiver);
    QCoreApplication::postEvent(receiver, event);
}

// Runs a job posted to `receiver`; false for any other event.
bool RunJob(QObject* receiver, QEvent* event) {
    platform::TakeOverAt(receiver);  // before the event is read: it may be a posted job
    // Other events return false, so the callers fall through to QObject::event.
    if (event->type() != JobEvent::Type()) return false;
    static_cast<JobEvent*>(event)->Run();
    return true;
}

}  // namespace

// Turns a stored record into one table row: date and time at the record's own offset, with the
// fraction dropped, and failedItems as the NG items' names in order. Items A OK, B NG, C NG give
// "B,C".
RecordRow RowOf(const history::HistoryRecord& r) {
    RecordRow row;
    row.uuid = Text(r.uuid);
    row.timeUtcMs = r.timeUtcMs;
    const std::string iso = history::FormatIso8601(r.timeUtcMs, r.utcOffsetMinutes);
    row.time = Text(iso.substr(0, 10) + " " + iso.substr(11, 8));
    row.serial = Text(r.serial);
    row.attempt = r.attempt;
    row.lot = Text(r.lot);
    row.station = Text(r.station);
    row.operatorName = Text(r.operatorName);
    row.pass = r.pass;
    for (const history::ItemRow& item : r.rows)
        if (item.verdict == "NG")
            row.failedItems +=
                (row.failedItems.isEmpty() ? QString() : QStringLiteral(",")) + Text(item.item);
    return row;
}

// Lives on the query thread and owns the connection there.
class RecordsQuery::Worker final : public QObject {
public:
    Worker(RecordsQuery* front, QString path) : front_(front), path_(std::move(path)) {}

    // The store, opened on first use; null when nothing is recorded yet (tried again next time).
    history::StoreResult<history::SqliteStore*> Store() {
        // An open store is kept for later jobs. A missing store and an open error are not cached,
        // so each later job tries again.
        if (store_) return store_.get();
        history::StoreResult<std::unique_ptr<history::SqliteStore>> opened = OpenForReading(path_);
        if (!opened) return opened.error();
        store_ = std::move(*opened);
        return store_.get();
    }
    void Close() { store_.reset(); }

    // Compares with the front's current generation from the worker thread; a Refresh made since
    // the job was posted makes it stale.
    bool Stale(uint64_t generation) const { return generation != front_->Generation(); }

    void Page(uint64_t generation, const history::HistoryFilter& filter,
              const std::optional<history::PageCursor>& after) {
        // A stale request is dropped before the store is touched.
        if (Stale(generation)) return;
        QVector<RecordRow> rows;
        QString error;
        bool more = false;
        history::StoreResult<history::SqliteStore*> store = Store();
        // There are three outcomes: the store failed to open (error), there is no store yet (no
        // rows, no error, no more), or the page was read.
        if (!store) {
            error = ErrorText(store.error());
        } else if (*store) {
            history::StoreResult<std::vector<history::HistoryRecord>> page =
                (*store)->Page(filter, after, kPageSize);
            if (!page) {
                error = ErrorText(page.error());
            } else {
                rows.reserve(static_cast<qsizetype>(page->size()));
                for (const history::HistoryRecord& r : *page) rows.push_back(RowOf(r));
                // A full page means more may follow: with a page size of 100, 100 rows set more
                // and 37 do not. An exactly full last page can cost one further fetch that comes
                // back empty.
                more = static_cast<int64_t>(page->size()) == kPageSize;
            }
        }
        // Checked again on the front's thread, since a Refresh may have come between the query and
        // the answer's arrival.
        Post([generation, rows = std::move(rows), more, error](RecordsQuery* front) {
            if (generation == front->Generation()) emit front->paged(generation, rows, more, error);
        });
    }

    void Stats(uint64_t generation, const history::HistoryFilter& filter) {
        // Generation 0 is a Count not tied to any filter generation and is never stale.
        if (generation != 0 && Stale(generation)) return;
        history::StatsReport report;
        QString error;
        history::StoreResult<history::SqliteStore*> store = Store();
        if (!store) {
            error = ErrorText(store.error());
        } else if (*store) {
            history::StoreResult<history::StatsReport> counted = (*store)->Stats(filter);
            if (counted)
                report = std::move(*counted);
            else
                error = ErrorText(counted.error());
        }
        // Answers of generation 0 always reach counted; others only while they are still current.
        Post([generation, report = std::move(report), error](RecordsQuery* front) {
            if (generation == 0 || generation == front->Generation())
                emit front->counted(generation, report, error);
        });
    }

    // Find has no generation, so every request gets an answer. It is found with an empty record
    // when there is no store or the store holds no such uuid.
    void Find(const QString& uuid) {
        std::optional<history::HistoryRecord> record;
        QString error;
        history::StoreResult<history::SqliteStore*> store = Store();
        if (!store) {
            error = ErrorText(store.error());
        } else if (*store) {
            history::StoreResult<std::optional<history::HistoryRecord>> read =
                (*store)->Find(uuid.toStdString());
            if (read)
                record = std::move(*read);
            else
                error = ErrorText(read.error());
        }
        Post([uuid, record = std::move(record), error](RecordsQuery* front) {
            emit front->found(uuid, record, error);
        });
    }

    // Jobs posted to the worker run here, on the query thread.
    bool event(QEvent* event) override { return RunJob(this, event) || QObject::event(event); }

private:
    template <typename Answer>
    void Post(Answer answer) {
        // The answer closure captures only the front pointer, not the worker.
        RecordsQuery* front = front_;
        PostJob(front, [front, answer = std::move(answer)] { answer(front); });
    }

    RecordsQuery* front_;
    QString path_;
    std::unique_ptr<history::SqliteStore> store_;
};

RecordsQuery::RecordsQuery(QString storePath, QObject* parent)
    : QObject(parent), storePath_(std::move(storePath)) {
    thread_.setObjectName(QStringLiteral("records query"));
    // The worker is created without a parent, which moveToThread requires, and is deleted
    // explicitly in the destructor.
    worker_ = new Worker(this, storePath_);
    worker_->moveToThread(&thread_);
    thread_.start();
}

RecordsQuery::~RecordsQuery() {
    // Set first so a running export refuses its next chunk.
    closing_.store(true, std::memory_order_release);
    // The connection is closed on the thread that opened it.
    Worker* worker = worker_;
    PostJob(worker, [worker] {
        worker->Close();
        platform::HandOverTo(worker);
        // Quitting from inside the job ends the thread's event loop only after the connection is
        // closed, so wait() returns after that.
        QThread::currentThread()->quit();
    });
    thread_.wait();
    platform::TakeOverAt(worker);
    // The worker is deleted only after its thread has stopped.
    delete worker_;
    // Export threads are waited for last, after closing_ has told them to stop writing.
    for (const std::unique_ptr<QThread>& running : exports_) {
        running->wait();
        platform::TakeOverAt(running.get());
    }
}

bool RecordsQuery::event(QEvent* event) {
    return RunJob(this, event) || QObject::event(event);
}

uint64_t RecordsQuery::Refresh(const history::HistoryFilter& filter) {
    // fetch_add returns the old value, so the first Refresh yields 1 and 0 stays free for Count.
    const uint64_t generation = generation_.fetch_add(1, std::memory_order_acq_rel) + 1;
    // The filter is kept for FetchPage, which continues the current generation's filter.
    filter_ = filter;
    Worker* worker = worker_;
    PostJob(worker, [worker, generation, filter] {
        // The first page comes before the count within one job, so the rows are not held up by
        // counting.
        worker->Page(generation, filter, std::nullopt);
        worker->Stats(generation, filter);
    });
    return generation;
}

void RecordsQuery::FetchPage(uint64_t generation, const history::PageCursor& after) {
    // A page asked for an older generation is dropped at once.
    if (generation != Generation()) return;
    Worker* worker = worker_;
    PostJob(worker, [worker, generation, filter = filter_, after] {
        worker->Page(generation, filter, after);
    });
}

void RecordsQuery::Count(const history::HistoryFilter& filter) {
    Worker* worker = worker_;
    // With generation 0 the answer is never dropped as stale, and the model ignores it.
    PostJob(worker, [worker, filter] { worker->Stats(0, filter); });
}

void RecordsQuery::Find(const QString& uuid) {
    Worker* worker = worker_;
    PostJob(worker, [worker, uuid] { worker->Find(uuid); });
}

void RecordsQuery::RunWithStore(StoreJob job) {
    Worker* worker = worker_;
    RecordsQuery* front = this;
    PostJob(worker, [worker, front, job = std::move(job)] {
        history::StoreResult<history::SqliteStore*> store = worker->Store();
        // The job gets null both when nothing is recorded yet and when opening failed; a non-empty
        // continuation it returns runs on the front's thread.
        std::function<void()> then = job(store ? *store : nullptr);
        if (then) PostJob(front, std::move(then));
    });
}

void RecordsQuery::Export(const history::HistoryFilter& filter, history::ExportFormat format,
                          const QString& path) {
    // Finished export threads are taken back and freed before a new one starts. Running ones stay
    // until they finish or the destructor waits for them.
    std::erase_if(exports_, [](const std::unique_ptr<QThread>& done) {
        if (!done->isFinished()) return false;
        platform::TakeOverAt(done.get());
        return true;
    });
    const QString storePath = storePath_;
    // Runs on its own thread with its own connection, so a long export does not hold up the
    // worker's queries.
    auto job = [this, storePath, filter, format, path] {
        QString error;
        int64_t count = 0;
        // Written beside its place and put there whole, or not at all.
        QSaveFile file(path);
        history::StoreResult<std::unique_ptr<history::SqliteStore>> store =
            OpenForReading(storePath);
        if (!store) {
            error = ErrorText(store.error());
        } else if (!file.open(QIODevice::WriteOnly)) {
            error = path + QStringLiteral(": ") + file.errorString();
        } else {
            bool writeFailed = false;
            const history::StoreResult<int64_t> written =
                history::ExportResults(store->get(), filter, 0, format, [&](std::string_view text) {
                    const auto size = static_cast<qint64>(text.size());
                    if (closing_.load(std::memory_order_acquire)) return false;
                    // A short write sticks: once writeFailed is set, every later chunk is refused.
                    writeFailed = writeFailed || file.write(text.data(), size) != size;
                    return !writeFailed;
                });
            // A store error comes first, then abandonment on close, then a write or commit
            // failure; only a committed file reports its count. Without commit, QSaveFile discards
            // its temporary file.
            if (!written)
                error = ErrorText(written.error());
            else if (closing_.load(std::memory_order_acquire))
                error = path + QStringLiteral(": abandoned");
            else if (writeFailed || !file.commit())
                error = path + QStringLiteral(": ") + file.errorString();
            else
                count = *written;
        }
        store = std::unique_ptr<history::SqliteStore>();  // closed on this thread
        // exported is emitted on the front's thread; count stays 0 on any error.
        PostJob(this, [this, path, count, error] { emit exported(path, count, error); });
        platform::HandOverTo(QThread::currentThread());  // the job ends; its thread is deleted
    };
    // The thread is recorded before it starts, so the destructor waits for it.
    exports_.emplace_back(QThread::create(std::move(job)));
    exports_.back()->start();
}

}  // namespace rx350::records
