#include "ui/records/today_counters.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QTimer>

#include "ui/records/records_query.h"
#include "ui/records/records_texts.h"

namespace rx350::records {

TodayCounters::TodayCounters(QLabel* label, const QString& storePath, const QString& station,
                             QObject* parent)
    : QObject(parent),
      label_(label),
      station_(station),
      query_(new RecordsQuery(storePath, this)),
      midnight_(new QTimer(this)) {
    midnight_->setSingleShot(true);
    connect(midnight_, &QTimer::timeout, this, &TodayCounters::Refresh);
    connect(query_, &RecordsQuery::counted, this, &TodayCounters::Take);
    Retranslate();
    Refresh();
}

void TodayCounters::Refresh() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate today = now.date();
    history::HistoryFilter filter;
    filter.station = station_.toStdString();
    filter.sinceMs = today.startOfDay().toMSecsSinceEpoch();
    filter.untilMs = today.addDays(1).startOfDay().toMSecsSinceEpoch();
    query_->Count(filter);
    // A new day starts from zero, with or without a result.
    midnight_->start(static_cast<int>(
        std::clamp<qint64>(now.msecsTo(today.addDays(1).startOfDay()) + 1000, 1000, 86'400'000)));
}

void TodayCounters::Take(quint64, const history::StatsReport& report, const QString& error) {
    // A store that cannot be read leaves the last counters; the status bar tells of the store.
    if (!error.isEmpty()) return;
    counters_ = report.total;
    Retranslate();
    emit shown();
}

void TodayCounters::Retranslate() {
    const std::string yield = history::PercentText(counters_.Yield());
    // Three short lines: a count of thousands still fits the button column.
    label_->setText(QCoreApplication::translate("Records", "今日") + QLatin1Char('\n') +
                    QStringLiteral("OK %1  NG %2\n").arg(counters_.ok).arg(counters_.Ng()) +
                    QCoreApplication::translate("Records", "良率") + QLatin1Char(' ') +
                    QString::fromStdString(yield));
}

}  // namespace rx350::records
