/*
 * Builds the records window: filter controls, a counters line, a table of results, a charts tab,
 * and CSV and PDF export. Each Refresh reads the controls into a HistoryFilter and hands it to the
 * model, which starts a new RecordsQuery generation. It then waits for two answers, the first page
 * through the model's pageArrived and the counters through counted. When both are in, it records
 * the elapsed time and emits refreshed. Answers are compared with query_->Generation(), so those
 * of a superseded filter are dropped. Counter and state texts are kept as functions, so
 * Retranslate can redraw them in a new language.
 */
#include "ui/records/records_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "reports/records_charts.h"
#include "reports/records_report.h"
#include "store/chart_queries.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/ui_fonts.h"
#include "ui/records/record_dialog.h"
#include "ui/records/records_model.h"
#include "ui/records/records_query.h"
#include "ui/records/records_texts.h"
#include "ui/widgets/notices.h"

namespace rx350::records {

namespace {

// Typing in a text filter waits this long for the next key before the store is asked.
constexpr int kTypingPauseMs = 150;

// Filter text passes through the history's own CleanFreeText, so the store is asked with the same
// cleaned form it keeps.
QString Clean(const QString& text) {
    return QString::fromStdString(history::CleanFreeText(text.toStdString()));
}

}  // namespace

RecordsWindow::RecordsWindow(const QString& storePath, QWidget* parent)
    : QWidget(parent, Qt::Window) {
    setObjectName("fmRecords");
    setFont(ui::SongTiFont(12));
    resize(980, 620);
    // The save path is asked through this replaceable function; by default it opens a file dialog,
    // and it can be swapped for one that needs no user.
    askSavePath = [this](const QString& title, const QString& suggested, const QString& types) {
        return QFileDialog::getSaveFileName(this, title, suggested, types);
    };
    // The query must exist before the model, which is built on it, and both before BuildControls,
    // since the table is given the model.
    query_ = new RecordsQuery(storePath, this);
    model_ = new RecordsModel(query_, this);
    BuildControls();
    // Retranslate runs once the controls exist; it fills every caption, which BuildControls leaves
    // empty.
    Retranslate();

    connect(query_, &RecordsQuery::counted, this, &RecordsWindow::TakeCount);
    connect(model_, &RecordsModel::pageArrived, this, &RecordsWindow::TakePage);
    connect(query_, &RecordsQuery::found, this, &RecordsWindow::TakeFound);
    connect(query_, &RecordsQuery::exported, this, &RecordsWindow::TakeExported);
    // The first refresh runs from the constructor, so the table and counters start loading before
    // the window is shown.
    Refresh();
}

RecordsWindow::~RecordsWindow() = default;

void RecordsWindow::BuildControls() {
    // The order of the steps is the order the controls are made in, and so their tab order.
    BuildFilters();
    BuildButtons();
    BuildCounters();
    BuildTable();
    BuildCharts();
    LayOutControls();
    ConnectControls();
}

void RecordsWindow::BuildFilters() {
    // The date filter is off by default; the date edits stay disabled until this box is ticked.
    cbDates = new QCheckBox(this);
    cbDates->setObjectName("cbDates");
    const QDate today = QDate::currentDate();
    // The default range is the last seven days, today included.
    edFrom = new QDateEdit(today.addDays(-6), this);
    edFrom->setObjectName("edFrom");
    edTo = new QDateEdit(today, this);
    edTo->setObjectName("edTo");
    for (QDateEdit* edit : {edFrom, edTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setEnabled(false);
    }
    cbVerdict = new QComboBox(this);
    cbVerdict->setObjectName("cbVerdict");
    // Item 0 (all results) gets its text in Retranslate; Filter maps index 1 to pass and index 2
    // to fail.
    cbVerdict->addItems({QString(), QStringLiteral("OK"), QStringLiteral("NG")});
    cbVerdict->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbVerdict->setMinimumContentsLength(10);
    edSerial = new QLineEdit(this);
    edSerial->setObjectName("edSerial");
    edSerial->setClearButtonEnabled(true);
    edSerial->setMaxLength(static_cast<int>(history::kFreeTextMaxBytes));
    cbStation = new QComboBox(this);
    cbStation->setObjectName("cbStation");
    // The station box is editable so a station can be typed; NoInsert keeps typed text from being
    // added to the list, which only TakeCount fills.
    cbStation->setEditable(true);
    cbStation->setInsertPolicy(QComboBox::NoInsert);
    cbStation->addItem(QString());
    cbStation->setMinimumContentsLength(10);
    edLot = new QLineEdit(this);
    edLot->setObjectName("edLot");
    edLot->setClearButtonEnabled(true);
    edLot->setMaxLength(static_cast<int>(history::kFreeTextMaxBytes));
}

void RecordsWindow::BuildButtons() {
    btnRefresh = new QPushButton(this);
    btnRefresh->setObjectName("btnRefresh");
    btnRefresh->setShortcut(QKeySequence::Refresh);
    btnExportCsv = new QPushButton(this);
    btnExportCsv->setObjectName("btnExportCsv");
    btnExportPdf = new QPushButton(this);
    btnExportPdf->setObjectName("btnExportPdf");
}

void RecordsWindow::BuildCounters() {
    lbCounters = new QLabel(this);
    lbCounters->setObjectName("lbCounters");
    lbCounters->setFont(ui::SongTiFont(14, true));
    lbCounters->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lbCounters->setMargin(4);
    lbState = new QLabel(this);
    lbState->setObjectName("lbState");
    lbState->setWordWrap(true);
}

void RecordsWindow::BuildTable() {
    tvRecords = new QTableView(this);
    tvRecords->setObjectName("tvRecords");
    tvRecords->setModel(model_);
    tvRecords->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvRecords->setSelectionMode(QAbstractItemView::SingleSelection);
    tvRecords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvRecords->setAlternatingRowColors(true);
    tvRecords->setWordWrap(false);
    tvRecords->verticalHeader()->hide();
    // Rows of one height: the view never measures a row's contents while scrolling.
    tvRecords->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The row height is the font height plus a margin, so it follows the font set in the
    // constructor.
    tvRecords->verticalHeader()->setDefaultSectionSize(tvRecords->fontMetrics().height() + 8);
    // One width per model column, in the order of RecordsModel's column enum; Retranslate may
    // widen them but never narrows them.
    const int widths[RecordsModel::kColumns] = {150, 150, 50, 90, 100, 90, 50, 160};
    for (int c = 0; c < RecordsModel::kColumns; ++c) tvRecords->setColumnWidth(c, widths[c]);
    tvRecords->horizontalHeader()->setStretchLastSection(true);
    connect(tvRecords, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenRow(index.row()); });
}

void RecordsWindow::BuildCharts() {
    chartsPane = new QWidget(this);
    chartsPane->setObjectName("chartsPane");
    // The charts sit inside a pane so the tab's page is chartsPane; RefreshCharts and TakeCount
    // compare the current tab against that pane.
    charts = new RecordsCharts(chartsPane);
    charts->setObjectName("charts");
    auto* chartsLayout = new QVBoxLayout(chartsPane);
    chartsLayout->setContentsMargins(0, 0, 0, 0);
    chartsLayout->addWidget(charts);
    tabs = new QTabWidget(this);
    tabs->setObjectName("tabs");
    tabs->addTab(tvRecords, QString());
    tabs->addTab(chartsPane, QString());
}

void RecordsWindow::LayOutControls() {
    // Each filter has a label of its own (a placeholder vanishes once something is typed, and
    // reads faintly before).
    lbVerdict = new QLabel(this);
    lbSerial = new QLabel(this);
    lbStation = new QLabel(this);
    lbLot = new QLabel(this);
    const std::pair<QLabel*, QWidget*> labelled[] = {
        {lbVerdict, cbVerdict}, {lbSerial, edSerial}, {lbStation, cbStation}, {lbLot, edLot}};
    auto* filters = new QHBoxLayout;
    filters->addWidget(cbDates);
    filters->addWidget(edFrom);
    filters->addWidget(new QLabel(QStringLiteral("—"), this));
    filters->addWidget(edTo);
    for (const auto& [label, field] : labelled) {
        label->setBuddy(field);
        filters->addSpacing(8);
        filters->addWidget(label);
        // Stretch factors: the verdict box keeps its size, the serial field gets twice the share
        // of the station and lot fields.
        filters->addWidget(field, field == cbVerdict ? 0 : field == edSerial ? 2 : 1);
    }
    filters->addWidget(btnRefresh);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lbState, 1);
    bottom->addWidget(btnExportCsv);
    bottom->addWidget(btnExportPdf);
    auto* column = new QVBoxLayout(this);
    column->addLayout(filters);
    column->addWidget(lbCounters);
    column->addWidget(tabs, 1);
    column->addLayout(bottom);
}

