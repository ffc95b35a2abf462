// The records table: the results a filter keeps, newest first, a page at a time. The view asks
// for more as it scrolls to the end (canFetchMore/fetchMore); each page continues after the last
// result of the one before, so a million stored results cost only the pages looked at.
#pragma once

#include <QAbstractTableModel>
#include <QVector>
#include <cstdint>

#include "core/history/history_sql.h"
#include "ui/records/records_query.h"

namespace rx350::records {

class RecordsModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Serial, Attempt, Lot, Station, Operator, Verdict, FailedItems, kColumns };

    explicit RecordsModel(RecordsQuery* query, QObject* parent = nullptr);

    // Empties the table and asks for the first page of `filter`.
    void SetFilter(const history::HistoryFilter& filter);
    // How many results the filter keeps, once counted (-1 until then).
    int64_t Total() const { return total_; }
    const RecordRow* Row(int row) const;
    // A page was asked for and has not come yet.
    bool Waiting() const { return waiting_; }
    // The store's complaint about the current filter's pages; empty when it answered.
    const QString& Error() const { return error_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The column headings in the current language (after a language change).
    void Retranslate();

signals:
    // A page of the current filter arrived (or failed).
    void pageArrived();

private:
    void TakePage(quint64 generation, const QVector<RecordRow>& rows, bool more,
                  const QString& error);
    void TakeCount(quint64 generation, const history::StatsReport& report, const QString& error);

    RecordsQuery* query_;
    uint64_t generation_ = 0;
    QVector<RecordRow> rows_;
    int64_t total_ = -1;
    bool more_ = false;
    bool waiting_ = false;  // a page was asked for and has not come yet
    QString error_;
};

}  // namespace rx350::records
