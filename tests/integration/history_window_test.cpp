// The window's history: the "条码" entry and its options, the operator and lot, each finished
// test recorded with them and the limits in force, the status bar's line and the notices when
// the store fails; and the program killed right after a verdict keeps that result.
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>

#include "core/protocol/protocol.h"
#include "store/history_config.h"
#include "store/history_service.h"
#include "store/sqlite_store.h"
#include "support/history_samples.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "ui/pages/data_window.h"
#include "ui/preferences/options.h"
#include "ui/station/station_history.h"

using namespace rx350;
using testing::SimProcess;
using testing::StoredResults;

namespace {

constexpr char kKillAfterVerdict[] = "--kill-after-verdict";

std::vector<uint8_t> SampleBytes(uint16_t failed = 0) {
    testing::SampleResult s;
    s.failed = failed;
    const history::RawRecord raw = testing::MakeSampleRecord(s).record;
    return {raw.begin(), raw.end()};
}

}  // namespace

class HistoryWindowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;
    std::unique_ptr<TfmMain> window_;

    history::StationHistory& History() { return *window_->History(); }
    void Open(testing::WithLink link = testing::WithLink::No) {
        window_ = testing::MakeMainWindow(link);
        results::fmData = new results::TfmData(window_.get());
    }
    void SendResult(uint16_t failed = 0) {
        const std::vector<uint8_t> bytes = SampleBytes(failed);
        window_->DispatchInstrumentMessage(link::MSG_TEST_RESULT, bytes.data(),
                                           static_cast<uint32_t>(bytes.size()));
    }
    bool Written() { return History().Service().WaitUntilWritten(20000); }

