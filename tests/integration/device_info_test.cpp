// The instrument information against rx350-sim: the box in three languages, one exchange per
// connection, answers that never come, come wrong or come behind other messages.
#include <QAction>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>

#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"
#include "sim/defaults.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/ui_language.h"

using namespace rx350;
using testing::SimProcess;

namespace {

std::unique_ptr<TfmMain> MakeWindow(bool timer = false) {
    auto w = testing::MakeMainWindow(testing::WithLink::Yes, timer);

    return w;
}

struct SimLog {
    SimProcess& sim;
    QByteArray text;
    int Asks() {
        text += sim.process().readAllStandardError();
        return static_cast<int>(text.count("device info asked"));
    }
    // One read of the identity asks twice, with different challenges (its proof of freshness).
    int Reads() { return Asks() / 2; }
    // The asks the simulator took before a settings read sent now over the window's link: it
    // takes commands in order, so everything the window sent before is logged above that line,
    // and the count is final without waiting for a time that merely seems long enough. The
    // window's timer is held meanwhile, so no tick tries an exchange while this one waits.
    int AsksSoFar(TfmMain& w) {
        const bool ticking = w.Timer1->isActive();
        w.Timer1->stop();
        Asks();
        const qsizetype from = text.size();
        const bool read =
            testing::OnLink(w, [](link::InstrumentLink& l) { return link::ReadSettings(l).ok(); });
        if (ticking) w.Timer1->start();
        if (!read) return -1;
        QElapsedTimer clock;
        clock.start();
        qsizetype marker = -1;
        while ((marker = text.indexOf("settings read", from)) < 0 && clock.elapsed() < 5000) {
            sim.process().waitForReadyRead(20);
            Asks();
        }
        return marker < 0 ? -1 : static_cast<int>(text.left(marker).count("device info asked"));
    }
};

// Waits for `count` more ticks of the window's timer (once a second), with room for a busy
// machine: each tick may wait out one exchange's time-out before the next one comes.
bool WaitForTicks(TfmMain& w, int count) {
    QSignalSpy ticks(w.Timer1, &QTimer::timeout);
    QDeadlineTimer deadline(count * (w.Timer1->interval() + link::kExchangeTimeoutMs) + 5000);
    while (ticks.count() < count && !deadline.hasExpired()) QTest::qWait(20);
    return ticks.count() >= count;
}

// rx350-sim's identity.
constexpr uint32_t kSerial = sim::kDefaultSerialNumber;

}  // namespace

class DeviceInfoTest : public QObject {
    Q_OBJECT

private slots:
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() {
        env_.reset();
        shell::ApplyUiLanguage(0);
    }

    void infoBoxShowsTheInstrumentInEachLanguageAfterOneExchange() {
        SimProcess sim;
        QVERIFY(sim.Start());
        SimLog log{sim, {}};
        testing::RecordingNotices notices;
        auto w = MakeWindow();
        for (int language : {0, 1, 2}) {
            shell::ApplyUiLanguage(language);
            w->menuUsbDogInfo->trigger();
        }
        QVERIFY(testing::SessionIdle(*w));
        QCOMPARE(notices.notices,
                 (QStringList{
                     "        序 列 号: 0016080123\n\n        硬件版本: 1.05\n\n        Bios版本: "
                     "2.01\n\n        固件版本: 3.12\n",
                     "        序 列 號: 0016080123\n\n        硬件版本: 1.05\n\n        Bios版本: "
                     "2.01\n\n        固件版本: 3.12\n",
                     "Serial No. 0016080123\n Hardware: 1.05\n     Bios: 2.01\n Firmware: 3.12"}));
        QCOMPARE(log.AsksSoFar(*w), 2);  // the second and third box take the stored words
        QCOMPARE(w->DeviceInfo.MiniMcuKey[1], 0xE1D2C3B4u);
        QCOMPARE(w->DeviceInfo.InfoWord0, 0x52583530u);
    }