void RecordsWindow::ConnectControls() {
    // A single-shot timer restarted on each key, so a text filter refreshes once, kTypingPauseMs
    // after the last key.
    typing_ = new QTimer(this);
    typing_->setSingleShot(true);
    typing_->setInterval(kTypingPauseMs);
    connect(typing_, &QTimer::timeout, this, &RecordsWindow::Refresh);
    const auto now = [this] { Refresh(); };
    // Ticking the box enables or disables the dates and refreshes, because the filter gains or
    // loses its date range.
    connect(cbDates, &QCheckBox::toggled, this, [this, now](bool on) {
        edFrom->setEnabled(on);
        edTo->setEnabled(on);
        now();
    });
    // Date changes refresh even while the box is unticked; Filter ignores the dates then, so the
    // result is the same set.
    connect(edFrom, &QDateEdit::dateChanged, this, now);
    connect(edTo, &QDateEdit::dateChanged, this, now);
    connect(cbVerdict, &QComboBox::currentIndexChanged, this, now);
    connect(cbStation, &QComboBox::currentIndexChanged, this, now);
    // textEdited reacts only to typing; picking a station from the list changes the index and
    // refreshes at once through the line above.
    connect(cbStation->lineEdit(), &QLineEdit::textEdited, typing_, qOverload<>(&QTimer::start));
    for (QLineEdit* edit : {edSerial, edLot}) {
        connect(edit, &QLineEdit::textChanged, typing_, qOverload<>(&QTimer::start));
        // Enter skips the pause; Refresh stops the timer, so the pending typing refresh does not
        // run a second time.
        connect(edit, &QLineEdit::returnPressed, this, now);
    }
    connect(btnRefresh, &QPushButton::clicked, this, now);
    connect(btnExportCsv, &QPushButton::clicked, this, &RecordsWindow::ExportCsv);
    connect(btnExportPdf, &QPushButton::clicked, this, &RecordsWindow::ExportPdf);
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        // Switching tabs redraws only when the charts were marked stale since their last drawing;
        // RefreshCharts itself does nothing unless the charts tab is current.
        if (chartsStale_) RefreshCharts();
    });
    const auto redraw = [this] {
        // Marked stale first, so a change made while the table tab is shown is drawn on the next
        // switch to the charts.
        chartsStale_ = true;
        RefreshCharts();
    };
    connect(charts, &RecordsCharts::measurementChanged, this, redraw);
    connect(charts, &RecordsCharts::trendStepChanged, this, redraw);
}

