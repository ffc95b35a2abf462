// The settings button against rx350-sim: read, edit, write and read again; Cancel and failed
// reads send nothing; answers that are late, of the wrong size or behind other messages; an
// instrument that leaves while the dialog is open.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <functional>
#include <memory>

#include "core/base/le_bytes.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"
#include "sim/defaults.h"
#include "support/main_window_fixture.h"
#include "support/settings_dialog_driver.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/pages/settings_dialog.h"

using namespace rx350;
using settings::TfmSettings;
using settings::TInstrumentSettings;
using testing::DialogDriver;
using testing::SimProcess;

namespace {

// The notice the window raises when a settings read fails; the failed-read test expects the notice
// list to hold exactly this one entry.
const QString kReadFailed = QStringLiteral("读取仪器设置失败!");

// Every test here builds its window through this, with a link attached, right after starting its
// simulator, so the window connects to that simulator.
std::unique_ptr<TfmMain> MakeWindow() {
    auto w = testing::MakeMainWindow(testing::WithLink::Yes);
    return w;
}

// The sim's log lines so far.
struct SimLog {
    // The simulator whose standard error is read; `text` keeps everything read so far, so counts
    // only ever grow.
    SimProcess& sim;
    QByteArray text;
    // Drains whatever the simulator has written to standard error since the last call, then counts
    // `what` over the whole log so far, not just the new part.
    int Count(const char* what) {
        text += sim.process().readAllStandardError();
        return static_cast<int>(text.count(what));
    }
    // How often `what` was logged before the simulator took an identity request sent now over
    // the window's link (whatever its answer): it takes commands in order, so anything sent earlier
    // is logged above that line, and nothing later can still turn up. -1 if it never came.
    int CountBeforeMarker(TfmMain& window, const char* what) {
        // Takes in what is already logged before `from` is fixed, so that earlier lines, such as
        // the identity request made at connection, fall before the search start.
        Count(what);
        const qsizetype from = text.size();
        // The answer is dropped: only the simulator's log line for this request matters, as a
        // point after which nothing sent earlier can still appear.
        testing::OnLink(window, [](link::InstrumentLink& l) { (void)link::ReadIdentity(l); });
        QElapsedTimer clock;
        clock.start();
        qsizetype marker = -1;
        // Polls in 20 ms waits, up to 5000 ms in all, searching only past `from` for the identity
        // line this request causes.
        while ((marker = text.indexOf("device info asked", from)) < 0 && clock.elapsed() < 5000) {
            sim.process().waitForReadyRead(20);
            Count(what);
        }
        // Counts `what` in the log before the marker. For example, a log of one settings read and
        // then the marker gives 1.
        return marker < 0 ? -1 : static_cast<int>(text.left(marker).count(what));
    }
};

// The reserved words rx350-sim keeps, as bytes 64-83 of its record.
std::array<uint8_t, 20> SimReservedBytes() {
    // Five 32-bit words written little-endian, word i at bytes 4i to 4i+3, so word 1 fills bytes
    // 4-7 and the array ends at byte 19.
    std::array<uint8_t, 20> bytes{};
    for (int i = 0; i < 5; ++i)
        core::WriteU32LE(bytes.data() + 4 * i, sim::kDefaultReservedWords[i]);
    return bytes;
}

}  // namespace

