// The records window on a small store: the filters change the rows and the counters, and the
// counters and the CSV export are what rx350-tool's "history stats" and "history export" give on
// the same store; the table fetches page by page; a double-clicked result shows its grid, who
// tested it and the limits in force. The main window's menu opens one records window, and the
// production page counts today's results.
#include "ui/records/records_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <memory>
#include <set>

#include "core/base/contrast.h"
#include "core/base/language.h"
#include "core/protocol/protocol.h"
#include "reports/records_charts.h"
#include "store/history_config.h"
#include "store/sqlite_store.h"
#include "support/history_samples.h"
#include "support/main_window_fixture.h"
#include "support/sample_settings.h"
#include "support/test_support.h"
#include "support/tool_process.h"
#include "ui/frame/main_window.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/ui_language.h"
#include "ui/records/record_dialog.h"
#include "ui/records/records_model.h"
#include "ui/records/records_query.h"
#include "ui/widgets/skins.h"

using namespace rx350;
using records::RecordsModel;
using records::RecordsWindow;
using shell::kEnglish;
using shell::kSimplifiedChinese;
using testing::RunTool;

namespace {

constexpr int64_t kMay1 = 1714521600000;  // 2024-05-01T00:00:00Z
// 450 results ten minutes apart span 75 hours from the start of May 1 UTC.
constexpr int kResults = 450;

// Three stations over three days, two lots and a third, one serial in two tested again, some
// without a serial, every seventh failing on Vcc and every eleventh on D+.
std::vector<history::HistoryRecord> Fixture() {
    std::vector<history::HistoryRecord> records;
    for (int i = 0; i < kResults; ++i) {
        testing::SampleResult s;
        // Results are ten minutes apart in index order, so the last one stored is the newest, and
        // the table's first row must show it.
        s.timeUtcMs = kMay1 + int64_t{i} * 10 * 60 * 1000;
        s.offsetMinutes = 0;
        // Stations follow i % 3, so line-1 holds results 1, 4, 7, … 448.
        s.station = "line-" + std::to_string(i % 3);
        // Lots follow i / 150: L0 for results 0–149, L1 for 150–299 and L2 for 300–449.
        s.lot = "L" + std::to_string(i / 150);
        // Results 0, 50, …, 400 (nine of them) have no serial. The others take SN-(i % 200), so
        // each serial comes back 200 and 400 results later.
        s.serial = i % 50 == 0 ? std::string() : "SN-" + std::to_string(i % 200);
        s.operatorName = "op" + std::to_string(i % 2);
        // A multiple of 7 gets 1 even when it is also a multiple of 11; the other multiples of 11
        // get 4, and every other result gets 0.
        s.failed = i % 7 == 0 ? 1 : i % 11 == 0 ? 4 : 0;
        records.push_back(testing::MakeSampleRecord(s));
        // Only result 5 carries limits: the sample settings record's bytes copied into its limits
        // array. The dialog test reads them back.
        if (i == 5) {
            const auto bytes = testing::SampleSettingsRecord().ToBytes();
            records.back().limits.emplace();
            std::copy(bytes.begin(), bytes.end(), records.back().limits->begin());
        }
    }
    return records;
}

// The counters a filter must give, counted from the fixture's own rules rather than through
// history::Stats, which the window and the tool share: days are this machine's local days, and a
// first test is a result without a serial or the first 200 (serials repeat every 200 results).
history::Counters FixtureCounters(const std::vector<history::HistoryRecord>& records, int verdict,
                                  const QString& station, const QString& lot, const QString& from,
                                  const QString& to) {
    // Keeps records as the window should. Verdict 1 keeps OK, 2 keeps NG and 0 keeps all. A
    // station or lot applies only when given, and the day range only when from is given, with both
    // ends included.
    history::Counters counters;
    for (size_t i = 0; i < records.size(); ++i) {
        const history::HistoryRecord& r = records[i];
        // Takes the local day, so the count follows this machine's time zone, as the window's day
        // filter must.
        const QDate day = QDateTime::fromMSecsSinceEpoch(r.timeUtcMs).date();
        if ((verdict == 1 && !r.pass) || (verdict == 2 && r.pass) ||
            (!station.isEmpty() && r.station != station.toStdString()) ||
            (!lot.isEmpty() && r.lot != lot.toStdString()) ||
            (!from.isEmpty() && (day < QDate::fromString(from, Qt::ISODate) ||
                                 day > QDate::fromString(to, Qt::ISODate))))
            continue;
        // Relies on stored order being index order, so results 0–199 are each serial's first test.
        // For the whole store: 200 of those plus the serial-less results 250, 300, 350 and 400,
        // giving 204 first tests.
        const bool first = r.serial.empty() || i < 200;
        ++counters.tested;
        counters.ok += r.pass;
        counters.firstTested += first;
        counters.firstOk += first && r.pass;
    }
    return counters;
}

// Every row the filter keeps, fetched page by page as the view would.
void FetchAll(RecordsModel& model) {
    // Waits up to 10 s for any page in flight before asking whether more remain, so a pending
    // fetch is not taken for the end. A timeout leaves the helper with the failure recorded.
    for (;;) {
        QTRY_VERIFY_WITH_TIMEOUT(!model.Waiting(), 10000);
        if (!model.canFetchMore({})) return;
        model.fetchMore({});
    }
}

}  // namespace