void RecordsWindow::Retranslate() {
    setWindowTitle(QCoreApplication::translate("Records", "测试记录"));
    cbDates->setText(QCoreApplication::translate("Records", "日期"));
    lbVerdict->setText(QCoreApplication::translate("Records", "结果"));
    lbSerial->setText(QCoreApplication::translate("Records", "条码"));
    lbStation->setText(QCoreApplication::translate("Records", "工位"));
    lbLot->setText(QCoreApplication::translate("Records", "批号"));
    cbVerdict->setItemText(0, QCoreApplication::translate("Records", "全部结果"));
    edSerial->setPlaceholderText(QCoreApplication::translate("Records", "条码包含…"));
    cbStation->setItemText(0, QCoreApplication::translate("Records", "全部工位"));
    cbStation->lineEdit()->setPlaceholderText(cbStation->itemText(0));
    edLot->setPlaceholderText(QCoreApplication::translate("Records", "批号"));
    btnRefresh->setText(QCoreApplication::translate("Records", "刷新"));
    btnExportCsv->setText(QCoreApplication::translate("Records", "导出CSV…"));
    btnExportPdf->setText(QCoreApplication::translate("Records", "导出PDF…"));
    tabs->setTabText(0, QCoreApplication::translate("Records", "记录"));
    tabs->setTabText(1, QCoreApplication::translate("Records", "图表"));
    // The model retranslates its own header and cell texts.
    model_->Retranslate();
    // A column is never narrower than its heading ("Attempt" was cut in English).
    const QFontMetrics header(tvRecords->horizontalHeader()->font());
    for (int c = 0; c < RecordsModel::kColumns; ++c)
        tvRecords->setColumnWidth(
            c, std::max(tvRecords->columnWidth(c), header.horizontalAdvance(ColumnTitle(c)) + 24));
    charts->SetLanguage(LanguageIndex);
    // The stored text functions run again, so the counters and state lines switch to the new
    // language too.
    lbCounters->setText(countersText_ ? countersText_() : QString());
    lbState->setText(stateText_ ? stateText_() : QString());
}

