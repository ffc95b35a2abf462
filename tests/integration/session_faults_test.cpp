// The window and the instrument session under the orders that hurt: a close while an answer is
// late, an instrument swapped while an exchange waits, a test pressed during another exchange,
// and an update that meets another instrument with the same serial number after a restart.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/firmware/firmware_update.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"
#include "sim/defaults.h"
#include "store/history_config.h"
#include "store/history_service.h"
#include "store/sqlite_store.h"
#include "support/bare_link.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "system/instance_lock.h"
#include "ui/frame/main_window.h"
#include "ui/pages/data_window.h"
#include "ui/pages/settings_dialog.h"
#include "ui/station/station_history.h"

using namespace rx350;
using testing::SimProcess;

namespace {

// The simulator's log, read as it grows.
struct SimLog {
    SimProcess& sim;
    QString text;
    const QString& Text() {
        text += QString::fromUtf8(sim.process().readAllStandardError());
        return text;
    }
    int Count(const QString& line) { return static_cast<int>(Text().count(line)); }
};

size_t StoredResults() {
    auto store = history::SqliteStore::Open(history::DefaultStorePath());
    if (!store) return 0;
    size_t count = 0;
    (*store)->ForEach({}, 0, [&](const history::HistoryRecord&) {
        ++count;
        return true;
    });
    return count;
}

}  // namespace

class SessionFaultsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;

private slots:
    void initTestCase() {
        firmware::ProgramPayloads() = firmware::ExecutablePayloads(RX350_APP_PATH);
    }
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() {
        results::fmData = nullptr;
        env_.reset();
    }

    // The identity answer is late; the window closes in the middle of the wait. The wait ends
    // at once, the instrument is given back, and nothing more is sent to it.
    void aCloseDuringALateAnswerEndsAtOnceAndSendsNothingMore() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "info-late", "--param", "delay=6000"}));
        SimLog log{sim, {}};
        testing::RecordingNotices notices;
        auto w = testing::MakeMainWindow(testing::WithLink::Yes, true);
        w->show();
        QTRY_COMPARE_WITH_TIMEOUT(log.Count(QStringLiteral("device info asked")), 1, 5000);
        QElapsedTimer clock;
        clock.start();
        w->close();
        w.reset();
        // Far less than the exchange's own wait: the wait was cut, not run out.
        QVERIFY2(clock.elapsed() < link::kExchangeTimeoutMs / 2,
                 qPrintable(QString::number(clock.elapsed())));
        QVERIFY(platform::InstanceLock::TryAcquire("QVX") != nullptr);
        // Another program's request, answered after anything sent before it: the log is
        // complete up to here, and holds no request of the closed window after the first.
        {
            testing::BareLink other;
            QVERIFY(link::ReadSettings(other.link));
        }
        QTRY_COMPARE(log.Count(QStringLiteral("settings read")), 1);
        QCOMPARE(log.Count(QStringLiteral("device info asked")), 1);
        QCOMPARE(log.Count(QStringLiteral("enter update")), 0);
    }

    // The limits are read at connection and their answer is late; meanwhile the operator asks
    // for the settings, the instrument is unplugged and another one takes its place. Nothing
    // read of the first one is taken for the second, which is never sent an update.
    void anInstrumentSwappedDuringAWaitIsReadAfreshAndNeverFlashed() {
        SimProcess first;
        QVERIFY(first.Start(
            {"--name", "a.hid", "--scenario", "settings-late", "--param", "delay=3000"}));
        SimLog firstLog{first, {}};
        testing::RecordingNotices notices;
        auto w = testing::MakeMainWindow(testing::WithLink::Yes, true);
        QTRY_COMPARE_WITH_TIMEOUT(firstLog.Count(QStringLiteral("settings read")), 1, 5000);
        QTimer closer;  // the settings dialog, if it opens, is cancelled
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (settings::fmSettings && settings::fmSettings->isVisible())
                settings::fmSettings->reject();
        });
        closer.start(10);
        w->btnEditClick();
        first.Stop();
        SimProcess second;
        QVERIFY(second.Start({"--name", "b.hid", "--product", "0x1608"}));
        SimLog secondLog{second, {}};
        // The second instrument is read on its own connection.
        QTRY_COMPARE_WITH_TIMEOUT(w->DeviceInfo.SerialNumber, sim::kDefaultSerialNumber, 15000);
        QVERIFY(testing::SessionIdle(*w));
        QTest::qWait(1500);  // more ticks of the timer: they find nothing to do
        QVERIFY(testing::SessionIdle(*w));
        QCOMPARE(w->Session()->ProductId(), uint16_t{0x1608});
        QVERIFY(notices.questions.isEmpty());
        QCOMPARE(secondLog.Count(QStringLiteral("enter update")), 0);
        QCOMPARE(secondLog.Count(QStringLiteral("firmware block")), 0);
    }

    // 测试 pressed while a settings read waits: the test goes next, and its result is shown and
    // recorded.
    void aTestPressedDuringAnotherExchangeRunsNextAndIsRecorded() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "settings-late", "--param", "delay=1500"}));
        SimLog log{sim, {}};
        testing::RecordingNotices notices;
        auto w = testing::MakeMainWindow(testing::WithLink::Yes);
        results::fmData = new results::TfmData(w.get());
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (settings::fmSettings && settings::fmSettings->isVisible())
                settings::fmSettings->reject();
        });
        closer.start(10);
        w->btnEditClick();
        QTRY_COMPARE_WITH_TIMEOUT(log.Count(QStringLiteral("settings read")), 1, 5000);
        QTest::mouseClick(w->btnTest, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w->CurrentResult.HasResult(), uint8_t(1), 10000);
        QCOMPARE(w->lbResult->text(), QStringLiteral("OK"));
        QVERIFY(w->History()->Service().WaitUntilWritten(20000));
        QCOMPARE(StoredResults(), size_t{1});
        // The test went out only after the settings answer had come.
        QVERIFY(log.Text().indexOf(QStringLiteral("settings read")) <
                log.Text().indexOf(QStringLiteral("test started")));
        QVERIFY(notices.notices.isEmpty());
    }

    // Two instruments report one serial number. The one being updated restarts into its update
    // mode and the other is found in its place: it is another product, so the update ends
    // without sending it anything.
    void anUpdateFollowedAcrossARestartNeverContinuesOnAnotherInstrument() {
        SimProcess updated, other;
        QVERIFY(updated.Start({"--name", "a.hid", "--product", "0x1608", "--scenario",
                               "firmware-outdated", "--param", "restart-ms=1500"}));
        QVERIFY(other.Start({"--name", "b.hid", "--product", "0x0608"}));
        SimLog updatedLog{updated, {}}, otherLog{other, {}};
        testing::RecordingNotices notices;
        auto w = testing::MakeMainWindow(testing::WithLink::Yes);
        QCOMPARE(w->Session()->ProductId(), uint16_t{0x1608});
        w->menuUpdataFirmwareClick(true);
        QVERIFY(testing::SessionIdle(*w, 60000));
        QCOMPARE(notices.questions.size(), 1);
        QCOMPARE(updatedLog.Count(QStringLiteral("restarting into update mode")), 1);
        QCOMPARE(otherLog.Count(QStringLiteral("enter update")), 0);
        QCOMPARE(otherLog.Count(QStringLiteral("firmware block")), 0);
        QCOMPARE(notices.notices, QStringList{QString::fromUtf8(firmware::kConnectionFailedText)});
    }
};

QTEST_MAIN(SessionFaultsTest)
#include "session_faults_test.moc"
