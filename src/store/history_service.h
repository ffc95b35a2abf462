// The history of a running station (the window, rx350-tool instrument watch): results are
// handed over without waiting and written by a thread of their own, one transaction each; with
// a server named, a forwarder sends them on. What happened is told through signals on the
// thread that made the service.
#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/history/history_record.h"
#include "core/history/store_result.h"
#include "store/forwarder.h"
#include "store/history_writer.h"

namespace rx350::history {

class ResultJournal;

class HistoryService final : public QObject {
    Q_OBJECT
public:
    // `serverAddress` empty: no forwarding. An address that is refused (a password in it) is
    // reported through ServerProblem() and nothing is forwarded.
    HistoryService(QString storePath, QString serverAddress, QObject* parent = nullptr);
    // Writes what was handed over, then stops the threads.
    ~HistoryService() override;

    // Appends `record` to this program's journal (no wait for the disk) and hands it to the
    // writer thread; returns at once.
    void Record(HistoryRecord record);
    // Waits until every record handed over so far was written or kept (tests, shutdown).
    bool WaitUntilWritten(int timeoutMs);

    struct StoreState {
        int64_t kept = 0;  // results waiting for the store (memory and side file)
        std::optional<StoreError> problem;
        bool sideFileFailed = false;
        QString sidePath;
    };
    StoreState Store() const;
    bool Forwarding() const { return forwarder_ != nullptr; }
    Forwarder::Status Forward() const;
    // Why the server address is not used; empty when it is.
    QString ServerProblem() const { return serverProblem_; }
    const QString& StorePath() const { return storePath_; }

signals:
    // A result is in the store, with its attempt number.
    void recorded(const QString& uuid, int attempt);
    // The store started failing (problem set) or takes results again (no problem).
    void storeStateChanged();
    void forwardStateChanged();

private:
    void RunWriter();
    void TakeOutcome(const HistoryWriter::Outcome& outcome, uint64_t written);
    void Post(bool storeChanged, bool forwardChanged);
    void Deliver();

    QString storePath_;
    QString serverProblem_;
    std::unique_ptr<ResultJournal> journal_;
    std::unique_ptr<Forwarder> forwarder_;

    mutable std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::condition_variable written_;
    std::deque<HistoryRecord> queue_;
    bool writing_ = true;  // until the start's retry is done
    bool stop_ = false;
    StoreState store_;
    std::vector<std::pair<QString, int>> finished_;
    bool storeChanged_ = false;
    bool forwardChanged_ = false;
    std::thread writer_;
};

}  // namespace rx350::history
