// The records window ("测试记录"): the station's results newest first with filters (date range,
// verdict, serial search, station, lot), the counters of what the filters keep, a stored result
// shown as the production page showed it, and the exports. Every question goes to the store on
// the query's own thread; the window only shows the answers.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/history/history_record.h"
#include "core/history/history_sql.h"
#include "core/history/history_stats.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;

namespace rx350::records {

class RecordDialog;
class RecordsCharts;
class RecordsModel;
class RecordsQuery;

class RecordsWindow final : public QWidget {
    Q_OBJECT
public:
    explicit RecordsWindow(const QString& storePath, QWidget* parent = nullptr);
    ~RecordsWindow() override;

    // The filter the controls describe.
    history::HistoryFilter Filter() const;
    // Reads the store again with the current filter (also after every filter change).
    void Refresh();
    // The counters shown, once the current filter's are in.
    const std::optional<history::Counters>& Counters() const { return counters_; }
    // Milliseconds from the last filter change to its first page and counters being shown.
    qint64 LastRefreshMs() const { return lastRefreshMs_; }

    RecordsModel* Model() const { return model_; }
    RecordsQuery* Query() const { return query_; }
    // The last result opened by a double click.
    RecordDialog* OpenedRecord() const;
    // Opens the result of table row `row` (what a double click does).
    void OpenRow(int row);
    void ExportCsv();
    void ExportPdf();
    // The texts in the current language (also each time the window is shown).
    void Retranslate();

    // Asks where to save an export; empty: cancelled. The default shows a save dialog. Tests
    // replace it.
    std::function<QString(const QString& title, const QString& suggested, const QString& types)>
        askSavePath;
    // Writes the printable report of the filtered results to a PDF file; empty text when it
    // went well, else what failed. The "PDF" button stays disabled while there is none.
    std::function<QString(const QString& path, const history::HistoryFilter& filter)> writeReport;

    QCheckBox* cbDates = nullptr;
    QLabel* lbVerdict = nullptr;
    QLabel* lbSerial = nullptr;
    QLabel* lbStation = nullptr;
    QLabel* lbLot = nullptr;
    QDateEdit* edFrom = nullptr;
    QDateEdit* edTo = nullptr;
    QComboBox* cbVerdict = nullptr;
    QLineEdit* edSerial = nullptr;
    QComboBox* cbStation = nullptr;
    QLineEdit* edLot = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnExportCsv = nullptr;
    QPushButton* btnExportPdf = nullptr;
    QLabel* lbCounters = nullptr;
    QLabel* lbState = nullptr;
    QTabWidget* tabs = nullptr;
    QTableView* tvRecords = nullptr;
    // The charts of what the filters keep, on a page of their own: counted when they are looked
    // at, so the table answers a filter change without waiting for them.
    QWidget* chartsPane = nullptr;
    RecordsCharts* charts = nullptr;

signals:
    // The store is asked again for `filter` (the charts follow it).
    void filterApplied(const rx350::history::HistoryFilter& filter);
    // The current filter's first page and counters are shown.
    void refreshed();
    // The charts show the current filter.
    void chartsShown();
    // The PDF report was written to `path`, or not (`error` says why).
    void reportWritten(const QString& path, const QString& error);

protected:
    // The counters and the status line, kept as what they say so that a language switch can
    // say it again.
    void ShowCounters(std::function<QString()> text);
    void ShowStateText(std::function<QString()> text);
    void showEvent(QShowEvent* event) override;
    // A language switch re-translates the open window at once.
    void changeEvent(QEvent* event) override;

private:
    std::function<QString()> countersText_, stateText_;
    // Builds the window's controls, in these steps and this order.
    void BuildControls();
    void BuildFilters();     // dates, verdict, serial, station, lot
    void BuildButtons();     // refresh and the two exports
    void BuildCounters();    // the counters and the status line
    void BuildTable();       // the table of results
    void BuildCharts();      // the charts' page and the tabs holding both pages
    void LayOutControls();   // the filters' labels, and rows and columns of it all
    void ConnectControls();  // the typing pause and what each control starts
    void TakeCount(quint64 generation, const history::StatsReport& report, const QString& error);
    void TakePage();
    void TakeFound(const QString& uuid, const std::optional<history::HistoryRecord>& record,
                   const QString& error);
    void TakeExported(const QString& path, qint64 count, const QString& error);
    void FinishRefresh();
    void RefreshCharts();
    void UpdateExports();

    RecordsQuery* query_ = nullptr;
    RecordsModel* model_ = nullptr;
    QTimer* typing_ = nullptr;
    QPointer<RecordDialog> opened_;
    QString openingUuid_;
    std::optional<history::Counters> counters_;
    history::HistoryFilter applied_;              // the filter the table and counters show
    std::optional<history::StatsReport> report_;  // its counters, once counted
    bool chartsStale_ = true;
    QElapsedTimer refreshClock_;
    qint64 lastRefreshMs_ = -1;
    bool pageIn_ = false;
    bool countIn_ = false;
    bool exportingCsv_ = false;
    bool exportingPdf_ = false;
    bool placed_ = false;
};

}  // namespace rx350::records
