// The instrument leaves in the middle of every exchange (rx350-sim --scenario leave cuts the
// answer after a given number of reports): the program neither crashes nor waits past its
// 5000 ms, shows the departure and the exchange's own failure, and the next instrument plugged
// in works from its first message on.
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/firmware/firmware_update.h"
#include "core/protocol/protocol.h"
#include "instrument/instrument_link.h"
#include "sim/defaults.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/pages/settings_dialog.h"
#include "ui/widgets/seven_segment.h"
#include "ui/widgets/text_colours.h"

using namespace rx350;
using testing::SimProcess;

namespace {

const QString kConnected = QStringLiteral("仪器已连接");
const QString kNotConnected = QStringLiteral("仪器未连接");
const QString kSettingsReadFailed = QStringLiteral("读取仪器设置失败!");
// The synchronous wait, and what a departure may add to it before the window shows it.
constexpr int kExchangeWaitMs = 5000;
constexpr int kNoticeMs = 5000;

QStringList Lines(const QPlainTextEdit* memo) {
    return memo->toPlainText().split(QLatin1Char('\n'));
}

}  // namespace

class FaultsDepartureTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;
    std::unique_ptr<TfmMain> window_;
    std::unique_ptr<testing::RecordingNotices> notices_;

    void Open() {
        window_ = testing::MakeMainWindow(testing::WithLink::Yes);
        // The identity read of the timer is a test of its own below.
        QVERIFY(window_->HasReaderThread());
    }
    // Starts an instrument that departs after `after` reports of its answer to `code`.
    static bool StartLeaving(SimProcess& sim, uint8_t code, int after) {
        return sim.Start({"--scenario", "leave", "--param", QStringLiteral("on=%1").arg(code),
                          "--param", QStringLiteral("after=%1").arg(after)});
    }
    void ExpectDeparture() {
        QTRY_COMPARE_WITH_TIMEOUT(window_->spSkinStatusPanel2->text(), kNotConnected, kNoticeMs);
        QCOMPARE(rx350::platform::WantedTextColour(window_->spSkinStatusPanel2),
                 QColor(0xFF, 0x00, 0x00));
        QVERIFY(!window_->HasReaderThread());
        QCOMPARE(window_->ssaOutputVoltage->Value(), 0.0);
        QCOMPARE(window_->DeviceInfo, firmware::TDeviceInfo{});
    }
    // A fresh instrument: connected, and the very first message it sends arrives.
    void ExpectTheNextInstrumentWorks(SimProcess& next, const QStringList& arguments = {}) {
        QVERIFY(next.Start(arguments));
        QTRY_COMPARE_WITH_TIMEOUT(window_->spSkinStatusPanel2->text(), kConnected, kNoticeMs);
        next.Send("text first after the plug-in");
        QTRY_COMPARE_WITH_TIMEOUT(Lines(window_->memoEngneer).last(),
                                  QStringLiteral("first after the plug-in"), kNoticeMs);
    }

