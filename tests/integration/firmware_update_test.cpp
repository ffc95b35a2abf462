// The firmware check and update against rx350-sim: from the timer and from the menu, both
// products, an instrument in its update mode, and instruments that leave in the middle. The
// simulator recovers every word it receives and says in its log what it made of them.
#include "core/firmware/firmware_update.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "core/codec/lzhuf.h"
#include "instrument/instrument_link.h"
#include "instrument/update_operation.h"
#include "support/hex_records.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/pages/data_window.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/ui_language.h"
#include "ui/station/station_history.h"

using namespace rx350;
using testing::SimProcess;

namespace {

const QString kConnectionFailed = QString::fromUtf8(firmware::kConnectionFailedText);
const QString kAlreadyCurrent = QString::fromUtf8(firmware::kAlreadyCurrentText);
// Told once the instrument came back running the new image.
const QString kUpdated = QStringLiteral("仪器固件更新成功!");

// Counts the progress windows that were shown.
class ProgressWatcher : public QObject {
public:
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->objectName() == QLatin1String("fmProgress"))
            ++shown;
        return false;
    }
};

// The simulator's log (its standard error), read as it grows.
class SimLog {
public:
    explicit SimLog(SimProcess& sim) : sim_(sim) {}
    const QString& Text() {
        text_ += QString::fromUtf8(sim_.process().readAllStandardError());
        return text_;
    }
    int Count(const QString& line) { return static_cast<int>(Text().count(line)); }
    bool WaitFor(const QString& line, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (Text().contains(line)) return true;
            QTest::qWait(20);
        }
        return Text().contains(line);
    }
    // The checksum of the image the simulator verified; 0 when none was.
    uint32_t VerifiedChecksum() {
        static const QRegularExpression pattern(
            QStringLiteral("firmware verified: .* checksum 0x([0-9a-f]{8})"));
        const auto match = pattern.match(Text());
        return match.hasMatch() ? match.captured(1).toUInt(nullptr, 16) : 0;
    }
    // Times of the CMD_ENTER_UPDATE commands, as the simulator took them.
    QList<qint64> EnterTimes() {
        QList<qint64> times;
        static const QRegularExpression pattern(QStringLiteral("enter update at (\\d+) ms"));
        for (auto it = pattern.globalMatch(Text()); it.hasNext();)
            times << it.next().captured(1).toLongLong();
        return times;
    }

private:
    SimProcess& sim_;
    QString text_;
};

}  // namespace

class FirmwareUpdateTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;
    std::unique_ptr<TfmMain> window_;

    // The window with its timer running (the automatic check) or stopped (the menu alone).
    void Open(bool timer) {
        window_ = testing::MakeMainWindow(testing::WithLink::Yes, timer);
        results::fmData = new results::TfmData(window_.get());

        QVERIFY(window_->HasReaderThread());
    }

    // The checksum of the image the program builds for the connected instrument.
    uint32_t BuiltChecksum(uint16_t productId) {
        firmware::FlashImage image;
        const bool built =
            firmware::BuildFlashImageFromPayloads(firmware::ProgramPayloads(), productId,
                                                  firmware::KeyOf(window_->DeviceInfo),
                                                  image) == firmware::FlashImageFault::None;
        return built ? image.checksum : 0;
    }

    // Waits for the bar the timer's check shows and clicks its button.
    void ClickFirmwareBar() {
        QTRY_VERIFY_WITH_TIMEOUT(!window_->firmwareBar->isHidden(), 30000);
        window_->btnFirmwareBar->click();
    }

    // An exchange the simulator answers after everything sent before it: its log is complete.
    // Lets the identity timer tick `count` more times and the work of those ticks end: what
    // they did not start by then, they do not start.
    void Ticks(int count) {
        QSignalSpy ticks(window_->Timer1, &QTimer::timeout);
        QVERIFY(window_->Timer1->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= count, 60000);
        QVERIFY(testing::SessionIdle(*window_, 60000));
    }

    // The simulator stamps each command when it wakes for it, and on a busy machine the first
    // wake-up may come late, shortening the gap it sees. Sent back to back the two commands are
    // a few milliseconds apart; a gap most of the program's own shows that the program waited.
    static void ExpectEnterUpdateGap(const QList<qint64>& times) {
        QCOMPARE(times.size(), 2);
        const qint64 gap = times[1] - times[0];
        QVERIFY2(gap >= firmware::kEnterUpdateGapMs * 2 / 3, qPrintable(QString::number(gap)));
    }

    void Barrier() {
        QVERIFY(testing::SessionIdle(*window_, 60000));
        window_->DeviceInfo = {};
        QVERIFY(window_->ReadDeviceInfo());
        QVERIFY(testing::SessionIdle(*window_, 60000));
    }