void RecordsWindow::ShowCounters(std::function<QString()> text) {
    countersText_ = std::move(text);
    // The function, not its text, is kept, so Retranslate can rebuild the same message in another
    // language.
    lbCounters->setText(countersText_ ? countersText_() : QString());
}

void RecordsWindow::ShowStateText(std::function<QString()> text) {
    stateText_ = std::move(text);
    lbState->setText(stateText_ ? stateText_() : QString());
}

void RecordsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Retranslate needs the built controls; the null check on tabs skips it when they are not
    // there.
    if (event->type() == QEvent::LanguageChange && tabs) Retranslate();
}

void RecordsWindow::showEvent(QShowEvent* event) {
    // The language may have changed since the window was last open.
    Retranslate();
    // Opened the first time centred on the window that opened it, not over its corner.
    if (!placed_ && parentWidget()) {
        placed_ = true;
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    }
    QWidget::showEvent(event);
}

history::HistoryFilter RecordsWindow::Filter() const {
    history::HistoryFilter filter;
    if (cbDates->isChecked()) {
        // Whole local days, the last one included.
        QDate from = edFrom->date();
        QDate to = edTo->date();
        // Dates entered in reverse are swapped rather than giving an empty range.
        if (to < from) std::swap(from, to);
        filter.sinceMs = from.startOfDay().toMSecsSinceEpoch();
        // The upper bound is the start of the day after `to`. For example, a range from day D to
        // day D+2 covers three whole days, from the start of D up to the start of D+3.
        filter.untilMs = to.addDays(1).startOfDay().toMSecsSinceEpoch();
    }
    if (cbVerdict->currentIndex() == 1) filter.pass = true;
    if (cbVerdict->currentIndex() == 2) filter.pass = false;
    filter.serialContains = Clean(edSerial->text()).toStdString();
    const QString station = Clean(cbStation->currentText());
    // The station box showing its "all stations" item means no station filter.
    if (station != cbStation->itemText(0)) filter.station = station.toStdString();
    filter.lot = Clean(edLot->text()).toStdString();
    return filter;
}

void RecordsWindow::Refresh() {
    // A refresh pending from typing is dropped, since this one already reads the current text.
    typing_->stop();
    refreshClock_.start();
    // Both answers are awaited again; FinishRefresh needs both flags set before it reports the
    // refresh done.
    pageIn_ = countIn_ = false;
    // Clearing the counters disables the export buttons through UpdateExports until the new counts
    // arrive.
    counters_.reset();
    report_.reset();
    chartsStale_ = true;
    ShowCounters([] { return QCoreApplication::translate("Records", "正在统计…"); });
    ShowStateText({});
    UpdateExports();
    // The applied filter is kept apart from the controls, so charts and the PDF report use the
    // filter the shown counts belong to, even while new text is being typed.
    applied_ = Filter();
    model_->SetFilter(applied_);
    emit filterApplied(applied_);
}

