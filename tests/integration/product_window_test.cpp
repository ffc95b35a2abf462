// The product box on the production page against rx350-sim: a product chosen by a scanned part
// number is written to the instrument and read back before a test may run, the results carry
// it, a new instrument is verified again, a write of the settings dialog takes the product out
// of force unless it is saved as a new revision, and every write leaves an audit line: kept
// while the store refuses it, and written even when the window closes during the write.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>

#include "core/protocol/protocol.h"
#include "store/history_config.h"
#include "store/history_service.h"
#include "store/products.h"
#include "store/sqlite_store.h"
#include "support/history_samples.h"
#include "support/main_window_fixture.h"
#include "support/sample_settings.h"
#include "support/settings_dialog_driver.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "ui/pages/data_window.h"
#include "ui/pages/production_view.h"
#include "ui/pages/settings_dialog.h"
#include "ui/station/station_history.h"
#include "ui/station/station_products.h"

using namespace rx350;
using history::AuditEntry;
using history::Product;
using history::StationProducts;
using settings::TfmSettings;
using testing::DialogDriver;
using testing::SimProcess;
using testing::StoredResults;

namespace {

constexpr int kWaitMs = 10000;
const QString kBlocked = QStringLiteral("仪器设置与产品不符");

history::RawSettings SampleBytes() {
    return testing::SampleSettingsRecord().ToBytes();
}

// Stores a product the way rx350-tool product add does, in the station's store.
void AddProduct(const std::string& part, const history::RawSettings& settings) {
    auto store = history::SqliteStore::Open(history::DefaultStorePath());
    QVERIFY(store);
    Product product;
    product.part = part;
    product.name = "Sample cable";
    product.settings = settings;
    AuditEntry who;
    who.station = "line-1";
    who.operatorName = "engineer";
    QVERIFY(history::ProductCatalog(**store).AddRevision(product, who));
}

std::vector<AuditEntry> AuditLines(const std::string& action) {
    auto store = history::SqliteStore::Open(history::DefaultStorePath());
    if (!store) return {};
    history::AuditFilter filter;
    filter.action = action;
    auto lines = history::ProductCatalog(**store).AuditLines(filter, 0);
    if (!lines) return {};
    std::reverse(lines->begin(), lines->end());  // oldest first
    return *lines;
}

// Makes the station's store refuse audit lines, the way a full disk would, or take them again.
void RefuseAuditLines(bool refuse) {
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "refuse-audit");
        raw.setDatabaseName(history::DefaultStorePath());
        QVERIFY(raw.open());
        QSqlQuery query(raw);
        QVERIFY2(query.exec(refuse ? "CREATE TRIGGER refuse_audit BEFORE INSERT ON audit "
                                     "BEGIN SELECT RAISE(ABORT, 'audit refused by the test'); END"
                                   : "DROP TRIGGER refuse_audit"),
                 qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase("refuse-audit");
}

// The times of the apply lines in the order the store took them.
QList<qint64> ApplyTimesAsWritten() {
    QList<qint64> times;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "audit-order");
        raw.setDatabaseName(history::DefaultStorePath());
        if (!raw.open()) return times;
        QSqlQuery query("SELECT recorded_at FROM audit WHERE action = 'apply' ORDER BY id", raw);
        while (query.next()) times.append(query.value(0).toLongLong());
    }
    QSqlDatabase::removeDatabase("audit-order");
    return times;
}

history::HistoryRecord StoredOf(const std::string& serial) {
    for (const history::HistoryRecord& r : StoredResults())
        if (r.serial == serial) return r;
    return {};
}

}  // namespace

class ProductWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;
    std::unique_ptr<testing::RecordingNotices> notices_;
    std::unique_ptr<TfmMain> window_;

    StationProducts& Products() { return window_->History()->Products(); }
    QLineEdit* Entry() { return window_->History()->edSerial; }
    void Open() {
        window_ = testing::MakeMainWindow(testing::WithLink::Yes);
        results::fmData = new results::TfmData(window_.get());
        // The list of products is read once the window is up.
        QTRY_VERIFY_WITH_TIMEOUT(Products().cbProduct->count() >= 2, kWaitMs);
    }
    void Scan(const QString& text) {
        Entry()->setFocus();
        QTest::keyClicks(Entry(), text);
        QTest::keyClick(Entry(), Qt::Key_Return);
    }
    void ExpectVerified(const QString& ref) {
        QTRY_COMPARE_WITH_TIMEOUT(Products().Current(), StationProducts::State::Verified, kWaitMs);
        QCOMPARE(Products().lbProductState->text(), QStringLiteral("产品: %1 已验证").arg(ref));
    }
    void ExpectBlocked() {
        QCOMPARE(Products().lbProductState->text(), kBlocked);
        notices_->notices.clear();
        window_->btnTestClick();
        QCOMPARE(notices_->notices, QStringList{kBlocked});
    }
    // The instrument in hand holds the product's limits.
    bool InstrumentHolds(const history::RawSettings& limits) {
        const auto read = testing::OnLink(
            *window_, [](link::InstrumentLink& l) { return link::ReadSettings(l); });
        return read && history::SameLimits(read->ToBytes(), limits);
    }
    void RunTest(const QString& serial) {
        const size_t before = StoredResults().size();
        Entry()->setText(serial);
        window_->btnTestClick();
        QTRY_COMPARE_WITH_TIMEOUT(window_->CurrentResult.HasResult(), uint8_t(1), kWaitMs);
        QVERIFY(window_->History()->Service().WaitUntilWritten(20000));
        QCOMPARE(StoredResults().size(), before + 1);
    }