// Each slot starts its own simulator and window. `init` and `cleanup` give every test function,
// and every data row, a fresh TestEnvironment.
class SettingsExchangeTest : public QObject {
    Q_OBJECT

private slots:
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void editedSettingsAreWrittenAndReadBackWithReservedUntouched() {
        SimProcess sim;
        QVERIFY(sim.Start());
        SimLog log{sim, {}};
        testing::RecordingNotices notices;
        auto w = MakeWindow();
        QVERIFY(w->HasReaderThread());

        // The lambda acts on the dialog once it is shown; `opened()` is polled below to know it
        // ran. It first checks the values the default simulator shows, then edits them and presses
        // spSkinButton1 to write.
        DialogDriver edit([](TfmSettings& d) {
            QCOMPARE(d.edAppleImp->text(), QStringLiteral("1.00"));
            QCOMPARE(d.edAppleDpDmResMax->text(), QStringLiteral("3.0"));
            QCOMPARE(d.cbAppleStandbyVoltage->currentText(), QStringLiteral("4.5"));
            QCOMPARE(d.cbAppleShield->currentText(), QStringLiteral("有"));
            QCOMPARE(d.edGeneralTryCount->text(), QStringLiteral("2"));
            d.edAppleImp->setText("2.1");
            d.edGeneralDpDmResMin->setText("0.29");
            d.cbAsn->setCurrentIndex(2);
            d.cbAppleStandbyVoltage->setCurrentIndex(0);
            d.rgCableType->SetItemIndex(1);
            d.edGeneralTryCount->setText("7");
            QTest::mouseClick(d.spSkinButton1, Qt::LeftButton);
        });
        // The button is clicked here rather than calling btnEditClick, so the path from the button
        // itself is covered as well.
        QTest::mouseClick(w->btnEdit, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(edit.opened(), 10000);
        QTRY_COMPARE(log.Count("settings written"), 1);
        QVERIFY(testing::SessionIdle(*w));
        QVERIFY(notices.notices.isEmpty());

        // Read straight over the window's link, bypassing the dialog, so the values compared are
        // the ones the instrument now holds.
        const auto again =
            testing::OnLink(*w, [](link::InstrumentLink& l) { return link::ReadSettings(l); });
        QVERIFY(again);
        // The typed text is scaled by 100: "2.1" arrives as 210 and "0.29" as 29, while the dialog
        // showed 1.00 before the edit.
        QCOMPARE(again->AppleImp, 210);
        QCOMPARE(again->GeneralDpDmResMin, 29);
        QCOMPARE(again->Asn, 2);
        QCOMPARE(again->AppleStandbyVoltage, 0);
        QCOMPARE(again->CableType, 1);
        QCOMPARE(again->GeneralTryCount, 7);
        QCOMPARE(again->AppleDpDmResMax,
                 sim::DefaultSettings().AppleDpDmResMax);  // untouched fields keep their values
        // Bytes the dialog cannot edit must come back exactly as the simulator first held them.
        QCOMPARE(again->Reserved, SimReservedBytes());

        // The next opening starts from a fresh read and shows the change.
        DialogDriver look([](TfmSettings& d) {
            QCOMPARE(d.edAppleImp->text(), QStringLiteral("2.10"));
            QCOMPARE(d.cbAsn->currentText(), QStringLiteral("未写"));
            QCOMPARE(d.cbAppleStandbyVoltage->currentText(), QStringLiteral("免测"));
            // spSkinButton2 closes the dialog without writing, as the cancel test below relies on.
            QTest::mouseClick(d.spSkinButton2, Qt::LeftButton);
        });
        w->btnEditClick();
        QTRY_VERIFY_WITH_TIMEOUT(look.opened(), 10000);
    }

    void cancelSendsNoWrite() {
        SimProcess sim;
        QVERIFY(sim.Start());
        SimLog log{sim, {}};
        testing::RecordingNotices notices;
        auto w = MakeWindow();
        DialogDriver cancel([](TfmSettings& d) {
            d.edAppleImp->setText("5");
            QTest::mouseClick(d.spSkinButton2, Qt::LeftButton);
        });
        w->btnEditClick();
        QTRY_VERIFY_WITH_TIMEOUT(cancel.opened(), 10000);
        // A read after it proves the sim has taken everything sent before.
        QVERIFY(testing::OnLink(*w, [](link::InstrumentLink& l) { return link::ReadSettings(l); }));
        QTRY_COMPARE(log.Count("settings read"), 2);
        QCOMPARE(log.Count("settings written"), 0);
        QVERIFY(notices.notices.isEmpty());
    }

    // One row for each way a read can fail: no answer, an answer in the row named too late,
    // answers of 87 and 89 bytes, and an empty answer.
    void failedReadsShowTheNoticeAndSendNoWrite_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no answer") << QStringList{"--scenario", "settings-mute"};
        QTest::newRow("too late") << QStringList{"--scenario", "settings-late", "--param",
                                                 "delay=5600"};
        QTest::newRow("87 bytes") << QStringList{"--scenario", "settings-size", "--param",
                                                 "size=87"};
        QTest::newRow("89 bytes") << QStringList{"--scenario", "settings-size", "--param",
                                                 "size=89"};
        QTest::newRow("empty") << QStringList{"--scenario", "settings-size", "--param", "size=0"};
    }
    void failedReadsShowTheNoticeAndSendNoWrite() {
        QFETCH(QStringList, arguments);
        SimProcess sim;
        QVERIFY(sim.Start(arguments));
        SimLog log{sim, {}};
        testing::RecordingNotices notices;
        auto w = MakeWindow();
        DialogDriver never(
            [](TfmSettings& d) { QTest::mouseClick(d.spSkinButton1, Qt::LeftButton); });
        w->btnEditClick();
        QTRY_COMPARE_WITH_TIMEOUT(notices.notices, QStringList{kReadFailed}, 10000);
        QVERIFY(!never.opened());
        // Exactly one read went out, with no retry, and no write, counted up to a marker sent
        // after the failure.
        QCOMPARE(log.CountBeforeMarker(*w, "settings read"), 1);
        QCOMPARE(log.CountBeforeMarker(*w, "settings written"), 0);
        QVERIFY(w->HasReaderThread());  // the link goes on
    }