void RecordsWindow::TakeCount(quint64 generation, const history::StatsReport& report,
                              const QString& error) {
    // Generation 0 marks a Count request made outside the window's refreshes, and a lower number
    // marks a superseded filter; neither may overwrite the shown counters.
    if (generation == 0 || generation != query_->Generation()) return;
    if (!error.isEmpty()) {
        ShowCounters([] { return QCoreApplication::translate("Records", "无法统计"); });
        // The error text has no translation, so the same text is shown in every language.
        ShowStateText([error] { return error; });
    } else {
        counters_ = report.total;
        report_ = report;
        ShowCounters(
            [total = report.total, pass = applied_.pass] { return CountersText(total, pass); });
        // Stations seen so far can be picked from the list.
        for (const auto& entry : report.perStation) {
            const QString station = QString::fromStdString(entry.first);
            if (cbStation->findText(station) < 0) {
                // Blocked, so adding an item cannot emit currentIndexChanged and start another
                // refresh.
                const QSignalBlocker quiet(cbStation);
                cbStation->addItem(station);
            }
        }
    }
    // Set on error as well, so a failed count still lets the refresh finish.
    countIn_ = true;
    UpdateExports();
    FinishRefresh();
    // The charts wait for the counters, because RefreshCharts needs report_ before it can draw.
    if (tabs->currentWidget() == chartsPane) RefreshCharts();
}

void RecordsWindow::UpdateExports() {
    // Nothing to export from an empty set (or before it is counted).
    const bool some = counters_ && counters_->tested > 0;
    btnExportCsv->setEnabled(some && !exportingCsv_);
    btnExportPdf->setEnabled(some && !exportingPdf_);
}

void RecordsWindow::RefreshCharts() {
    // With no counters yet, or the table tab shown, the charts stay stale and are drawn later by
    // TakeCount or a tab switch.
    if (tabs->currentWidget() != chartsPane || !report_) return;
    chartsStale_ = false;
    // The query pointer is captured by value for the store thread, which reads only its atomic
    // generation.
    RecordsQuery* query = query_;
    const uint64_t generation = query->Generation();
    query_->RunWithStore(
        [this, query, generation, filter = applied_, report = *report_,
         measurement = charts->CurrentMeasurement(),
         step = charts->CurrentTrendStep()](history::HistoryStore* store) -> std::function<void()> {
            // Checked on the query thread, so a job queued under an older filter skips its reads.
            if (generation != query->Generation()) return {};
            history::ChartData data;
            data.stats = report;
            data.step = step;
            data.histogram.measurement = measurement;
            QString error;
            // With no store (nothing recorded yet) the charts show the counters' stats with an
            // empty histogram, and no error.
            if (store) {
                history::StoreResult<history::ChartData> read =
                    history::QueryChartData(*store, filter, measurement, step, &report);
                if (read)
                    data = std::move(*read);
                else
                    error = QString::fromStdString(read.error().message);
            }
            return [this, generation, data = std::move(data), error] {
                // Checked again on this thread, because a refresh may have started while the data
                // were read.
                if (generation != query_->Generation()) return;
                if (!error.isEmpty()) {
                    ShowStateText([error] { return error; });
                    return;
                }
                charts->Show(data);
                emit chartsShown();
            };
        });
}

void RecordsWindow::TakePage() {
    // The error is shown for every page, but only the first page after a refresh counts toward
    // FinishRefresh.
    if (!model_->Error().isEmpty()) ShowStateText([error = model_->Error()] { return error; });
    if (pageIn_) return;
    pageIn_ = true;
    FinishRefresh();
}

void RecordsWindow::FinishRefresh() {
    if (!pageIn_ || !countIn_) return;
    // refreshed is emitted once per refresh, when the later of the two answers arrives.
    lastRefreshMs_ = refreshClock_.elapsed();
    emit refreshed();
}

RecordDialog* RecordsWindow::OpenedRecord() const {
    return opened_.data();
}

void RecordsWindow::OpenRow(int row) {
    // Row returns null for an index with no loaded row, which is ignored.
    const RecordRow* line = model_->Row(row);
    if (!line) return;
    // Only the most recently opened row is awaited; answers for rows double-clicked before it are
    // dropped in TakeFound.
    openingUuid_ = line->uuid;
    query_->Find(line->uuid);
}

void RecordsWindow::TakeFound(const QString& uuid,
                              const std::optional<history::HistoryRecord>& record,
                              const QString& error) {
    if (uuid != openingUuid_) return;
    openingUuid_.clear();
    // No error and no record means the result is no longer stored.
    if (!error.isEmpty() || !record) {
        ShowNotice(QCoreApplication::translate("Records", "无法读取这条测试记录：%1")
                       .arg(error.isEmpty() ? QCoreApplication::translate("Records", "已不在记录中")
                                            : error));
        return;
    }
    auto* dialog = new RecordDialog(*record, this);
    // The dialog frees itself when closed; each found record opens a dialog of its own.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    opened_ = dialog;
    dialog->show();
}