// init gives every slot a fresh environment and a store holding the same 450-result fixture.
class RecordsWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;
    // Collects the notices the window gives, such as the box for a failed export, so slots can
    // check what was told.
    std::unique_ptr<testing::RecordingNotices> notices_;
    QString storePath_;
    // The fixture as inserted, kept so that expected counts can be worked out from it.
    std::vector<history::HistoryRecord> stored_;

    // The spy is made before show so that the first refresh is caught even if it ends quickly. A
    // window that does not refresh within 10 s gives nullptr, which every caller checks.
    std::unique_ptr<RecordsWindow> OpenWindow() {
        auto window = std::make_unique<RecordsWindow>(storePath_);
        QSignalSpy refreshed(window.get(), &RecordsWindow::refreshed);
        window->show();
        if (!refreshed.wait(10000)) return nullptr;
        return window;
    }
    // Catches only an emission after this call, so it is used right after a change whose refresh
    // ends on a later turn of the event loop.
    static bool Refreshed(RecordsWindow& window) {
        QSignalSpy refreshed(&window, &RecordsWindow::refreshed);
        return refreshed.wait(10000);
    }

private slots:
    void init() {
        env_ = std::make_unique<testing::TestEnvironment>();
        notices_ = std::make_unique<testing::RecordingNotices>();
        storePath_ = env_->path() + "/records.sqlite";
        auto store = history::SqliteStore::Open(storePath_);
        QVERIFY(store);
        stored_ = Fixture();
        // All 450 records go in at once; a store that cannot be opened or filled stops the slot in
        // init.
        QVERIFY((*store)->InsertMany(stored_));
    }
    void cleanup() {
        // Teardown runs in reverse order of creation: the notices go before the environment.
        notices_.reset();
        env_.reset();
    }

    // Each row gives the tool's command-line filter and the same filter as window settings:
    // verdict index, station, lot and an inclusive day range.
    void filtersChangeRowsAndCountersAsTheToolCounts_data() {
        QTest::addColumn<QStringList>("toolFilter");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("lot");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("everything") << QStringList{} << 0 << ""
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("NG") << QStringList{"--verdict", "ng"} << 2 << ""
                            << ""
                            << ""
                            << "";
        QTest::newRow("OK on a station")
            << QStringList{"--verdict", "ok", "--station", "line-2"} << 1 << "line-2"
            << ""
            << ""
            << "";
        QTest::newRow("a lot") << QStringList{"--lot", "L1"} << 0 << ""
                               << "L1"
                               << ""
                               << "";
        // A range of whole days, the last one included, mid-hour bounds counted exactly.
        QTest::newRow("one day") << QStringList{"--since", "2024-05-02", "--until", "2024-05-02"}
                                 << 0 << ""
                                 << ""
                                 << "2024-05-02"
                                 << "2024-05-02";
        // Two whole days, lot L0 and station line-1 together, so every condition applies at once.
        QTest::newRow("days and a lot on a station")
            << QStringList{"--since", "2024-05-01", "--until",   "2024-05-02",
                           "--lot",   "L0",         "--station", "line-1"}
            << 0 << "line-1"
            << "L0"
            << "2024-05-01"
            << "2024-05-02";
    }
    void filtersChangeRowsAndCountersAsTheToolCounts() {
        QFETCH(QStringList, toolFilter);
        QFETCH(int, verdict);
        QFETCH(QString, station);
        QFETCH(QString, lot);
        QFETCH(QString, from);
        QFETCH(QString, to);
        auto window = OpenWindow();
        QVERIFY(window);
        // Both dates are set before the checkbox turns the day filter on.
        if (!from.isEmpty()) {
            window->edFrom->setDate(QDate::fromString(from, Qt::ISODate));
            window->edTo->setDate(QDate::fromString(to, Qt::ISODate));
            window->cbDates->setChecked(true);
        }
        window->cbVerdict->setCurrentIndex(verdict);
        window->edLot->setText(lot);
        // An empty station picks the text of the selector's first item, instead of leaving the
        // edit blank.
        window->cbStation->setEditText(station.isEmpty() ? window->cbStation->itemText(0)
                                                         : station);
        // Refresh is called once all the settings are in, so the counts compared come from the
        // full filter.
        window->Refresh();
        QVERIFY(Refreshed(*window));

        // The command-line tool reads the same store with the same filter, and its JSON "total"
        // object holds the counters compared below.
        const testing::ToolRun run =
            RunTool(QStringList{"history", "stats", "--json", "--db", storePath_} + toolFilter);
        QCOMPARE(run.exitCode, 0);
        const QJsonObject total = run.Json().value("total").toObject();
        QVERIFY(window->Counters());
        const history::Counters& shown = *window->Counters();
        const history::Counters expected =
            FixtureCounters(stored_, verdict, station, lot, from, to);
        QCOMPARE(shown.tested, expected.tested);
        QCOMPARE(shown.ok, expected.ok);
        QCOMPARE(shown.firstTested, expected.firstTested);
        QCOMPARE(shown.firstOk, expected.firstOk);
        QCOMPARE(shown.tested, total.value("tested").toInteger());
        QCOMPARE(shown.ok, total.value("ok").toInteger());
        QCOMPARE(shown.firstTested, total.value("firstTested").toInteger());
        QCOMPARE(shown.firstOk, total.value("firstOk").toInteger());
        // An empty result would let the comparisons above pass with zeros, hence the check that
        // something was counted.
        QVERIFY(shown.tested > 0);
        QVERIFY(window->lbCounters->text().contains(QStringLiteral("NG %1").arg(shown.Ng())));

        // The table holds exactly the results counted, each one kept by the filter.
        RecordsModel& model = *window->Model();
        FetchAll(model);
        // Once every page is fetched, the row count must equal the counted total, and each row
        // must meet the filter settings.
        QCOMPARE(model.rowCount(), static_cast<int>(shown.tested));
        for (int row = 0; row < model.rowCount(); ++row) {
            const records::RecordRow& r = *model.Row(row);
            if (verdict != 0) QCOMPARE(r.pass, verdict == 1);
            if (!station.isEmpty()) QCOMPARE(r.station, station);
            if (!lot.isEmpty()) QCOMPARE(r.lot, lot);
        }
    }

    void serialSearchKeepsSerialsThatContainTheText() {
        auto window = OpenWindow();
        QVERIFY(window);
        // Typing waits for a pause, then asks once.
        QTest::keyClicks(window->edSerial, QStringLiteral("SN-19"));
        QVERIFY(Refreshed(*window));
        // SN-19 (results 19, 219 and 419) and SN-190 to SN-199 (two results each) contain the
        // text: 11 serials over 23 results.
        std::set<QString> expected;
        int64_t count = 0;
        for (const history::HistoryRecord& r : stored_)
            if (r.serial.find("SN-19") != std::string::npos) {
                expected.insert(QString::fromStdString(r.serial));
                ++count;
            }
        QCOMPARE(window->Counters()->tested, count);
        FetchAll(*window->Model());
        std::set<QString> shown;
        for (int row = 0; row < window->Model()->rowCount(); ++row)
            shown.insert(window->Model()->Row(row)->serial);
        QCOMPARE(shown, expected);
    }

    void tableFetchesPageByPageNewestFirst() {
        auto window = OpenWindow();
        QVERIFY(window);
        RecordsModel& model = *window->Model();
        // Opening loads only the first page, while Total already knows all 450 results.
        QCOMPARE(model.rowCount(), static_cast<int>(records::RecordsQuery::kPageSize));
        QCOMPARE(model.Total(), kResults);
        // Scrolling to the end asks for the next page.
        window->tvRecords->scrollToBottom();
        // QTRY waits for the second page that the scroll asked for.
        QTRY_COMPARE(model.rowCount(), static_cast<int>(2 * records::RecordsQuery::kPageSize));
        FetchAll(model);
        QCOMPARE(model.rowCount(), kResults);
        QVERIFY(!model.canFetchMore({}));
        std::set<QString> uuids;
        for (int row = 0; row < model.rowCount(); ++row) {
            uuids.insert(model.Row(row)->uuid);
            // Each row's time is no later than the one above it: newest first.
            if (row > 0) QVERIFY(model.Row(row - 1)->timeUtcMs >= model.Row(row)->timeUtcMs);
        }
        // No result appears twice across page boundaries.
        QCOMPARE(static_cast<int>(uuids.size()), kResults);
        // The first row is the last result stored, the newest.
        QCOMPARE(model.Row(0)->uuid, QString::fromStdString(stored_.back().uuid));
    }

    void doubleClickedResultShowsItsGridAndLimits() {
        auto window = OpenWindow();
        QVERIFY(window);
        RecordsModel& model = *window->Model();
        FetchAll(model);
        // Finds the table row of a stored record by its uuid, or gives -1.
        const auto rowOf = [&](const history::HistoryRecord& r) {
            for (int row = 0; row < model.rowCount(); ++row)
                if (model.Row(row)->uuid == QString::fromStdString(r.uuid)) return row;
            return -1;
        };
        // Result 77 failed on Vcc and D+; result 5 carries the limits read before it.
        for (int index : {77, 5}) {
            const history::HistoryRecord& record = stored_[static_cast<size_t>(index)];
            // A cell in the Serial column of that row. It is scrolled into view first, so
            // visualRect gives a place on the viewport.
            const QModelIndex cell = model.index(rowOf(record), RecordsModel::Serial);
            window->tvRecords->scrollTo(cell);
            const QRect place = window->tvRecords->visualRect(cell);
            // The view opens what a press then a double click land on, as a mouse does it.
            QTest::mouseClick(window->tvRecords->viewport(), Qt::LeftButton, {}, place.center());
            QTest::mouseDClick(window->tvRecords->viewport(), Qt::LeftButton, {}, place.center());
            QTRY_VERIFY(window->OpenedRecord() &&
                        window->OpenedRecord()->Record().uuid == record.uuid);
            records::RecordDialog& dialog = *window->OpenedRecord();
            // A first argument of 0, 1 or 2 to CellText picks the item name, the measured value or
            // the reference; the second argument is item + 1.
            for (int item = 0; item < history::kItemCount; ++item) {
                const history::ItemRow& row = record.rows[static_cast<size_t>(item)];
                QCOMPARE(dialog.CellText(0, item + 1).trimmed(), QString::fromStdString(row.item));
                QCOMPARE(dialog.CellText(1, item + 1).trimmed(),
                         QString::fromStdString(row.measured));
                QCOMPARE(dialog.CellText(2, item + 1).trimmed(),
                         QString::fromStdString(row.reference));
            }
            // The verdict label reads OK or NG after the stored pass flag.
            QCOMPARE(dialog.lbVerdict->text(), record.pass ? QStringLiteral("OK") : "NG");
            for (const std::string& detail : {record.serial, record.operatorName, record.station})
                QVERIFY(dialog.lbDetails->text().contains(QString::fromStdString(detail)));
            QVERIFY(dialog.lbDetails->text().contains(QStringLiteral("2024-05-01")));
            // Result 5 lists its stored limits as text; a result without limits shows a dash.
            if (index == 5) {
                QVERIFY(dialog.lbLimits->text().contains(QStringLiteral("数据线类型: 普通数据线")));
                QVERIFY(dialog.lbLimits->text().contains(QStringLiteral("出错尝试次数: 10")));
            } else {
                QCOMPARE(dialog.lbLimits->text(), QStringLiteral("—"));
            }
            // 导出证书…: the certificate of this very result, its hash the stored record's.
            const QString certificate = env_->path() + QStringLiteral("/cert-%1.pdf").arg(index);
            QString suggestion;
            // askSavePath stands in for the save dialog: it records the suggested file name and
            // answers with a path in the environment.
            dialog.askSavePath = [&](const QString&, const QString& suggested, const QString&) {
                suggestion = suggested;
                return certificate;
            };
            QSignalSpy written(&dialog, &records::RecordDialog::certificateWritten);
            dialog.btnCertificate->click();
            QCOMPARE(written.size(), 1);
            // certificateWritten's second argument is empty when writing succeeded.
            QCOMPARE(written.front().at(1).toString(), QString());
            QVERIFY(QFile(certificate).size() > 1000);
            QVERIFY(suggestion.endsWith(QStringLiteral(".pdf")));
            dialog.close();
        }
        // No notice appeared for either result.
        QVERIFY(notices_->notices.isEmpty());
    }

    void csvExportIsTheToolsExport() {
        auto window = OpenWindow();
        QVERIFY(window);
        // NG results of station line-1, matching the tool's --verdict ng --station line-1 below.
        window->cbVerdict->setCurrentIndex(2);
        window->cbStation->setEditText(QStringLiteral("line-1"));
        window->Refresh();
        QVERIFY(Refreshed(*window));
        const QString ours = env_->path() + "/window.csv";
        window->askSavePath = [&](const QString&, const QString&, const QString&) { return ours; };
        // The export ends on the query object, which emits exported when done, whether it
        // succeeded or not.
        QSignalSpy exported(window->Query(), &records::RecordsQuery::exported);
        window->btnExportCsv->click();
        QVERIFY(exported.wait(10000));
        const QString theirs = env_->path() + "/tool.csv";
        QCOMPARE(RunTool({"history", "export", "--csv", "--db", storePath_, "--verdict", "ng",
                          "--station", "line-1", "-o", theirs})
                     .exitCode,
                 0);
        QFile a(ours), b(theirs);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray bytes = a.readAll();
        QCOMPARE(bytes, b.readAll());
        // Every line ends in CRLF, the header included, so the CRLF count minus one is the number
        // of results written.
        QCOMPARE(bytes.count("\r\n") - 1, window->Counters()->tested);
        // Both go through the same line writer, so the lines are checked against the fixture
        // too: exactly its NG results of line-1, each with its own uuid, station, serial and
        // verdict.
        std::map<std::string, const history::HistoryRecord*> expected;
        for (const history::HistoryRecord& r : stored_)
            if (!r.pass && r.station == "line-1") expected[r.uuid] = &r;
        QStringList lines = QString::fromUtf8(bytes).split("\r\n", Qt::SkipEmptyParts);
        lines.removeFirst();  // the header
        QCOMPARE(lines.size(), static_cast<int>(expected.size()));
        QStringList serials;
        for (const QString& line : lines) {
            // Plain splitting on commas. The columns read are 0 (uuid), 4 (station), 6 (serial)
            // and 13 (verdict); a missing field gives an empty string.
            const QStringList fields = line.split(',');
            const auto r = expected.find(fields.value(0).toStdString());
            QVERIFY2(r != expected.end(), qPrintable(line));
            QCOMPARE(fields.value(4), QStringLiteral("line-1"));
            QCOMPARE(fields.value(6).toStdString(), r->second->serial);
            QCOMPARE(fields.value(13), QStringLiteral("NG"));
            serials << fields.value(6);
            // Erasing each matched uuid makes a repeated line fail the lookup the second time.
            expected.erase(r);
        }
        QVERIFY(serials.contains(QStringLiteral("SN-48")));  // result 448, the newest of them

        // A file that cannot be written is told in a box; nothing is left behind.
        const QString blocked = env_->path() + "/missing/folder/out.csv";
        window->askSavePath = [&](const QString&, const QString&, const QString&) {
            return blocked;
        };
        window->btnExportCsv->click();
        QVERIFY(exported.wait(10000));
        QCOMPARE(notices_->notices.size(), 1);
        // The notice names the path that could not be written.
        QVERIFY(notices_->notices.first().contains(blocked));
        QVERIFY(!QFile::exists(blocked));
        // The button is enabled again once the failed export is over.
        QVERIFY(window->btnExportCsv->isEnabled());
    }

    void chartsFollowTheFilterWhenLookedAt() {
        auto window = OpenWindow();
        QVERIFY(window);
        QSignalSpy shown(window.get(), &RecordsWindow::chartsShown);
        // The charts are computed when their tab is shown, and chartsShown announces it.
        window->tabs->setCurrentWidget(window->chartsPane);
        QVERIFY(shown.wait(10000));
        QCOMPARE(window->charts->Data().stats.total, *window->Counters());
        // With the charts tab still current, a filter change refreshes them as well.
        window->cbVerdict->setCurrentIndex(2);  // NG
        QVERIFY(shown.wait(10000));
        const history::ChartData& data = window->charts->Data();
        QCOMPARE(data.stats.total, *window->Counters());
        // Under an NG-only filter, no result is OK.
        QCOMPARE(data.stats.total.ok, 0);
        // The causes of the fixture's failures: Vcc (item 0) and D+ (item 2).
        std::set<int> causes;
        for (const history::ParetoEntry& entry : data.pareto) causes.insert(entry.item);
        QCOMPARE(causes, (std::set<int>{0, 2}));
    }

    void pdfReportOfTheFilterIsReadBackAsPages() {
        const QString pdftotext = QStandardPaths::findExecutable("pdftotext");
        RX350_REQUIRE_OR_SKIP(!pdftotext.isEmpty(),
                              "poppler-utils is not installed (scripts/install-deps.sh)");
        auto window = OpenWindow();
        QVERIFY(window);
        // NG results of lot L2 only.
        window->cbVerdict->setCurrentIndex(2);
        window->edLot->setText(QStringLiteral("L2"));
        window->Refresh();
        QVERIFY(Refreshed(*window));
        const QString path = env_->path() + "/report.pdf";
        window->askSavePath = [&](const QString&, const QString&, const QString&) { return path; };
        QSignalSpy written(window.get(), &RecordsWindow::reportWritten);
        window->btnExportPdf->click();
        QVERIFY(written.wait(20000));
        // reportWritten's second argument is empty when there was no error.
        QCOMPARE(written.first().at(1).toString(), QString());
        QProcess text;
        text.start(pdftotext, {"-layout", path, "-"});
        QVERIFY(text.waitForFinished(20000));
        const QString pages = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY(pages.contains(QStringLiteral("L2")));
        // The newest NG result of lot L2 (result 448) is listed; an OK one of the same lot
        // (result 347) and an NG one of another lot (result 147) are not.
        QCOMPARE(stored_[448].serial, std::string("SN-48"));
        QVERIFY(!stored_[448].pass && stored_[448].lot == "L2");
        QVERIFY(stored_[347].pass && stored_[347].lot == "L2" && stored_[347].serial == "SN-147");
        QVERIFY(!stored_[147].pass && stored_[147].lot == "L0" && stored_[147].serial == "SN-147");
        QVERIFY2(pages.contains(QStringLiteral("SN-48")), qPrintable(pages));
        QVERIFY2(!pages.contains(QStringLiteral("SN-147")), qPrintable(pages));
    }

    // Under an NG filter the counters give the NG causes, not yields of 0 %; a filter that keeps
    // nothing leaves nothing to export.
    void ngFilterCountsCausesAndAnEmptySetExportsNothing() {
        auto window = OpenWindow();
        QVERIFY(window);
        QVERIFY(window->btnExportCsv->isEnabled() && window->btnExportPdf->isEnabled());
        window->cbVerdict->setCurrentIndex(2);
        QVERIFY(Refreshed(*window));
        const QString counters = window->lbCounters->text();
        QVERIFY2(!counters.contains(QLatin1Char('%')), qPrintable(counters));
        QVERIFY2(counters.contains(QStringLiteral("Vcc ")), qPrintable(counters));
        window->edLot->setText(QStringLiteral("no such lot"));
        window->Refresh();
        QVERIFY(Refreshed(*window));
        // With nothing counted, both exports are disabled, and the charts show their sentence
        // instead.
        QVERIFY(!window->btnExportCsv->isEnabled() && !window->btnExportPdf->isEnabled());
        window->tabs->setCurrentWidget(window->chartsPane);
        QTRY_VERIFY(window->charts->lbEmpty->isVisible());
    }

    // Every filter has its label, no heading is cut, the verdicts read at 4.5:1 on both row
    // grounds of every skin, and the window opens centred on the one that opened it.
    void windowReadsWellInEverySkin() {
        // Sets the interface language for the labels and headings measured here. Skin 0 and
        // language 0 are restored at the end, so later slots start as before.
        shell::ApplyUiLanguage(2);
        QWidget owner;
        owner.setGeometry(300, 200, 1000, 700);
        owner.show();
        // The owner is the parent, so the window must centre on it; 2 pixels allow for rounding.
        auto window = std::make_unique<RecordsWindow>(storePath_, &owner);
        QSignalSpy refreshed(window.get(), &RecordsWindow::refreshed);
        window->show();
        QVERIFY(refreshed.wait(10000));
        QVERIFY(qAbs(window->frameGeometry().center().x() - owner.frameGeometry().center().x()) <=
                2);
        QVERIFY(qAbs(window->frameGeometry().center().y() - owner.frameGeometry().center().y()) <=
                2);
        for (QLabel* label :
             {window->lbVerdict, window->lbSerial, window->lbStation, window->lbLot}) {
            QVERIFY(!label->text().isEmpty());
            // A buddy lets the label's mnemonic move focus to its filter.
            QVERIFY(label->buddy());
        }
        const QFontMetrics header(window->tvRecords->horizontalHeader()->font());
        // Each column must fit its heading's text plus 12 pixels.
        for (int c = 0; c < RecordsModel::kColumns; ++c)
            QVERIFY2(
                window->tvRecords->columnWidth(c) >=
                    header.horizontalAdvance(window->Model()
                                                 ->headerData(c, Qt::Horizontal, Qt::DisplayRole)
                                                 .toString()) +
                        12,
                qPrintable(QString::number(c)));
        RecordsModel& model = *window->Model();
        FetchAll(model);
        int ok = -1, ng = -1;
        // The loop stops once both are found, so ok and ng each hold some row of that verdict.
        for (int row = 0; row < model.rowCount() && (ok < 0 || ng < 0); ++row)
            (model.Row(row)->pass ? ok : ng) = row;
        QVERIFY(ok >= 0 && ng >= 0);
        for (int skin = 0; skin < platform::SkinList::kCount; ++skin) {
            platform::SkinList::Apply(skin);
            const QPalette palette = QApplication::palette();
            for (const int row : {ok, ng}) {
                const QColor text =
                    model.data(model.index(row, RecordsModel::Verdict), Qt::ForegroundRole)
                        .value<QColor>();
                for (const QPalette::ColorRole ground : {QPalette::Base, QPalette::AlternateBase})
                    QVERIFY2(core::ContrastRatio(text.rgb() & 0xFFFFFF,
                                                 palette.color(ground).rgb() & 0xFFFFFF) >= 4.5,
                             qPrintable(QStringLiteral("skin %1").arg(skin)));
            }
        }
        platform::SkinList::Apply(0);
        shell::ApplyUiLanguage(0);
    }

    void storeThatCannotBeReadIsToldAndNothingIsShown() {
        // 8192 bytes of 'x' stand in place of a database, which is not a file SQLite can read.
        storePath_ = env_->path() + "/damaged.sqlite";
        QFile damaged(storePath_);
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(8192, 'x'));
        damaged.close();
        auto window = OpenWindow();
        // The window still opens and refreshes, with nothing to show.
        QVERIFY(window);
        QCOMPARE(window->Model()->rowCount(), 0);
        QVERIFY(!window->Model()->canFetchMore({}));
        QVERIFY(!window->Counters());
        QVERIFY(window->lbState->text().contains(storePath_));
        const QString out = env_->path() + "/out.csv";
        window->askSavePath = [&](const QString&, const QString&, const QString&) { return out; };
        // Nothing counted, nothing to export: the buttons are off. Asked all the same, the
        // export says why it wrote nothing.
        QVERIFY(!window->btnExportCsv->isEnabled());
        QVERIFY(!window->btnExportPdf->isEnabled());
        QSignalSpy exported(window->Query(), &records::RecordsQuery::exported);
        // ExportCsv is called directly because the buttons are off. It still emits exported and
        // leaves one notice that names the store.
        window->ExportCsv();
        QVERIFY(exported.wait(10000));
        QCOMPARE(notices_->notices.size(), 1);
        QVERIFY(notices_->notices.first().contains(storePath_));
        QVERIFY(!QFile::exists(out));
    }

    void menuOpensOneWindowAndTheProductionPageCountsToday() {
        // A main window with no instrument link; on a day with no results, the production page
        // reads OK 0 NG 0.
        auto main = testing::MakeMainWindow(testing::WithLink::No);
        auto* menuRecords = main->findChild<QAction*>("menuRecords");
        QVERIFY(menuRecords);
        auto* today = main->findChild<QLabel*>("lbTodayCounters");
        QVERIFY(today);
        QTRY_VERIFY(today->text().contains(QStringLiteral("\nOK 0  NG 0\n")));
        const QRect serialPlace = main->findChild<QLineEdit*>("edSerial")->geometry();
        // The counters label sits below the serial edit.
        QVERIFY(today->geometry().top() >= serialPlace.bottom());

        // Two results of this station today: one passing, one failing on Vcc.
        for (uint16_t failed : {uint16_t{0}, uint16_t{1}}) {
            testing::SampleResult s;
            s.failed = failed;
            // Each sample result is sent as the raw test-result message that an instrument would
            // send.
            const history::RawRecord raw = testing::MakeSampleRecord(s).record;
            main->DispatchInstrumentMessage(link::MSG_TEST_RESULT, raw.data(),
                                            static_cast<uint32_t>(raw.size()));
        }
        QTRY_VERIFY_WITH_TIMEOUT(today->text().contains(QStringLiteral("\nOK 1  NG 1\n")), 10000);
        // One OK out of two tested: 50.00%.
        QVERIFY(today->text().contains(QStringLiteral("50.00%")));

        menuRecords->trigger();
        // A second trigger must bring back the same window rather than open another.
        menuRecords->trigger();
        const QList<RecordsWindow*> windows = main->findChildren<RecordsWindow*>();
        QCOMPARE(windows.size(), 1);
        QVERIFY(windows.first()->isVisible());
        QSignalSpy refreshed(windows.first(), &RecordsWindow::refreshed);
        // The first refresh may end before the spy exists, so counters that are already present
        // also count.
        QVERIFY(refreshed.wait(10000) || windows.first()->Counters());
        // Only today's two results are in this store.
        QTRY_COMPARE(windows.first()->Model()->rowCount(), 2);

        // Another language reaches the open window and the counters at once.
        main->menuSimpleChineseClick(kEnglish);
        QCOMPARE(windows.first()->windowTitle(), QStringLiteral("Test Records"));
        QVERIFY(windows.first()->lbCounters->text().startsWith(QStringLiteral("Tested 2")));
        QVERIFY(today->text().startsWith(QStringLiteral("Today")));
        // Back to Chinese for the slots that follow.
        main->menuSimpleChineseClick(kSimplifiedChinese);
    }
};

QTEST_MAIN(RecordsWindowTest)
#include "records_window_test.moc"