    void theTimerReadsTheIdentityOncePerConnection() {
        SimProcess sim;
        QVERIFY(sim.Start());
        SimLog log{sim, {}};
        testing::RecordingNotices notices;
        auto w = MakeWindow(true);
        QTRY_COMPARE(w->DeviceInfo.SerialNumber, kSerial);
        QVERIFY(WaitForTicks(*w, 2));  // more ticks: nothing more is asked
        QCOMPARE(log.AsksSoFar(*w), 2);
        // Departure clears the record; the next connection is asked again.
        sim.Stop();
        QTRY_COMPARE(w->DeviceInfo.SerialNumber, 0u);
        SimProcess again;
        QVERIFY(again.Start());
        SimLog log2{again, {}};
        QTRY_COMPARE(w->DeviceInfo.SerialNumber, kSerial);
        QTRY_COMPARE(log2.Asks(), 2);
    }

    void anIdentityWithSerialZeroCountsAsUnread() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "info-unread"}));
        SimLog log{sim, {}};
        testing::RecordingNotices notices;
        auto w = MakeWindow();
        QVERIFY(w->ReadDeviceInfo());
        QVERIFY(testing::SessionIdle(*w));
        QCOMPARE(w->DeviceInfo.HardwareVersion, 105u);
        // Each box asks again; two asked at once share one read.
        w->menuUsbDogInfoClick();
        w->menuUsbDogInfoClick();
        QVERIFY(testing::SessionIdle(*w));
        QTRY_COMPARE(log.Reads(), 2);
        w->menuUsbDogInfoClick();
        QVERIFY(testing::SessionIdle(*w));
        QCOMPARE(log.AsksSoFar(*w), 6);
    }

    void theTimerAsksAnInstrumentWithSerialZeroOncePerConnection() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "info-unread"}));
        SimLog log{sim, {}};
        testing::RecordingNotices notices;
        auto w = MakeWindow(true);
        QTRY_COMPARE(log.Reads(), 1);
        QVERIFY(WaitForTicks(*w, 3));
        QCOMPARE(log.AsksSoFar(*w), 2);
    }

    void aSilentInstrumentNeitherFreezesTheWindowNorGoesUnsaid() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "info-mute"}));
        SimLog log{sim, {}};
        auto w = MakeWindow(true);
        QTRY_COMPARE(log.Asks(), 1);  // the timer's request waits for its answer now
        QTest::qWait(500);
        // A click on a page tab is taken during the wait, not after it.
        const QTabBar* tabs = w->spSkinPageControl1->tabBar();
        QTest::mouseClick(w->spSkinPageControl1->tabBar(), Qt::LeftButton, {},
                          tabs->tabRect(1).center());
        QCOMPARE(w->spSkinPageControl1->currentIndex(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(w->spSkinStatusPanel2->text(), QStringLiteral("仪器无响应"),
                                  6000);
    }

    void aFailedExchangeLeavesTheRecordAsItWas_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no answer") << QStringList{"--scenario", "info-mute"};
        QTest::newRow("too late") << QStringList{"--scenario", "info-late", "--param",
                                                 "delay=5600"};
        QTest::newRow("40 bytes") << QStringList{"--scenario", "info-size", "--param", "size=40"};
        QTest::newRow("32 bytes") << QStringList{"--scenario", "info-size", "--param", "size=32"};
    }
    void aFailedExchangeLeavesTheRecordAsItWas() {
        QFETCH(QStringList, arguments);
        SimProcess sim;
        QVERIFY(sim.Start(arguments));
        testing::RecordingNotices notices;
        auto w = MakeWindow();
        firmware::TDeviceInfo before;
        before.HardwareVersion = 777;  // a stale word that must survive
        before.FirmwareChecksum = 0xDEADBEEF;
        w->DeviceInfo = before;
        QVERIFY(w->ReadDeviceInfo());
        QVERIFY(testing::SessionIdle(*w));
        QVERIFY(w->DeviceInfo == before);
        // A late answer now lies complete in the synchronous assembler; the box's own exchange
        // must not take it for the answer to its new challenge.
        QTest::qWait(1000);
        // The box still opens, shows what is stored and reports no error.
        shell::ApplyUiLanguage(2);
        w->menuUsbDogInfoClick();
        QVERIFY(testing::SessionIdle(*w));
        QCOMPARE(notices.notices.size(), 1);
        QVERIFY(notices.notices[0].startsWith("Serial No. 0000000000\n Hardware: 7.77"));
        QVERIFY(notices.errors.isEmpty());
    }

    void anAnswerToAnEarlierRequestNeverCountsAsRead() {
        // Every answer comes 6.5 s after its request: the first request times out, and its
        // answer arrives during the next tick's request, read with that request's challenge.
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "info-late", "--param", "delay=6500", "--param",
                           "firmware-checksum=1"}));
        SimLog log{sim, {}};
        testing::RecordingNotices notices;
        auto w = MakeWindow(true);
        // Watched until the window asks a third time, which it does only once the second
        // exchange, the one the first answer met, is over.
        QElapsedTimer clock;
        clock.start();
        while (log.Asks() < 3 && clock.elapsed() < 4 * (link::kExchangeTimeoutMs + 1000)) {
            QCOMPARE(w->DeviceInfo.SerialNumber, 0u);
            QTest::qWait(50);
        }
        QCOMPARE(w->DeviceInfo.SerialNumber, 0u);
        // The first answer did meet a later request: the simulator took the second ask before
        // it sent the answer to the first one (the window asks again only after the first
        // exchange ended, so the second one was waiting when that answer came).
        std::vector<int> asks;
        const QList<QByteArray> lines = log.text.split('\n');
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains("device info asked, challenge ")) asks.push_back(i);
        QVERIFY2(asks.size() >= 3, log.text.constData());
        const QByteArray first = lines[asks[0]];
        const QByteArray lateAnswer = "late answer to " + first.mid(first.indexOf("challenge "));
        int late = -1;
        for (int i = 0; i < lines.size() && late < 0; ++i)
            if (lines[i].contains(lateAnswer)) late = i;
        QVERIFY2(late > asks[1], log.text.constData());
        QCOMPARE(notices.questions, QStringList{});  // no update is offered on made-up words
    }

    void answersQueuedForAnotherCopyNeverCountAsRead() {
        // A link that has the instrument listed (connected) but not checked out is sent the
        // answers another copy asks for. Checked out afterwards, it finds two of them queued in
        // front of the answers to its own questions.
        SimProcess sim;
        QVERIFY(sim.Start());
        for (int round = 0; round < 5; ++round) {
            link::InstrumentLink later;
            later.Controller();
            QTest::qWait(100);
            {
                link::InstrumentLink first;
                QCOMPARE(first.HandleDeviceChange().state, link::ConnectionState::Owned);
                const auto read = link::ReadIdentity(first);
                QVERIFY(read);
                QCOMPARE(read->SerialNumber, kSerial);
            }
            QCOMPARE(later.HandleDeviceChange().state, link::ConnectionState::Owned);
            const auto read = link::ReadIdentity(later);
            if (read)
                QCOMPARE(read->SerialNumber, kSerial);
            else
                QCOMPARE(read.error().fault, link::Fault::Stale);
        }
    }

    void anAnswerBehindOtherMessagesOrSlightlyLateIsTaken_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("interleaved") << QStringList{"--scenario", "info-interleaved"};
        QTest::newRow("late but in time")
            << QStringList{"--scenario", "info-late", "--param", "delay=300"};
    }
    void anAnswerBehindOtherMessagesOrSlightlyLateIsTaken() {
        QFETCH(QStringList, arguments);
        SimProcess sim;
        QVERIFY(sim.Start(arguments));
        auto w = MakeWindow();
        QVERIFY(w->ReadDeviceInfo());
        QVERIFY(testing::SessionIdle(*w));
        QCOMPARE(w->DeviceInfo.SerialNumber, kSerial);
        QCOMPARE(w->DeviceInfo.FirmwareVersion, 312u);
    }

private:
    std::unique_ptr<testing::TestEnvironment> env_;
};

QTEST_MAIN(DeviceInfoTest)
#include "device_info_test.moc"