void RecordsWindow::ExportCsv() {
    const QString path = askSavePath(QCoreApplication::translate("Records", "导出CSV"),
                                     QDir::home().filePath(QStringLiteral("rx350-results.csv")),
                                     QCoreApplication::translate("Records", "CSV 文件 (*.csv)"));
    if (path.isEmpty()) return;
    exportingCsv_ = true;
    UpdateExports();
    ShowStateText([] { return QCoreApplication::translate("Records", "正在导出…"); });
    // The CSV export runs on the query's export thread; TakeExported re-enables the button and
    // reports the outcome.
    query_->Export(Filter(), history::ExportFormat::Csv, path);
}

void RecordsWindow::TakeExported(const QString& path, qint64 count, const QString& error) {
    // A failed export clears the state line and shows a notice; a successful one keeps its count
    // and path in the state line.
    exportingCsv_ = false;
    UpdateExports();
    if (!error.isEmpty()) {
        ShowStateText({});
        ShowNotice(QCoreApplication::translate("Records", "导出失败：%1").arg(error));
        return;
    }
    ShowStateText([count, path] {
        return QCoreApplication::translate("Records", "已导出 %1 条记录到 %2")
            .arg(count)
            .arg(QDir::toNativeSeparators(path));
    });
}

void RecordsWindow::ExportPdf() {
    const QString path = askSavePath(QCoreApplication::translate("Records", "导出PDF"),
                                     QDir::home().filePath(QStringLiteral("rx350-report.pdf")),
                                     QCoreApplication::translate("Records", "PDF 文件 (*.pdf)"));
    if (path.isEmpty()) return;
    exportingPdf_ = true;
    UpdateExports();
    ShowStateText([] { return QCoreApplication::translate("Records", "正在生成报告…"); });
    // The figures are read on the query's thread; the pages are drawn here.
    RecordsReportContent content;
    content.title = QCoreApplication::translate("Records", "测试记录报告");
    content.filter = applied_;
    content.languageIndex = LanguageIndex;
    query_->RunWithStore([this, path, filter = applied_, content,
                          measurement = charts->CurrentMeasurement(),
                          step = charts->CurrentTrendStep()](
                             history::HistoryStore* store) mutable -> std::function<void()> {
        QString error;
        // With no store, nothing is read and no error is set, so the report is written with only
        // the title, filter and language filled in.
        if (store) {
            history::StoreResult<history::ChartData> figures =
                history::QueryChartData(*store, filter, measurement, step);
            history::StoreResult<std::vector<NgLine>> ng = ReportNgList(*store, filter);
            history::StoreResult<std::vector<std::string>> instruments =
                ReportInstruments(*store, filter);
            // The first failing read, in this order, supplies the error; the other reads' results
            // are then not used.
            if (!figures)
                error = QString::fromStdString(figures.error().message);
            else if (!ng)
                error = QString::fromStdString(ng.error().message);
            else if (!instruments)
                error = QString::fromStdString(instruments.error().message);
            else {
                content.instruments = std::move(*instruments);
                content.charts = std::move(*figures);
                content.ngList = std::move(*ng);
                content.ngTotal = content.charts.stats.total.Ng();
            }
        }
        return [this, path, content = std::move(content), error] {
            // The button is re-enabled before the pages are drawn, whether the reads succeeded or
            // failed.
            exportingPdf_ = false;
            UpdateExports();
            QString failed = error;
            if (failed.isEmpty()) {
                // The report is drawn on this object's thread; a write failure is reported like a
                // read failure.
                const ReportOutcome outcome = WriteRecordsReport(path, content);
                if (!outcome.written) failed = outcome.error;
            }
            if (!failed.isEmpty()) {
                ShowStateText({});
                ShowNotice(QCoreApplication::translate("Records", "导出失败：%1").arg(failed));
            } else {
                ShowStateText([path] {
                    return QCoreApplication::translate("Records", "报告已保存到 %1")
                        .arg(QDir::toNativeSeparators(path));
                });
            }
            // Emitted on success too, then with an empty error.
            emit reportWritten(path, failed);
        };
    });
}

}  // namespace rx350::records
