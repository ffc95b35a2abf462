/*
 * Presents the records query's pages as a flat table model. SetFilter resets the rows and starts a
 * new generation of the query. Pages and counts come back later through TakePage and TakeCount,
 * which drop any answer whose generation is not the current one. The view pulls further pages
 * through canFetchMore and fetchMore, which continue after the last row held, and waiting_ keeps
 * at most one page request outstanding.
 */
#include "ui/records/records_model.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

#include "core/base/contrast.h"
#include "ui/records/records_texts.h"

namespace rx350::records {

RecordsModel::RecordsModel(RecordsQuery* query, QObject* parent)
    : QAbstractTableModel(parent), query_(query) {
    // Pages and counts reach the model only through these two connections.
    connect(query_, &RecordsQuery::paged, this, &RecordsModel::TakePage);
    connect(query_, &RecordsQuery::counted, this, &RecordsModel::TakeCount);
}

void RecordsModel::SetFilter(const history::HistoryFilter& filter) {
    beginResetModel();
    rows_.clear();
    // squeeze releases the old rows' memory, which after a long scroll can be many pages.
    rows_.squeeze();
    total_ = -1;
    more_ = false;
    // waiting_ stays set until the first page of the new generation arrives, so canFetchMore
    // refuses to ask again meanwhile. The stored generation is what later answers are matched
    // against.
    waiting_ = true;
    error_.clear();
    generation_ = query_->Refresh(filter);
    endResetModel();
}

const RecordRow* RecordsModel::Row(int row) const {
    return row >= 0 && row < rows_.size() ? &rows_[row] : nullptr;
}

void RecordsModel::TakePage(quint64 generation, const QVector<RecordRow>& rows, bool more,
                            const QString& error) {
    if (generation != generation_) return;
    waiting_ = false;
    error_ = error;
    // An error ends paging for this filter: more_ stays false until the next SetFilter.
    more_ = error.isEmpty() && more;
    if (!rows.isEmpty()) {
        beginInsertRows({}, static_cast<int>(rows_.size()),
                        static_cast<int>(rows_.size() + rows.size() - 1));
        rows_ += rows;
        endInsertRows();
    }
    // Emitted also for an empty or failed page, so a listener can leave its waiting state.
    emit pageArrived();
}

void RecordsModel::TakeCount(quint64 generation, const history::StatsReport& report,
                             const QString& error) {
    // Generation 0 belongs to Count requests, not to this table. A failed count leaves total_ at
    // -1, and canFetchMore then relies on more_ alone.
    if (generation == 0 || generation != generation_ || !error.isEmpty()) return;
    total_ = report.total.tested;
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

bool RecordsModel::canFetchMore(const QModelIndex& parent) const {
    // With more_ set and 250 counted, 200 rows held answers true. 250 held answers false even
    // though the last page came back full.
    if (parent.isValid() || waiting_ || !more_) return false;
    // Once counted, the count says whether anything is left; a page that came back full says
    // so before that.
    return total_ < 0 || rows_.size() < total_;
}

void RecordsModel::fetchMore(const QModelIndex& parent) {
    // Without a last row there is no cursor to continue from.
    if (!canFetchMore(parent) || rows_.isEmpty()) return;
    waiting_ = true;
    const RecordRow& last = rows_.back();
    // The cursor is the last row's time and uuid, and the next page is asked to continue after it.
    query_->FetchPage(generation_, {last.timeUtcMs, last.uuid.toStdString()});
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
    const RecordRow* row = Row(index.row());
    if (!row || index.column() < 0 || index.column() >= kColumns) return {};
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case Time:
                return row->time;
            case Serial:
                return row->serial;
            case Attempt:
                return row->attempt;
            case Lot:
                return row->lot;
            case Station:
                return row->station;
            case Operator:
                return row->operatorName;
            case Verdict:
                return row->pass ? QStringLiteral("OK") : QStringLiteral("NG");
            case FailedItems: {
                // Stored in the grid's words; shown in the language in use.
                QStringList names = row->failedItems.split(QLatin1Char(','), Qt::SkipEmptyParts);
                // Empty parts are skipped, so "A,,B" shows two names. Each is looked up in the
                // ProductionView context, and a name without a translation shows as stored.
                for (QString& name : names)
                    name = QCoreApplication::translate("ProductionView", name.toUtf8().constData());
                return names.join(QLatin1Char(','));
            }
        }
    }
    if (role == Qt::ForegroundRole && index.column() == Verdict) {
        // Green and red as the verdict shows them, made readable on both grounds the rows
        // alternate between (and the hover's), so every row of every skin reaches 4.5:1.
        const QPalette palette = QGuiApplication::palette();
        // The alpha byte is masked off so each ground is a plain 0xRRGGBB, like wanted.
        const uint32_t grounds[] = {palette.color(QPalette::Base).rgb() & 0xFFFFFF,
                                    palette.color(QPalette::AlternateBase).rgb() & 0xFFFFFF};
        const uint32_t wanted = row->pass ? 0x008000u : 0xFF0000u;
        return QColor::fromRgb(core::ContrastingAll(wanted, grounds, 2, core::kTextContrastAim));
    }
    // Attempt holds a number and is right-aligned.
    if (role == Qt::TextAlignmentRole && index.column() == Attempt)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Titles come from ColumnTitle at each call, so they follow the language in force.
    return ColumnTitle(section);
}

void RecordsModel::Retranslate() {
    // Views re-read every heading on this signal; cell texts are read anew at each data call.
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

}  // namespace rx350::records
