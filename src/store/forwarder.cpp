/*
 * Moves results from the station's SQLite store to the server on one background thread. Run opens
 * the local store, counts what waits for this address, connects only when something waits, and
 * sends batches through ForwardBatch. After a failure it drops the affected connections and waits
 * through Wait, with a growing delay. The thread shares status_, woken_ and stop_ with the
 * caller's thread under mutex_, and Publish reports each changed status through the callback on
 * the forwarder's thread.
 */
#include "store/forwarder.h"

#include <QDateTime>
#include <algorithm>

namespace rx350::history {

// Returns the size of the batch sent, not the count the server reports in `stored`.
StoreResult<int64_t> ForwardBatch(SqliteStore& local, PostgresStore& server, int64_t limit) {
    StoreResult<std::vector<HistoryRecord>> batch = local.Unforwarded(server.Address(), limit);
    if (!batch) return batch.error();
    // Nothing waits: no round trip to the server and nothing to mark.
    if (batch->empty()) return int64_t{0};
    StoreResult<int64_t> stored = server.InsertBatch(*batch);
    if (!stored) return stored.error();
    // Marked only after the server committed: a stop in between sends the batch again, and the
    // server keeps each UUID once.
    std::vector<std::string> uuids;
    uuids.reserve(batch->size());
    for (const HistoryRecord& r : *batch) uuids.push_back(r.uuid);
    // A failed mark is reported as an error although the server holds the rows, so the next call
    // selects and sends the same batch again.
    if (StoreResult<> marked =
            local.MarkForwarded(server.Address(), uuids, QDateTime::currentMSecsSinceEpoch());
        !marked)
        return marked.error();
    return static_cast<int64_t>(batch->size());
}

Forwarder::Forwarder(QString storePath, std::string serverAddress, std::function<void()> changed)
    : storePath_(std::move(storePath)),
      address_(std::move(serverAddress)),
      changed_(std::move(changed)) {
    // Started in the body, so every member Run touches is already constructed.
    thread_ = std::thread([this] { Run(); });
}

Forwarder::~Forwarder() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under mutex_ so that a Wait which has just checked its predicate cannot miss the
        // notify and sleep out its whole timeout.
        stop_.store(true, std::memory_order_release);
    }
    wakeUp_.notify_all();
    thread_.join();
}

void Forwarder::Wake() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

Forwarder::Status Forwarder::CurrentStatus() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

void Forwarder::Publish(const Status& status) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // An equal status publishes nothing, so an idle forwarder polling every 10 s does not call
        // changed_ each round.
        if (status.waiting == status_.waiting && status.reachable == status_.reachable &&
            status.problem == status_.problem && status.forwarded == status_.forwarded)
            return;
        status_ = status;
    }
    // Called outside the lock, so the callback may call CurrentStatus without deadlocking.
    if (changed_) changed_();
}

bool Forwarder::Wait(int ms, bool wakeable) {
    std::unique_lock<std::mutex> lock(mutex_);
    wakeUp_.wait_for(lock, std::chrono::milliseconds(ms),
                     [&] { return stop_.load(std::memory_order_acquire) || (wakeable && woken_); });
    // Cleared after a back-off wait as well, so a Wake that came during back-off is dropped rather
    // than cutting the next idle wait short.
    woken_ = false;
    return !stop_.load(std::memory_order_acquire);
}

void Forwarder::Run() {
    std::unique_ptr<SqliteStore> local;
    std::unique_ptr<PostgresStore> server;
    Status status = CurrentStatus();
    int backOffMs = 0;
    const auto failed = [&](const StoreError& error) {
        status.reachable = false;
        status.problem = error.message;
        Publish(status);
        // Doubles from 1 s: 0*2 clamps up to 1000, then 2000, 4000 and so on, up to 60000; a
        // successful batch resets it to 0.
        backOffMs = std::clamp(backOffMs * 2, 1000, kLongestBackOffMs);
        return Wait(backOffMs, false);
    };
    while (!stop_.load(std::memory_order_acquire)) {
        if (!local) {
            StoreResult<std::unique_ptr<SqliteStore>> opened = SqliteStore::Open(storePath_);
            if (!opened) {
                if (!failed(opened.error())) break;
                continue;
            }
            local = std::move(*opened);
        }
        StoreResult<int64_t> waiting = local->UnforwardedCount(address_);
        if (!waiting) {
            // A failed count closes the local store, so the next round opens it again.
            local.reset();
            if (!failed(waiting.error())) break;
            continue;
        }
        status.waiting = *waiting;
        // Nothing waits: the server connection stays open and the loop looks again after
        // kIdlePollMs, or sooner on Wake.
        if (*waiting == 0) {
            Publish(status);
            if (!Wait(kIdlePollMs, true)) break;
            continue;
        }
        if (!server) {
            StoreResult<std::unique_ptr<PostgresStore>> connected =
                PostgresStore::Connect(address_, 10, &stop_);
            if (!connected) {
                if (!failed(connected.error())) break;
                continue;
            }
            server = std::move(*connected);
        }
        StoreResult<int64_t> sent = ForwardBatch(*local, *server);
        if (!sent) {
            // Both stores are dropped, since the failure may have come from either one.
            server.reset();
            local.reset();
            if (!failed(sent.error())) break;
            continue;
        }
        backOffMs = 0;
        status.reachable = true;
        status.problem.clear();
        status.forwarded += *sent;
        // Derived from the count taken before the batch instead of counting again, held at 0 or
        // above: 1200 waiting and 500 sent shows 700.
        status.waiting = std::max<int64_t>(0, status.waiting - *sent);
        Publish(status);
    }
}

}  // namespace rx350::history