private slots:
    void init() {
        env_ = std::make_unique<testing::TestEnvironment>();
        notices_ = std::make_unique<testing::RecordingNotices>();
    }
    void cleanup() {
        window_.reset();
        results::fmData = nullptr;
        notices_.reset();
        env_.reset();
    }

    void aScannedPartNumberChoosesTheProductAndResultsCarryIt() {
        AddProduct("ABC-1", SampleBytes());
        SimProcess sim;
        QVERIFY(sim.Start());
        Open();
        QCOMPARE(Products().cbProduct->itemText(0), QStringLiteral("(无产品)"));
        QCOMPARE(Products().cbProduct->itemText(1), QStringLiteral("ABC-1@1 Sample cable"));
        // Enter starts a test for a serial: never for a part number.
        window_->History()->menuEnterStartsTest->setChecked(true);
        Scan(QStringLiteral("P:ABC-1"));
        QVERIFY(Entry()->text().isEmpty());
        ExpectVerified(QStringLiteral("ABC-1@1"));
        QCOMPARE(Products().cbProduct->currentIndex(), 1);
        QVERIFY(InstrumentHolds(SampleBytes()));
        // A test started by that Enter would have held the instrument until its result, before
        // the product was written.
        QCOMPARE(window_->CurrentResult.HasResult(), uint8_t(0));
        QVERIFY(notices_->notices.isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(AuditLines("apply").size(), size_t{1}, kWaitMs);
        const AuditEntry apply = AuditLines("apply").front();
        QCOMPARE(apply.part, std::string("ABC-1"));
        QCOMPARE(apply.revision, std::optional<int32_t>(1));
        QCOMPARE(apply.outcome, std::string("verified"));
        QVERIFY(apply.instrumentSerial.has_value() && *apply.instrumentSerial != 0);
        QVERIFY(apply.before.has_value() && !history::SameLimits(*apply.before, SampleBytes()));
        QVERIFY(apply.after.has_value() && history::SameLimits(*apply.after, SampleBytes()));

        // The next scan is a serial, and its test is recorded with the product.
        Scan(QStringLiteral("SN-0042"));
        QTRY_COMPARE_WITH_TIMEOUT(window_->CurrentResult.HasResult(), uint8_t(1), kWaitMs);
        QVERIFY(window_->History()->Service().WaitUntilWritten(20000));
        const auto stored = StoredResults();
        QCOMPARE(stored.size(), size_t{1});
        QCOMPARE(stored.front().serial, std::string("SN-0042"));
        QCOMPARE(stored.front().productPart, std::string("ABC-1"));
        QCOMPARE(stored.front().productRevision, std::optional<int32_t>(1));

        // An unknown part number, or one that is no part number, is said and changes nothing;
        // a serial typed before the code stays the serial, and Enter still starts nothing.
        QSignalSpy scanned(&Products(), &StationProducts::scanned);
        for (const QString& code : {QStringLiteral("NOPE-9"), QStringLiteral("ABC-1@x")}) {
            Entry()->setText(QStringLiteral("SN-7"));
            Scan(QStringLiteral("P:") + code);
            QTRY_VERIFY_WITH_TIMEOUT(!scanned.isEmpty(), kWaitMs);
            QCOMPARE(scanned.takeFirst().at(0).toBool(), false);
            QCOMPARE(Entry()->text(), QStringLiteral("SN-7"));
            QCOMPARE(Products().lbProductState->text(),
                     QStringLiteral("产品: ABC-1@1 已验证\n未知产品: %1").arg(code));
            QCOMPARE(Products().Current(), StationProducts::State::Verified);
        }
        // A test started by one of those Enters would have held the session until its result.
        QVERIFY(testing::SessionIdle(*window_));
        QVERIFY(window_->History()->Service().WaitUntilWritten(20000));
        QCOMPARE(StoredResults().size(), size_t{1});
        window_->History()->menuEnterStartsTest->setChecked(false);

        // (无产品): tests run and are recorded without a product, as before.
        Products().Choose(std::nullopt);
        QCOMPARE(Products().lbProductState->text(), QString());
        RunTest(QStringLiteral("SN-8"));
        QCOMPARE(StoredOf("SN-8").productPart, std::string());
        QCOMPARE(StoredOf("SN-8").productRevision, std::nullopt);
    }

    void aNewInstrumentIsVerifiedAgainBeforeItTests() {
        AddProduct("ABC-1", SampleBytes());
        auto sim = std::make_unique<SimProcess>();
        QVERIFY(sim->Start());
        Open();
        Scan(QStringLiteral("P:ABC-1@1"));
        ExpectVerified(QStringLiteral("ABC-1@1"));

        // The instrument leaves: the product goes out of force with it.
        sim.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->HasReaderThread(), kWaitMs);
        QCOMPARE(Products().Current(), StationProducts::State::Unverified);
        QCOMPARE(Products().lbProductState->text(), kBlocked);

        // One that does not keep what is written never verifies: testing stays refused.
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->Start({"--scenario", "settings-unkept"}));
        QTRY_COMPARE_WITH_TIMEOUT(Products().Current(), StationProducts::State::Mismatch, kWaitMs);
        QVERIFY(testing::SessionIdle(*window_));
        ExpectBlocked();
        QTRY_COMPARE_WITH_TIMEOUT(AuditLines("apply").size(), size_t{2}, kWaitMs);
        QCOMPARE(AuditLines("apply").back().outcome, std::string("mismatch"));

        // Another that keeps it is verified, and tests with the product.
        sim.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->HasReaderThread(), kWaitMs);
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->Start());
        ExpectVerified(QStringLiteral("ABC-1@1"));
        QVERIFY(InstrumentHolds(SampleBytes()));
        QTRY_COMPARE_WITH_TIMEOUT(AuditLines("apply").size(), size_t{3}, kWaitMs);
        QCOMPARE(AuditLines("apply").back().outcome, std::string("verified"));
        RunTest(QStringLiteral("SN-1"));
        QCOMPARE(StoredOf("SN-1").productPart, std::string("ABC-1"));
    }

    void aResultKeepsTheProductItsTestStartedWith() {
        AddProduct("ABC-1", SampleBytes());
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "endless"}));
        Open();
        Scan(QStringLiteral("P:ABC-1"));
        ExpectVerified(QStringLiteral("ABC-1@1"));
        Entry()->setText(QStringLiteral("SN-5"));
        window_->btnTestClick();
        QTRY_VERIFY_WITH_TIMEOUT(window_->ProductionPage()->Testing(), kWaitMs);
        // Another choice reaches the instrument only after the running test.
        Products().Choose(std::nullopt);
        const history::RawRecord record = testing::MakeSampleRecord({}).record;
        sim.Send(
            QStringLiteral("message %1 %2")
                .arg(link::MSG_TEST_RESULT)
                .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(record.data()),
                                                    static_cast<qsizetype>(record.size()))
                                             .toHex())));
        QTRY_COMPARE_WITH_TIMEOUT(window_->CurrentResult.HasResult(), uint8_t(1), kWaitMs);
        QVERIFY(window_->History()->Service().WaitUntilWritten(20000));
        QCOMPARE(StoredOf("SN-5").productPart, std::string("ABC-1"));
    }

    // An audit line the store refuses is not dropped: the page says so until the store takes
    // it, ahead of the next line. Testing goes on meanwhile.
    void anAuditLineTheStoreRefusesIsKeptAndSaidUntilWritten() {
        AddProduct("ABC-1", SampleBytes());
        RefuseAuditLines(true);
        SimProcess sim;
        QVERIFY(sim.Start());
        Open();
        QSignalSpy audited(&Products(), &StationProducts::audited);
        Scan(QStringLiteral("P:ABC-1"));
        QTRY_COMPARE_WITH_TIMEOUT(audited.size(), 1, kWaitMs);
        QCOMPARE(audited.at(0).at(0).toBool(), false);
        QCOMPARE(Products().Current(), StationProducts::State::Verified);
        QCOMPARE(Products().UnsavedAuditLines(), 1);
        QCOMPARE(Products().lbProductState->text(),
                 QStringLiteral("产品: ABC-1@1 已验证\n审计记录未保存"));
        QVERIFY2(Products().lbProductState->toolTip().contains("audit refused by the test"),
                 qPrintable(Products().lbProductState->toolTip()));
        QVERIFY(AuditLines("apply").empty());
        RunTest(QStringLiteral("SN-1"));

        // The store takes lines again: the kept one goes first.
        RefuseAuditLines(false);
        Scan(QStringLiteral("P:ABC-1"));
        QTRY_COMPARE_WITH_TIMEOUT(audited.size(), 2, kWaitMs);
        QCOMPARE(audited.at(1).at(0).toBool(), true);
        QCOMPARE(Products().UnsavedAuditLines(), 0);
        ExpectVerified(QStringLiteral("ABC-1@1"));
        for (const AuditEntry& line : AuditLines("apply"))
            QCOMPARE(line.outcome, std::string("verified"));
        const QList<qint64> times = ApplyTimesAsWritten();
        QCOMPARE(times.size(), 2);
        QVERIFY2(times[0] < times[1], "the kept line was not written first");
    }

    // The window closes after the limits went to the instrument and before they came back: the
    // instrument may hold them, so the write is audited all the same.
    void aWindowClosedDuringAProductWriteStillAuditsIt() {
        AddProduct("ABC-1", SampleBytes());
        SimProcess sim;
        // Every settings answer comes 4 s late, within the 5 s an exchange waits.
        QVERIFY(sim.Start({"--scenario", "settings-late", "--param", "delay=4000"}));
        Open();
        Scan(QStringLiteral("P:ABC-1"));
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += sim.process().readAllStandardError()).contains("settings written"), 20000);
        window_->close();
        window_.reset();
        const std::vector<AuditEntry> lines = AuditLines("apply");
        QCOMPARE(lines.size(), size_t{1});
        QCOMPARE(lines[0].outcome, std::string("unconfirmed"));
        QVERIFY(lines[0].before && !lines[0].after);
        QCOMPARE(lines[0].part, std::string("ABC-1"));
    }

    void aDialogWriteTakesTheProductOutOfForceUnlessSavedAsARevision() {
        AddProduct("ABC-1", SampleBytes());
        SimProcess sim;
        QVERIFY(sim.Start());
        Open();
        Scan(QStringLiteral("P:ABC-1"));
        ExpectVerified(QStringLiteral("ABC-1@1"));

        // Another limit written by the dialog: the product is no longer what the instrument
        // holds.
        {
            DialogDriver edit([](TfmSettings& d) {
                d.edGeneralTryCount->setText("7");
                QTest::mouseClick(d.spSkinButton1, Qt::LeftButton);
            });
            QTest::mouseClick(window_->btnEdit, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(edit.opened(), kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(Products().Current(), StationProducts::State::Changed,
                                      kWaitMs);
        }
        ExpectBlocked();
        QTRY_COMPARE_WITH_TIMEOUT(AuditLines("settings-write").size(), size_t{1}, kWaitMs);
        {
            const AuditEntry write = AuditLines("settings-write").front();
            QCOMPARE(write.part, std::string("ABC-1"));
            QCOMPARE(write.outcome, std::string("written"));
            QVERIFY(write.before && history::SameLimits(*write.before, SampleBytes()));
            QVERIFY(write.after && !history::SameLimits(*write.after, SampleBytes()));
        }

        // Saved as the product's next revision, the new limits are chosen and verified.
        {
            QString offered;
            DialogDriver save([&offered](TfmSettings& d) {
                d.edGeneralTryCount->setText("8");
                d.askProduct = [&offered](const settings::ProductRequest& start) {
                    offered = start.part;
                    return std::optional<settings::ProductRequest>(
                        {start.part, QStringLiteral("Sample cable, 8 tries"), QStringLiteral("")});
                };
                QTest::mouseClick(d.btnSaveAsProduct, Qt::LeftButton);
            });
            QTest::mouseClick(window_->btnEdit, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(save.opened(), kWaitMs);
            ExpectVerified(QStringLiteral("ABC-1@2"));
            QCOMPARE(offered, QStringLiteral("ABC-1"));
        }
        QCOMPARE(Products().Chosen()->name, std::string("Sample cable, 8 tries"));
        QTRY_COMPARE_WITH_TIMEOUT(AuditLines("settings-write").size(), size_t{2}, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(AuditLines("apply").size(), size_t{2}, kWaitMs);
        QCOMPARE(AuditLines("apply").back().revision, std::optional<int32_t>(2));
        QCOMPARE(AuditLines("apply").back().outcome, std::string("verified"));
        QCOMPARE(Products().cbProduct->currentText(),
                 QStringLiteral("ABC-1@2 Sample cable, 8 tries"));
        RunTest(QStringLiteral("SN-2"));
        QCOMPARE(StoredOf("SN-2").productRevision, std::optional<int32_t>(2));
    }
};

QTEST_MAIN(ProductWindowTest)
#include "product_window_test.moc"
