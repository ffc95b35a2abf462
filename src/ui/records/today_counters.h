// This station's counters for today (OK, NG, yield) on the production page, read again from the
// history after every result it records and when the day changes. Counted on the query's own
// thread: the page never waits for the store.
#pragma once

#include <QObject>
#include <QString>

#include "core/history/history_stats.h"

class QLabel;
class QTimer;
class QWidget;

namespace rx350::records {

class RecordsQuery;

class TodayCounters final : public QObject {
    Q_OBJECT
public:
    // `label` shows the counters; `station` is this station's name in the store.
    TodayCounters(QLabel* label, const QString& storePath, const QString& station,
                  QObject* parent = nullptr);

    // Counts today's results again (a result was recorded).
    void Refresh();
    // Shows the counters in the current language again.
    void Retranslate();

signals:
    // The counters shown were counted again.
    void shown();

private:
    void Take(quint64 generation, const history::StatsReport& report, const QString& error);

    QLabel* label_;
    QString station_;
    RecordsQuery* query_;
    QTimer* midnight_;
    history::Counters counters_;
};

}  // namespace rx350::records