private slots:
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() {
        window_.reset();
        results::fmData = nullptr;
        env_.reset();
        unsetenv("RX350_HISTORY_SERVER");
    }

    void aScannedSerialStartsTheTestAndIsRecordedWithTheLimits() {
        SimProcess sim;
        QVERIFY(sim.Start());
        Open(testing::WithLink::Yes);
        QVERIFY(window_->HasReaderThread());
        testing::RecordingNotices notices;
        // The identity check of the connection reads the limits in force.
        window_->Timer1Timer();
        QVERIFY(testing::SessionIdle(*window_));
        notices.notices.clear();  // a test program carries no firmware to compare with
        History().menuEnterStartsTest->setChecked(true);
        QCOMPARE(shell::Options::ReadValue("History/EnterStartsTest"), QStringLiteral("1"));

        // A scanner types the serial and sends Enter.
        History().edSerial->setFocus();
        QTest::keyClicks(History().edSerial, QStringLiteral(" SN-0042"));
        QTest::keyClick(History().edSerial, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(window_->CurrentResult.HasResult(), uint8_t(1), 5000);
        QVERIFY(History().edSerial->text().isEmpty());
        QVERIFY(Written());
        const auto stored = StoredResults();
        QCOMPARE(stored.size(), size_t{1});
        const history::HistoryRecord& r = stored.front();
        QCOMPARE(r.serial, std::string("SN-0042"));
        QCOMPARE(r.source, history::Source::Window);
        QCOMPARE(r.productId, link::kInstrumentProductId);
        QVERIFY(r.limits.has_value());
        QCOMPARE(r.rows[0].measured, std::string("0.23Ω"));
        QVERIFY(notices.notices.isEmpty());

        // Without the option, Enter only takes the serial.
        History().menuEnterStartsTest->setChecked(false);
        QTest::keyClicks(History().edSerial, QStringLiteral("SN-0043"));
        QTest::keyClick(History().edSerial, Qt::Key_Return);
        QTest::qWait(300);
        // The new serial is another cable: the verdict of SN-0042 went with its serial.
        QCOMPARE(window_->lbResult->text(), QStringLiteral("等待测试"));
        QCOMPARE(History().edSerial->text(), QStringLiteral("SN-0043"));
    }

    void aRequiredSerialHoldsTheTestButton() {
        SimProcess sim;
        QVERIFY(sim.Start());
        Open(testing::WithLink::Yes);
        testing::RecordingNotices notices;
        History().menuSerialRequired->setChecked(true);
        QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        QCOMPARE(notices.notices, QStringList{QStringLiteral("请先输入条码!")});
        QTest::qWait(300);
        QCOMPARE(window_->lbResult->text(), QStringLiteral("等待测试"));  // nothing was started
        History().edSerial->setText(QStringLiteral("SN-7"));
        QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window_->CurrentResult.HasResult(), uint8_t(1), 5000);
        QCOMPARE(notices.notices.size(), 1);
    }

    void theOperatorAndLotAreSetOnceAndRetestsAreNumbered() {
        Open();
        testing::RecordingNotices notices;
        History().askText = [](const QString& title, const QString&) -> std::optional<QString> {
            return title == QStringLiteral("操作员") ? QStringLiteral(" 李四 ")
                                                     : QStringLiteral("LOT-9");
        };
        History().menuOperator->trigger();
        History().menuLot->trigger();
        QCOMPARE(History().menuOperator->text(), QStringLiteral("操作员: 李四"));
        for (int i = 0; i < 3; ++i) {
            History().edSerial->setText(QStringLiteral("SN-R"));
            SendResult(i < 2 ? 1 : 0);
        }
        QVERIFY(Written());
        auto stored = StoredResults();
        QCOMPARE(stored.size(), size_t{3});
        // Attempts follow the time of the tests, then their UUIDs (three results may share a
        // millisecond here).
        std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) {
            return std::tie(a.timeUtcMs, a.uuid) < std::tie(b.timeUtcMs, b.uuid);
        });
        for (int i = 0; i < 3; ++i) QCOMPARE(stored[static_cast<size_t>(i)].attempt, i + 1);
        QCOMPARE(std::count_if(stored.begin(), stored.end(), [](const auto& r) { return r.pass; }),
                 1);
        QCOMPARE(stored[2].operatorName, std::string("李四"));
        QCOMPARE(stored[2].lot, std::string("LOT-9"));
        // The next start of the program keeps them.
        window_.reset();
        Open();
        QCOMPARE(History().menuOperator->text(), QStringLiteral("操作员: 李四"));
        QCOMPARE(History().menuLot->text(), QStringLiteral("批号: LOT-9"));
    }

    void anUnreachableServerShowsWhatWaits() {
        setenv("RX350_HISTORY_SERVER", "postgresql://127.0.0.1:9/plant?connect_timeout=1", 1);
        Open();
        testing::RecordingNotices notices;
        SendResult();
        SendResult();
        QTRY_COMPARE_WITH_TIMEOUT(History().spHistoryStatus->text(),
                                  QStringLiteral("2 条结果等待上传"), 10000);
        QVERIFY(History().spHistoryStatus->isVisibleTo(window_.get()));
        QVERIFY(notices.notices.isEmpty());
    }

    void aPasswordInTheServerAddressIsRefused() {
        setenv("RX350_HISTORY_SERVER", "postgresql://rx:secret@127.0.0.1/plant", 1);
        testing::RecordingNotices notices;
        Open();
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY2(notices.notices[0].contains(QStringLiteral("password")),
                 qPrintable(notices.notices[0]));
        QVERIFY(!History().Service().Forwarding());
    }

    void aFailingStoreIsToldOnceAndItsResultsAreKept() {
        // Something that is not a folder where the history's folder belongs.
        const QString data = env_->path() + "/data";
        QFile blocker(data);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Open();
        testing::RecordingNotices notices;
        SendResult();
        SendResult(1);
        QTRY_COMPARE_WITH_TIMEOUT(History().spHistoryStatus->text(),
                                  QStringLiteral("2 条结果未存入记录"), 10000);
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY(notices.notices[0].startsWith(QStringLiteral("测试记录无法写入")));
        QVERIFY(QFile::remove(data));
        // Offered to the store again every two seconds.
        QTRY_VERIFY_WITH_TIMEOUT(History().spHistoryStatus->isHidden(), 10000);
        QCOMPARE(notices.notices.size(), 2);
        QCOMPARE(StoredResults().size(), size_t{2});
    }

    void aWindowKilledRightAfterTheVerdictKeepsTheResult() {
        SimProcess sim;
        QVERIFY(sim.Start());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("RX350_TEST_OPTIONS_DIR", env_->path());
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {kKillAfterVerdict});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("ready"), 20000);
        sim.Send(QStringLiteral("record vbus=3"));
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // The next start of the window finds the result.
        history::HistoryService next(history::DefaultStorePath(), QString());
        QVERIFY(next.WaitUntilWritten(20000));
        const auto stored = StoredResults();
        QCOMPARE(stored.size(), size_t{1});
        QCOMPARE(stored[0].pass, false);
        QCOMPARE(stored[0].source, history::Source::Window);
    }
};

// The child of aWindowKilledRightAfterTheVerdictKeepsTheResult: a window with its instrument that
// kills itself the moment the verdict shows.
int KillAfterVerdict(int argc, char** argv) {
    QApplication application(argc, argv);
    shell::Options::SetDirectoryForTests(qEnvironmentVariable("RX350_TEST_OPTIONS_DIR"));
    auto window = testing::MakeMainWindow(testing::WithLink::Yes);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (window->lbResult->text() == QStringLiteral("NG")) ::kill(::getpid(), SIGKILL);
    });
    watch.start(1);
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == kKillAfterVerdict) return KillAfterVerdict(argc, argv);
    QApplication application(argc, argv);
    HistoryWindowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "history_window_test.moc"