private slots:
    void init() {
        env_ = std::make_unique<testing::TestEnvironment>();
        notices_ = std::make_unique<testing::RecordingNotices>();
    }
    void cleanup() {
        window_.reset();
        notices_.reset();
        env_.reset();
    }

    // A test run sends MSG_TEST_STARTED (2 reports), three output voltages (2 each) and the
    // 172-byte result (4): the cuts fall inside and between them.
    void aTestRun_data() {
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("verdict");
        // A test cut by the departure ends as cut, wherever it was: "测试中" does not stay.
        QTest::newRow("header of the start") << 1 << "测试中断";
        QTest::newRow("after the start") << 2 << "测试中断";
        QTest::newRow("inside a voltage") << 3 << "测试中断";
        QTest::newRow("header of the result") << 9 << "测试中断";
        QTest::newRow("last report of the result missing") << 11 << "测试中断";
    }
    void aTestRun() {
        QFETCH(int, after);
        QFETCH(QString, verdict);
        {
            SimProcess sim;
            QVERIFY(StartLeaving(sim, link::CMD_START_TEST, after));
            Open();
            QTest::mouseClick(window_->btnTest, Qt::LeftButton);
            ExpectDeparture();
        }
        QVERIFY(testing::SessionIdle(*window_));
        QCOMPARE(window_->lbResult->text(), verdict);
        QCOMPARE(window_->lbVerdictSerial->text(), QStringLiteral("仪器已断开"));
        QCOMPARE(window_->CurrentResult.HasResult(), uint8_t(0));
        QVERIFY(notices_->notices.isEmpty());

        SimProcess next;
        ExpectTheNextInstrumentWorks(next);
        QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window_->CurrentResult.HasResult(), uint8_t(1), kNoticeMs);
        QCOMPARE(window_->lbResult->text(), QStringLiteral("OK"));
    }

    // The settings answer is 88 bytes: a header and two data reports.
    void aSettingsRead_data() {
        QTest::addColumn<int>("after");
        QTest::newRow("no answer") << 0;
        QTest::newRow("header only") << 1;
        QTest::newRow("one data report of two") << 2;
    }
    void aSettingsRead() {
        QFETCH(int, after);
        {
            SimProcess sim;
            QVERIFY(StartLeaving(sim, link::CMD_READ_SETTINGS, after));
            Open();
            QElapsedTimer clock;
            clock.start();
            window_->btnEditClick();
            QTRY_COMPARE_WITH_TIMEOUT(notices_->notices, QStringList{kSettingsReadFailed},
                                      kExchangeWaitMs + 1000);
            QVERIFY(!settings::fmSettings || !settings::fmSettings->isVisible());
            ExpectDeparture();
        }
        notices_->notices.clear();
        SimProcess next;
        ExpectTheNextInstrumentWorks(next);
        // The read runs the event loop while it waits: close the dialog once it is up.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (settings::fmSettings && settings::fmSettings->isVisible())
                settings::fmSettings->reject();
        });
        closer.start(10);
        window_->btnEditClick();
        QVERIFY(testing::SessionIdle(*window_));
        QTRY_VERIFY(!settings::fmSettings || !settings::fmSettings->isVisible());
        QVERIFY(notices_->notices.isEmpty());
    }

    // A write has no answer: the instrument takes it and leaves.
    void aSettingsWrite() {
        {
            SimProcess sim;
            QVERIFY(StartLeaving(sim, link::CMD_WRITE_SETTINGS, 0));
            Open();
            settings::TInstrumentSettings record;
            const auto bytes = record.ToBytes();
            QVERIFY(window_->SendCommand(link::CMD_WRITE_SETTINGS, bytes.data(),
                                         static_cast<int32_t>(bytes.size())));
            QVERIFY(testing::SessionIdle(*window_));
            ExpectDeparture();
            QVERIFY(!window_->SendCommand(link::CMD_WRITE_SETTINGS, bytes.data(),
                                          static_cast<int32_t>(bytes.size())));
        }
        SimProcess next;
        ExpectTheNextInstrumentWorks(next);
    }

    // The identity answer is 36 bytes: a header and one data report.
    void theDeviceInformation_data() {
        QTest::addColumn<int>("after");
        QTest::newRow("no answer") << 0;
        QTest::newRow("header only") << 1;
    }
    void theDeviceInformation() {
        QFETCH(int, after);
        {
            SimProcess sim;
            QVERIFY(StartLeaving(sim, link::CMD_DEVICE_INFO, after));
            Open();
            QElapsedTimer clock;
            clock.start();
            window_->menuUsbDogInfoClick();
            // The box opens all the same, with the record as it was: zeros.
            QTRY_COMPARE_WITH_TIMEOUT(notices_->notices.size(), 1, kExchangeWaitMs + 1000);
            QVERIFY(notices_->notices.first().contains(QStringLiteral("0000000000")));
            ExpectDeparture();
        }
        SimProcess next;
        ExpectTheNextInstrumentWorks(next);
        QVERIFY(window_->ReadDeviceInfo());
        QVERIFY(testing::SessionIdle(*window_));
        QCOMPARE(window_->DeviceInfo.SerialNumber, sim::kDefaultSerialNumber);
    }

    // The calibration answer is 76 bytes: a header and two data reports.
    void aCalibration_data() {
        QTest::addColumn<int>("after");
        QTest::newRow("header only") << 1;
        QTest::newRow("one data report of two") << 2;
    }
    void aCalibration() {
        QFETCH(int, after);
        {
            SimProcess sim;
            QVERIFY(StartLeaving(sim, link::CMD_CALIBRATE, after));
            Open();
            window_->btnCalibrationClick();
            ExpectDeparture();
        }
        QCOMPARE(window_->lbCalibration->text(), QStringLiteral("校准结果"));
        QVERIFY(window_->edCalibrationVbus->text().isEmpty());

        SimProcess next;
        ExpectTheNextInstrumentWorks(next);
        window_->btnCalibrationClick();
        QTRY_COMPARE_WITH_TIMEOUT(window_->lbCalibration->text(), QStringLiteral("校准成功!"),
                                  kNoticeMs);
        QCOMPARE(window_->edCalibrationVbus->text(), QStringLiteral("0.03Ω"));
    }

    // The chip's answer to "电源开" is 3 bytes: a header and one data report.
    void aConsoleOperation() {
        {
            SimProcess sim;
            QVERIFY(StartLeaving(sim, link::CMD_PROTOCOL_TEST, 1));
            Open();
            QTest::mouseClick(window_->SpeedButton2, Qt::LeftButton);
            ExpectDeparture();
        }
        QCOMPARE(Lines(window_->Memo1).size(), 1);  // the hint line alone

        SimProcess next;
        ExpectTheNextInstrumentWorks(next);
        QTest::mouseClick(window_->SpeedButton2, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(Lines(window_->Memo1).size(), 2, kNoticeMs);
        QVERIFY(Lines(window_->Memo1).last().startsWith(QStringLiteral("收到: 71 01 ")));
    }

    // The instrument leaves after the fifth block of 2060 bytes (33 reports each); plugged in
    // again in its update mode, it is updated by the timer without a question.
    void aFirmwareTransfer() {
        firmware::ProgramPayloads() = firmware::ExecutablePayloads(RX350_APP_PATH);
        {
            SimProcess sim;
            QVERIFY(
                sim.Start({"--scenario", "firmware-outdated", "--param", "depart-after-blocks=5"}));
            Open();
            window_->menuUpdataFirmwareClick(true);
            QTRY_COMPARE_WITH_TIMEOUT(notices_->notices,
                                      QStringList{QStringLiteral("更新失败,连接仪器失败!")}, 20000);
            QCOMPARE(notices_->questions.size(), 1);
            ExpectDeparture();
        }
        notices_->notices.clear();
        notices_->questions.clear();
        SimProcess next;
        ExpectTheNextInstrumentWorks(next, {"--scenario", "update-mode"});
        QByteArray log;
        window_->Timer1->start();
        QVERIFY(QTest::qWaitFor(
            [&] {
                log += next.process().readAllStandardError();
                return log.contains("firmware verified") || log.contains("firmware rejected");
            },
            60000));
        QVERIFY2(log.contains("every word equals the carried image"), log.constData());
        QVERIFY(notices_->questions.isEmpty());
        QVERIFY(notices_->notices.isEmpty());
    }
};

QTEST_MAIN(FaultsDepartureTest)
#include "faults_departure_test.moc"