    void anAnswerBehindOtherMessagesOrSlightlyLateIsTaken_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("interleaved") << QStringList{"--scenario", "settings-interleaved"};
        QTest::newRow("late but in time")
            << QStringList{"--scenario", "settings-late", "--param", "delay=300"};
    }
    // Both rows must still open the dialog with the simulator's default 1.00, with no notice.
    void anAnswerBehindOtherMessagesOrSlightlyLateIsTaken() {
        QFETCH(QStringList, arguments);
        SimProcess sim;
        QVERIFY(sim.Start(arguments));
        testing::RecordingNotices notices;
        auto w = MakeWindow();
        DialogDriver look([](TfmSettings& d) {
            QCOMPARE(d.edAppleImp->text(), QStringLiteral("1.00"));
            QTest::mouseClick(d.spSkinButton2, Qt::LeftButton);
        });
        w->btnEditClick();
        QTRY_VERIFY_WITH_TIMEOUT(look.opened(), 10000);
        QVERIFY(testing::SessionIdle(*w));
        QVERIFY(notices.notices.isEmpty());
    }

    void aWriteThatCannotBeSentIsToldToTheOperator() {
        SimProcess sim;
        QVERIFY(sim.Start());
        testing::RecordingNotices notices;
        auto w = MakeWindow();
        // The simulator is stopped while the dialog is open, and the test waits for the reader
        // thread to end before pressing write, so there is no link for the write to go out on.
        DialogDriver unplugWhileOpen([&sim, &w](TfmSettings& d) {
            sim.Stop();
            QTRY_VERIFY(!w->HasReaderThread());
            QTest::mouseClick(d.spSkinButton1, Qt::LeftButton);
        });
        w->btnEditClick();
        QTRY_VERIFY_WITH_TIMEOUT(unplugWhileOpen.opened(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(notices.notices, QStringList{"写入仪器设置失败,仪器未连接!"},
                                  10000);
    }

    void aWriteTheInstrumentDoesNotTakeIsToldToTheOperator() {
        SimProcess sim;
        QVERIFY(sim.Start());
        testing::RecordingNotices notices;
        auto w = MakeWindow();
        const qint64 pid = sim.process().processId();
        // SIGSTOP freezes the simulator process while its device stays attached, so the write is
        // never taken and the notice says the instrument did not respond rather than that it is
        // not connected.
        DialogDriver stallWhileOpen([pid](TfmSettings& d) {
            ::kill(static_cast<pid_t>(pid), SIGSTOP);  // attached, but reads nothing more
            QTest::mouseClick(d.spSkinButton1, Qt::LeftButton);
        });
        w->btnEditClick();
        QTRY_VERIFY_WITH_TIMEOUT(stallWhileOpen.opened(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(notices.notices, QStringList{"写入仪器设置失败,仪器未响应!"},
                                  10000);
        ::kill(static_cast<pid_t>(pid), SIGCONT);
    }

    // The second simulator starts with the same defaults as the first, so only the session change
    // can tell them apart.
    void aWriteGoesOnlyToTheInstrumentThatWasRead() {
        SimProcess first, second;
        QVERIFY(first.Start());
        testing::RecordingNotices notices;
        auto w = MakeWindow();
        DialogDriver swapWhileOpen([&](TfmSettings& d) {
            first.Stop();
            QTRY_VERIFY(!w->HasReaderThread());
            QVERIFY(second.Start());
            QTRY_VERIFY_WITH_TIMEOUT(w->HasReaderThread(), 5000);
            QTest::mouseClick(d.spSkinButton1, Qt::LeftButton);
        });
        w->btnEditClick();
        QTRY_VERIFY_WITH_TIMEOUT(swapWhileOpen.opened(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(notices.notices, QStringList{"写入仪器设置失败,仪器未连接!"},
                                  10000);
        SimLog log{second, {}};
        // The prefix "settings writ" matches any write line. The count runs up to a marker sent
        // after the notice, so a late write to the second simulator would show.
        QCOMPARE(log.CountBeforeMarker(*w, "settings writ"), 0);
    }

private:
    // Created in `init` and reset in `cleanup`, so no environment state carries from one test to
    // the next.
    std::unique_ptr<testing::TestEnvironment> env_;
};

QTEST_MAIN(SettingsExchangeTest)
#include "settings_exchange_test.moc"