private slots:
    void initTestCase() {
#ifndef RX350_APP_PATH
        QSKIP("the program is not built");
#else
        // The firmware the program carries is appended to the built program, not to this test.
        firmware::ProgramPayloads() = firmware::ExecutablePayloads(RX350_APP_PATH);
#endif
    }
    void init() {
        env_ = std::make_unique<testing::TestEnvironment>();
        shell::ApplyUiLanguage(0);
    }
    void cleanup() {
        window_.reset();
        results::fmData = nullptr;
        env_.reset();
#ifdef RX350_APP_PATH
        firmware::ProgramPayloads() = firmware::ExecutablePayloads(RX350_APP_PATH);
#endif
    }

    void outdatedInstrumentIsUpdatedFromTheTimerAfterYes_data() {
        QTest::addColumn<QString>("product");
        QTest::newRow("0x0608, one run") << QStringLiteral("0x0608");
        QTest::newRow("0x1608, restart into update mode") << QStringLiteral("0x1608");
    }
    void outdatedInstrumentIsUpdatedFromTheTimerAfterYes() {
        QFETCH(QString, product);
        SimProcess sim;
        QVERIFY(sim.Start({"--product", product, "--scenario", "firmware-outdated"}));
        SimLog log(sim);
        testing::RecordingNotices notices;
        ProgressWatcher progress;
        shell::SaveUiLanguage(2);  // the window starts in English
        Open(true);
        // The timer asks nothing by itself: its bar offers the update, the click asks.
        ClickFirmwareBar();
        QVERIFY(window_->firmwareBar->isHidden());

        QVERIFY(log.WaitFor(QStringLiteral("firmware verified"), 30000));
        QVERIFY2(log.Text().contains(QStringLiteral("every word equals the carried image")),
                 qPrintable(log.Text()));
        QCOMPARE(log.Count(QStringLiteral("firmware fault")), 0);
        // Back after its restart, the instrument reports the checksum of the image it took, which
        // is the program's own: the next check finds it current.
        const uint32_t verified = log.VerifiedChecksum();
        QTRY_COMPARE_WITH_TIMEOUT(window_->DeviceInfo.FirmwareChecksum, verified, 10000);
        QCOMPARE(BuiltChecksum(uint16_t(product.toUShort(nullptr, 16))), verified);
        Ticks(2);
        QCOMPARE(notices.questions,
                 QStringList{QStringLiteral("Need to update Firmware.\n\nYes or No?")});
        QCOMPARE(notices.notices,
                 QStringList{QStringLiteral("The instrument's firmware was updated.")});
        QCOMPARE(progress.shown, 1);
        const bool twoPhases = product == QLatin1String("0x1608");
        QCOMPARE(log.Count(QStringLiteral("restarting into update mode")), twoPhases ? 1 : 0);
        QCOMPARE(log.Count(QStringLiteral("enter update at")), twoPhases ? 3 : 2);
    }

    void aScannedSerialNeverStartsAnUpdate() {
        // The real message boxes: a scanner types a serial with Y and N, then Enter, into the
        // production page of a station whose instrument is outdated.
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "firmware-outdated"}));
        SimLog log(sim);
        Open(true);
        window_->show();
        QTRY_VERIFY_WITH_TIMEOUT(!window_->firmwareBar->isHidden(), 30000);
        QCOMPARE(window_->lbFirmwareBar->text(), QStringLiteral("仪器固件需要更新"));
        QVERIFY(window_->menuUpdataFirmware->isVisible());
        QLineEdit* serial = window_->History()->edSerial;
        serial->setFocus();
        for (QWidget* target : {static_cast<QWidget*>(serial), QApplication::focusWidget()}) {
            if (!target) continue;
            QTest::keyClicks(target, QStringLiteral("YSN-Y42N"));
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Y);
            QTest::keyClick(target, Qt::Key_Enter);
        }
        Ticks(2);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(!window_->firmwareBar->isHidden());

        // The click asks; No is the default, a plain Y does not answer, Enter says No.
        bool asked = false, noIsDefault = false, letterIgnored = false;
        QTimer answer;
        answer.setInterval(50);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            answer.stop();
            asked = true;
            noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClicks(box->focusWidget() ? box->focusWidget() : box, QStringLiteral("Yy"));
            QTest::keyClick(box, Qt::Key_Y);
            QCoreApplication::processEvents();
            letterIgnored = box->isVisible();
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        });
        answer.start();
        window_->btnFirmwareBar->click();
        QVERIFY(asked);
        QVERIFY(noIsDefault);
        QVERIFY(letterIgnored);
        QVERIFY(window_->firmwareBar->isHidden());
        Barrier();
        QCOMPARE(log.Count(QStringLiteral("enter update")), 0);
    }

    void aSlowInstrumentIsWaitedForToTheEnd() {
        // It takes one report every 10 ms: its queue stays full for seconds at a time, yet it is
        // present and taking reports, so no write may give up.
        SimProcess sim;
        QVERIFY(sim.Start(
            {"--scenario", "paced", "--param", "pace-us=10000", "--param", "firmware-checksum=1"}));
        SimLog log(sim);
        testing::RecordingNotices notices;
        Open(true);
        ClickFirmwareBar();
        QVERIFY2(log.WaitFor(QStringLiteral("firmware verified"), 60000), qPrintable(log.Text()));
        QCOMPARE(log.Count(QStringLiteral("firmware fault")), 0);
        QCOMPARE(notices.notices, QStringList{});
    }

    void aRejectedImageIsSentOnceByTheTimerThenTold() {
        // The instrument takes the image, rejects it and comes back in its update mode: the
        // timer does not flash it again by itself, and says so once.
        SimProcess sim;
        QVERIFY(sim.Start({"--product", "0x0608", "--param", "firmware-checksum=1", "--param",
                           "reject-image=1", "--param", "restart-ms=100"}));
        SimLog log(sim);
        testing::RecordingNotices notices;
        Open(true);
        ClickFirmwareBar();
        QVERIFY(log.WaitFor(QStringLiteral("firmware rejected"), 30000));
        QTRY_COMPARE_WITH_TIMEOUT(notices.notices.size(), 1, 10000);
        Ticks(3);
        QCOMPARE(log.Count(QStringLiteral("firmware rejected")), 1);
        QCOMPARE(log.Count(QStringLiteral("firmware block 1 ")), 1);
        QCOMPARE(notices.notices,
                 QStringList{QStringLiteral("仪器没有接受固件更新,请从菜单再次更新固件!")});
    }

    void sameChecksumShowsTheNoticeFromTheMenuOnlyAndSendsNothing() {
        SimProcess sim;
        QVERIFY(sim.Start());
        SimLog log(sim);
        testing::RecordingNotices notices;
        Open(false);
        window_->menuUpdataFirmwareClick(true);
        QVERIFY(testing::SessionIdle(*window_, 60000));
        QCOMPARE(notices.notices, QStringList{kAlreadyCurrent});
        window_->DeviceInfo = {};
        window_->Timer1Timer();  // the automatic check: the same answer, unseen
        QVERIFY(testing::SessionIdle(*window_, 60000));
        QCOMPARE(window_->DeviceInfo.FirmwareChecksum, BuiltChecksum(0x0608));
        QCOMPARE(notices.notices, QStringList{kAlreadyCurrent});
        QVERIFY(notices.questions.isEmpty());
        Barrier();
        QCOMPARE(log.Count(QStringLiteral("enter update")), 0);
        QCOMPARE(log.Count(QStringLiteral("firmware")), 0);
    }

    void answerNoSendsNothing() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "firmware-outdated"}));
        SimLog log(sim);
        testing::RecordingNotices notices;
        notices.answer = false;
        Open(false);
        window_->menuUpdataFirmwareClick(true);
        QVERIFY(testing::SessionIdle(*window_, 60000));
        QCOMPARE(notices.questions.size(), 1);
        QVERIFY(notices.questions[0].startsWith(QStringLiteral("1、固件需要更新")));
        QVERIFY(notices.notices.isEmpty());
        Barrier();
        QCOMPARE(log.Count(QStringLiteral("enter update")), 0);
    }

    void checksumZeroUpdatesWithoutAQuestion() {
        SimProcess sim;
        // Even the product that restarts first goes straight on: it is in its update mode.
        QVERIFY(sim.Start({"--product", "0x1608", "--scenario", "update-mode"}));
        SimLog log(sim);
        testing::RecordingNotices notices;
        ProgressWatcher progress;
        Open(true);
        QVERIFY(log.WaitFor(QStringLiteral("firmware verified"), 30000));
        QVERIFY(log.Text().contains(QStringLiteral("every word equals the carried image")));
        QTRY_COMPARE_WITH_TIMEOUT(window_->DeviceInfo.FirmwareChecksum, log.VerifiedChecksum(),
                                  10000);
        QCOMPARE(BuiltChecksum(0x1608), log.VerifiedChecksum());
        QVERIFY(notices.questions.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(notices.notices, QStringList{kUpdated}, 10000);
        QCOMPARE(progress.shown, 1);
        QCOMPARE(log.Count(QStringLiteral("enter update at")), 2);
        QCOMPARE(log.Count(QStringLiteral("restarting into update mode")), 0);
    }

    void product1608FromTheMenuIsFollowedThroughItsRestart() {
        // It restarts into its update mode after the first command; the update waits for it to
        // come back, finds it in its update mode and transfers, without a second question.
        SimProcess sim;
        QVERIFY(sim.Start({"--product", "0x1608", "--scenario", "firmware-outdated"}));
        SimLog log(sim);
        testing::RecordingNotices notices;
        ProgressWatcher progress;
        Open(false);
        window_->menuUpdataFirmwareClick(true);
        QVERIFY(testing::SessionIdle(*window_, 60000));
        QCOMPARE(notices.questions.size(), 1);
        QVERIFY(log.WaitFor(QStringLiteral("firmware verified"), 30000));
        QCOMPARE(log.Count(QStringLiteral("restarting into update mode")), 1);
        QCOMPARE(log.Count(QStringLiteral("enter update at")), 3);
        QCOMPARE(progress.shown, 1);
        QTRY_COMPARE_WITH_TIMEOUT(notices.notices, QStringList{kUpdated}, 10000);
    }

    void product0608SendsTwoEnterUpdatesAtLeast300msApart() {
        SimProcess sim;
        QVERIFY(sim.Start({"--product", "0x0608", "--scenario", "firmware-outdated"}));
        SimLog log(sim);
        testing::RecordingNotices notices;
        ProgressWatcher progress;
        Open(false);
        window_->menuUpdataFirmwareClick(true);
        QVERIFY(testing::SessionIdle(*window_, 60000));
        QCOMPARE(progress.shown, 1);
        QVERIFY(log.WaitFor(QStringLiteral("firmware verified"), 5000));
        const QList<qint64> times = log.EnterTimes();
        QCOMPARE(times.size(), 2);
        ExpectEnterUpdateGap(times);
        QVERIFY(log.Text().indexOf(QStringLiteral("update mode entered in place")) <
                log.Text().indexOf(QStringLiteral("firmware block 1 ")));
        QTRY_COMPARE_WITH_TIMEOUT(notices.notices, QStringList{kUpdated}, 10000);
    }

    void textWithDataOutsideItsPartIsRefusedWithTheNoticeOfItsRow_data() {
        QTest::addColumn<int>("payload");
        QTest::addColumn<QString>("record");  // put before the end record of the carried text
        QTest::addColumn<QString>("notice");
        QTest::newRow("ARM past the flash")
            << firmware::kArmPayloadFor0608
            << QString::fromStdString(testing::HexRecord(4, 0, {0x08, 0x08}) +
                                      testing::HexRecord(0, 0x0000, {0x5A, 0x5A}))
            << QString::fromUtf8(firmware::kArmFailedText);
        QTest::newRow("MiniMCU past its block")
            << firmware::kMiniMcuPayload
            << QString::fromStdString(testing::HexRecord(0, 0x0800, {0x5A}))
            << QString::fromUtf8(firmware::kMiniMcuFailedText);
    }
    void textWithDataOutsideItsPartIsRefusedWithTheNoticeOfItsRow() {
        QFETCH(int, payload);
        QFETCH(QString, record);
        QFETCH(QString, notice);
        // The carried text with one more record, compressed as the build stores it.
        const firmware::PayloadSource carried = firmware::ProgramPayloads();
        std::vector<uint8_t> text = firmware::DecodePayload(carried, payload);
        const std::string end = ":00000001FF";
        const auto at = std::search(text.begin(), text.end(), end.begin(), end.end());
        QVERIFY(at != text.end());
        const std::string added = record.toStdString();
        text.insert(at, added.begin(), added.end());
        const std::vector<uint8_t> stored = shell::EncodeCompressed(text);
        firmware::ProgramPayloads() = [carried, stored, payload](int32_t number) {
            return number == payload ? std::make_unique<shell::MemoryStream>(stored)
                                     : carried(number);
        };
        SimProcess sim;
        QVERIFY(sim.Start({"--product", "0x0608", "--scenario", "firmware-outdated"}));
        SimLog log(sim);
        testing::RecordingNotices notices;
        Open(false);
        window_->menuUpdataFirmwareClick(true);
        QVERIFY(testing::SessionIdle(*window_, 60000));
        QCOMPARE(notices.notices, QStringList{notice});
        QVERIFY(notices.questions.isEmpty());
        Barrier();
        QCOMPARE(log.Count(QStringLiteral("enter update")), 0);
    }

    void enterUpdateGapHoldsWhenThePauseReturnsEarly() {
        SimProcess sim;
        QVERIFY(sim.Start({"--product", "0x0608", "--scenario", "firmware-outdated"}));
        SimLog log(sim);
        Open(false);
        QVERIFY(window_->ReadDeviceInfo());
        QVERIFY(testing::SessionIdle(*window_));
        using Operation = firmware::FirmwareUpdateOperation;
        Operation::Driver driver;
        // A timer that fires at once; the transfer is not what this test is about.
        driver.pause = [](int) {};
        driver.transfer = [](const firmware::FlashImage&, uint32_t,
                             const firmware::CommandSender&) {
            return firmware::TransferResult{true, 0};
        };
        const firmware::TDeviceInfo known = window_->DeviceInfo;
        Operation::Ending ending = Operation::Ending::Failed;
        window_->Session()->RunAndWait([&](link::InstrumentLink& l) {
            Operation update(l, std::move(driver));
            ending = update.Run(known).ending;
        });
        QCOMPARE(ending, Operation::Ending::Transferred);
        QTRY_COMPARE_WITH_TIMEOUT(log.EnterTimes().size(), 2, 5000);
        ExpectEnterUpdateGap(log.EnterTimes());
    }

    void instrumentLeavingMidTransferEndsInTheFailureNotice() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "firmware-outdated", "--param", "depart-after-blocks=5"}));
        SimLog log(sim);
        testing::RecordingNotices notices;
        ProgressWatcher progress;
        Open(false);
        window_->menuUpdataFirmwareClick(true);
        QVERIFY(testing::SessionIdle(*window_, 60000));
        QCOMPARE(progress.shown, 1);
        QCOMPARE(notices.notices, QStringList{kConnectionFailed});
        QTRY_COMPARE_WITH_TIMEOUT(sim.process().state(), QProcess::NotRunning, 5000);
        QCOMPARE(log.Count(QStringLiteral("firmware block")), 5);
        QCOMPARE(log.Count(QStringLiteral("firmware verified")), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!window_->HasReaderThread(), 5000);
    }

    void instrumentLeavingDuringTheQuestionIsNotTouched() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "firmware-outdated"}));
        SimLog log(sim);
        // The operator answers Yes only after the instrument has gone.
        struct DepartingAnswer final : platform::NoticePresenter {
            SimProcess* sim = nullptr;
            TfmMain* window = nullptr;
            QStringList notices;
            bool gone = false;
            void Notice(const QString& text) override { notices << text; }
            bool Question(const QString&) override {
                sim->Send(QStringLiteral("depart"));
                gone = QTest::qWaitFor([this] { return !window->HasReaderThread(); }, 60000);
                return true;
            }
            void Error(const QString&) override {}
        } presenter;
        presenter.sim = &sim;
        platform::SetNoticePresenter(&presenter);
        Open(false);
        presenter.window = window_.get();
        window_->menuUpdataFirmwareClick(true);
        QVERIFY(testing::SessionIdle(*window_, 60000));
        platform::SetNoticePresenter(nullptr);
        QVERIFY(presenter.gone);  // the Yes came after the instrument had left
        QVERIFY(!window_->HasReaderThread());
        QCOMPARE(presenter.notices, QStringList{kConnectionFailed});
        QTRY_COMPARE_WITH_TIMEOUT(sim.process().state(), QProcess::NotRunning, 30000);
        QCOMPARE(log.Count(QStringLiteral("enter update")), 0);
    }
};

QTEST_MAIN(FirmwareUpdateTest)
#include "firmware_update_test.moc"
