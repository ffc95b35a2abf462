/*
 * Connects the program to a writer thread and an optional forwarder. Record journals a result and
 * queues it; RunWriter first retries what earlier runs left, then writes queued records one at a
 * time through HistoryWriter with the lock released, updating store_ and finished_ under mutex_.
 * Post gathers change flags and queues a Deliver onto the service's thread, which takes them and
 * emits the signals there. The destructor lets the writer drain the queue before the forwarder is
 * stopped.
 */
#include "store/history_service.h"

#include <QMetaObject>

#include "store/history_writer.h"
#include "store/result_journal.h"
#include "system/thread_handover.h"

namespace rx350::history {

namespace {

// How often kept results are offered to the store again.
constexpr int kRetryMs = 2000;

// Two absent problems are equal; a change of fault or message counts as a new problem and is
// announced.
bool SameProblem(const std::optional<StoreError>& a, const std::optional<StoreError>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->fault == b->fault && a->message == b->message);
}

}  // namespace

HistoryService::HistoryService(QString storePath, QString serverAddress, QObject* parent)
    : QObject(parent), storePath_(std::move(storePath)) {
    store_.sidePath = storePath_ + QStringLiteral(".pending");
    journal_ = std::make_unique<ResultJournal>(storePath_);
    writer_ = std::thread([this] { RunWriter(); });
    if (serverAddress.isEmpty()) return;
    // A refused address leaves forwarder_ null, so Forwarding() is false and Forward() returns a
    // default status.
    if (StoreResult<> checked = PostgresStore::CheckAddress(serverAddress.toStdString());
        !checked) {
        serverProblem_ = QString::fromStdString(checked.error().message);
        return;
    }
    forwarder_ = std::make_unique<Forwarder>(storePath_, serverAddress.toStdString(),
                                             [this] { Post(false, true); });
}

HistoryService::~HistoryService() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wakeUp_.notify_all();
    // The writer leaves only with an empty queue, so this waits for every handed-over record; the
    // forwarder still exists meanwhile to take the writer's last Wake.
    writer_.join();
    forwarder_.reset();
}

void HistoryService::Record(HistoryRecord record) {
    // Journaled before queuing, so a program killed before the write leaves the record for a later
    // Flush to find.
    journal_->Append(record);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(record));
    }
    wakeUp_.notify_all();
}

bool HistoryService::WaitUntilWritten(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // False on timeout; writing_ starts true, so this also waits for the retry done at start.
    return written_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return queue_.empty() && !writing_; });
}

HistoryService::StoreState HistoryService::Store() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return store_;
}

Forwarder::Status HistoryService::Forward() const {
    return forwarder_ ? forwarder_->CurrentStatus() : Forwarder::Status{};
}

// Under the lock: what a write or a retry left.
void HistoryService::TakeOutcome(const HistoryWriter::Outcome& outcome, uint64_t written) {
    store_.kept = outcome.kept;
    store_.problem = outcome.problem;
    store_.sideFileFailed = outcome.sideFileFailed;
    // Everything taken so far is in the store or the side file: the journal has done its part.
    if (outcome.kept == 0 || !outcome.sideFileFailed) journal_->Forget(written);
}

void HistoryService::RunWriter() {
    HistoryWriter writer(storePath_);
    uint64_t taken = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    // First what an earlier run could not store or did not get to: the side file, and the
    // journals of programs that were killed.
    bool retry = true;
    bool atStart = true;
    while (true) {
        // The retry runs once at start, and afterwards only while results are kept, the queue is
        // empty and no stop is asked.
        if (atStart || (retry && queue_.empty() && !stop_)) {
            // A record or a stop ends the 2 s wait early and is handled first; otherwise the kept
            // results are offered again.
            if (!atStart && wakeUp_.wait_for(lock, std::chrono::milliseconds(kRetryMs),
                                             [this] { return stop_ || !queue_.empty(); }))
                continue;
            // The store is worked on with the lock released, so Record never waits for the disk.
            lock.unlock();
            const HistoryWriter::Outcome outcome = writer.Retry();
            lock.lock();
            const bool changed =
                store_.kept != outcome.kept || !SameProblem(store_.problem, outcome.problem);
            TakeOutcome(outcome, taken);
            retry = outcome.kept > 0;
            if (atStart) {
                atStart = false;
                // Clears the initial writing_, letting WaitUntilWritten succeed once the retry at
                // start is done.
                writing_ = false;
                written_.notify_all();
            }
            lock.unlock();
            if (changed) Post(true, false);
            // Woken only when nothing is kept, since the forwarder sends only what is in the
            // store.
            if (forwarder_ && outcome.kept == 0) forwarder_->Wake();
            lock.lock();
            continue;
        }
        if (queue_.empty() && !stop_)
            wakeUp_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        // The queue is empty here only when stopping, so every record is written before the thread
        // leaves.
        if (queue_.empty()) break;  // stopping, and everything is written
        HistoryRecord record = std::move(queue_.front());
        queue_.pop_front();
        // Counts records taken from the queue; TakeOutcome lets the journal forget that many.
        ++taken;
        writing_ = true;
        lock.unlock();
        const HistoryWriter::Outcome outcome = writer.Write(record);
        lock.lock();
        writing_ = false;
        retry = outcome.kept > 0;
        const bool changed =
            store_.kept != outcome.kept || !SameProblem(store_.problem, outcome.problem);
        TakeOutcome(outcome, taken);
        if (outcome.stored)
            finished_.emplace_back(QString::fromStdString(record.uuid), record.attempt);
        written_.notify_all();
        lock.unlock();
        // Posted even when unchanged, so the recorded signal for this record is delivered.
        Post(changed, false);
        if (forwarder_ && outcome.stored) forwarder_->Wake();
        lock.lock();
    }
    written_.notify_all();
}

void HistoryService::Post(bool storeChanged, bool forwardChanged) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Flags are OR-ed, so Post(true, false) and then Post(false, true) before one Deliver
        // still emit both signals.
        storeChanged_ = storeChanged_ || storeChanged;
        forwardChanged_ = forwardChanged_ || forwardChanged;
    }
    platform::HandOverTo(this);
    // Each Post queues a Deliver on the object's thread; a later Deliver that finds nothing left
    // emits nothing.
    QMetaObject::invokeMethod(
        this, [this] { Deliver(); }, Qt::QueuedConnection);
}

void HistoryService::Deliver() {
    platform::TakeOverAt(this);
    std::vector<std::pair<QString, int>> finished;
    bool storeChanged = false;
    bool forwardChanged = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Taken under the lock and emitted after it, so slots may call Store() without
        // deadlocking.
        finished.swap(finished_);
        std::swap(storeChanged, storeChanged_);
        std::swap(forwardChanged, forwardChanged_);
    }
    for (const auto& [uuid, attempt] : finished) emit recorded(uuid, attempt);
    if (storeChanged) emit storeStateChanged();
    if (forwardChanged) emit forwardStateChanged();
}

}  // namespace rx350::history
