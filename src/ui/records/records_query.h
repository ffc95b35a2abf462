// The records window's questions to the station's history, answered on a thread of its own with
// a connection of its own, so neither the window nor the writer that records results ever waits
// for them. Each filter starts a generation: answers of an older one are dropped unanswered or
// unread, so a quick series of filter changes costs one query, not a queue of them.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/history/history_export.h"
#include "core/history/history_record.h"
#include "core/history/history_sql.h"
#include "core/history/history_stats.h"
#include "core/history/history_store.h"

namespace rx350::records {

// One line of the table, with its texts ready to show.
struct RecordRow {
    QString uuid;
    int64_t timeUtcMs = 0;
    QString time;  // the station's local time, "2024-05-01 08:30:00"
    QString serial;
    int attempt = 1;
    QString lot;
    QString station;
    QString operatorName;
    bool pass = false;
    QString failedItems;  // "Vcc,D+": the items that show a cross
};
RecordRow RowOf(const history::HistoryRecord& record);

class RecordsQuery final : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kPageSize = 200;

    explicit RecordsQuery(QString storePath, QObject* parent = nullptr);
    // Lets a running query end, then stops the thread; a running export is abandoned.
    ~RecordsQuery() override;

    // A new generation for `filter`: its first page (paged) and its counters (counted).
    uint64_t Refresh(const history::HistoryFilter& filter);
    // The page after `after` in the generation's filter; nothing when a newer one has started.
    void FetchPage(uint64_t generation, const history::PageCursor& after);
    // The counters of `filter` alone (counted, with generation 0), outside the generations.
    void Count(const history::HistoryFilter& filter);
    // The whole stored result (found).
    void Find(const QString& uuid);
    // Writes the results `filter` keeps to `path` (whole or not at all) on a thread of its
    // own, so the table stays usable meanwhile (exported).
    void Export(const history::HistoryFilter& filter, history::ExportFormat format,
                const QString& path);

    // Runs `job` on the query thread with the query's store (null while nothing is recorded
    // yet, or when it cannot be opened), after what was asked before it. What `job` returns, if
    // anything, then runs on this object's thread with what it found. Other views of the
    // records (charts, a report) ask the store this way.
    using StoreJob = std::function<std::function<void()>(history::HistoryStore* store)>;
    void RunWithStore(StoreJob job);

    uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
    const QString& StorePath() const { return storePath_; }

signals:
    // `error` is empty when the store answered; a store with nothing recorded yet answers
    // with no rows and zero counters.
    void paged(quint64 generation, const QVector<rx350::records::RecordRow>& rows, bool more,
               const QString& error);
    void counted(quint64 generation, const rx350::history::StatsReport& report,
                 const QString& error);
    void found(const QString& uuid, const std::optional<rx350::history::HistoryRecord>& record,
               const QString& error);
    void exported(const QString& path, qint64 count, const QString& error);

protected:
    bool event(QEvent* event) override;

private:
    class Worker;
    QString storePath_;
    std::atomic<uint64_t> generation_{0};
    history::HistoryFilter filter_;  // the current generation's
    QThread thread_;
    Worker* worker_ = nullptr;
    std::vector<std::unique_ptr<QThread>> exports_;
    std::atomic<bool> closing_{false};  // an export still running stops, writing nothing
};

}  // namespace rx350::records
