// Sends the station's results to the plant's server in the background. Every result is first
// committed to the station's own store; the forwarder takes those not yet sent, oldest first,
// stores them on the server (where a UUID is stored once, however often it is sent) and then
// marks them sent. While the server cannot be reached it tries again after 1 s, doubling up to
// a minute, so a station that was offline for days catches up by itself.
#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "store/postgres_store.h"
#include "store/sqlite_store.h"

namespace rx350::history {

inline constexpr int64_t kForwardBatch = 500;

// One batch from `local` to `server`: the number sent (0 when nothing waits).
StoreResult<int64_t> ForwardBatch(SqliteStore& local, PostgresStore& server,
                                  int64_t limit = kForwardBatch);

class Forwarder {
public:
    struct Status {
        int64_t waiting = 0;    // results in the station's store not yet on the server
        bool reachable = true;  // the last attempt reached the server
        std::string problem;    // why not, when it did not
        int64_t forwarded = 0;  // sent since the forwarder started
    };
    // `changed` is called on the forwarder's thread whenever the status changes.
    Forwarder(QString storePath, std::string serverAddress, std::function<void()> changed);
    // Stops within a fraction of a second, also in the middle of connecting.
    ~Forwarder();
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    // A result was stored: look now rather than at the next poll (unless backing off).
    void Wake();
    Status CurrentStatus() const;

    // Longest wait after failures, and how often an idle forwarder looks for results that other
    // programs stored (rx350-tool).
    static constexpr int kLongestBackOffMs = 60000;
    static constexpr int kIdlePollMs = 10000;

private:
    void Run();
    void Publish(const Status& status);
    // Waits `ms`; a Wake() ends the wait early only when `wakeable`. False when stopping.
    bool Wait(int ms, bool wakeable);

    QString storePath_;
    std::string address_;
    std::function<void()> changed_;
    mutable std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool woken_ = false;
    std::atomic<bool> stop_{false};
    Status status_;
    std::thread thread_;
};

}  // namespace rx350::history
