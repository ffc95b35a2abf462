// A production test from the button to the grid, labels and data window, against rx350-sim.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/results/result_grid.h"
#include "instrument/instrument_link.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/pages/data_window.h"
#include "ui/preferences/options.h"
#include "ui/station/station_history.h"
#include "ui/widgets/draw_grid.h"
#include "ui/widgets/seven_segment.h"
#include "ui/widgets/text_colours.h"

using namespace rx350;
using testing::SimProcess;

class ResultsFlowTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;
    std::unique_ptr<TfmMain> window_;

    void Open() {
        window_ = testing::MakeMainWindow(testing::WithLink::Yes);
        results::fmData = new results::TfmData(window_.get());
        // The once-per-connection identity read is not under test here; it would hold the window in
        // a synchronous wait in the middle of a test.
        QVERIFY(window_->HasReaderThread());
    }

private slots:
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() {
        window_.reset();
        results::fmData = nullptr;
        env_.reset();
    }

    // A result from the instrument, after a click on 测试 or sent by itself (the simulator's
    // "record" action), as the labels, the data window, the display and the grid show it. A
    // cell is "COL ROW TEXT"; a text "#RRGGBB" is the cell's fill, "✗" its cross.
    void aResultIsShownWhole_data() {
        QTest::addColumn<QStringList>("simArguments");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("cableType");
        QTest::addColumn<QString>("data");
        QTest::addColumn<double>("volts");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("a click, a passing Apple cable")
            << QStringList{} << QString() << "OK"
            << "数据线类型：苹果数据线"
            << "GND压降:0.01V\nVBUS压降:0.01V" << 5.1
            << QStringList{"1 1 0.23Ω", "1 6 A:iOS9", "1 11 C07K4LMPF9TT"};
        QTest::newRow("a click, a short circuit")
            << QStringList{"--scenario", "fail-short"} << QString() << "NG"
            << "数据线类型：苹果数据线"
            << "GND压降:0.01V\nVBUS压降:0.01V" << 5.1
            << QStringList{"1 3 与GND短路", "1 4 与VBUS短路", "3 3 ✗"};
        QTest::newRow("sent by the instrument, an ordinary cable")
            << QStringList{} << "cable=ordinary vbus=3 gnd=1 standby-mv=1999"
            << "NG"
            << "数据线类型：普通数据线"
            << "GND压降:0.01V\nVBUS压降:0.01V"
            << 0.0 /* no test was started: the display keeps its 0 */
            << QStringList{"1 1 开路", "1 2 #e0e0e0", "1 9 <2.0", "1 10 免测", "1 11 免测"};
    }
    void aResultIsShownWhole() {
        QFETCH(QStringList, simArguments);
        QFETCH(QString, record);
        QFETCH(QString, verdict);
        QFETCH(QString, cableType);
        QFETCH(QString, data);
        QFETCH(double, volts);
        QFETCH(QStringList, cells);
        SimProcess sim;
        QVERIFY(sim.Start(simArguments));
        Open();
        testing::RecordingNotices notices;
        if (record.isEmpty())
            QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        else
            sim.Send("record " + record);
        QTRY_COMPARE_WITH_TIMEOUT(window_->CurrentResult.HasResult(), uint8_t(1), 5000);
        QCOMPARE(window_->lbResult->text(), verdict);
        QCOMPARE(rx350::platform::WantedTextColour(window_->lbResult),
                 verdict == "OK" ? QColor(0x00, 0xFF, 0x00) : QColor(0xFF, 0x00, 0x00));
        QCOMPARE(window_->lbCableType->text(), cableType);
        QCOMPARE(results::fmData->memoData->toPlainText(), data);
        QCOMPARE(window_->ssaOutputVoltage->Value(), volts);
        for (const QString& cell : cells) {
            const int col = cell.section(' ', 0, 0).toInt(), row = cell.section(' ', 1, 1).toInt();
            const QString want = cell.section(' ', 2);
            const results::ResultCell shown =
                results::DescribeResultCell(window_->CurrentResult, col, row);
            if (want.startsWith('#'))
                QCOMPARE(shown.background, want.mid(1).toUInt(nullptr, 16));
            else if (want == QStringLiteral("✗"))
                QCOMPARE(shown.icon, results::CellIcon::Cross);
            else
                QCOMPARE(QString::fromStdString(shown.text), want);
        }
        QVERIFY(notices.notices.isEmpty());
    }

    void aRecordOfTheWrongSizeAsksForNewFirmware() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "wrong-size"}));
        Open();
        testing::RecordingNotices notices;
        QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(notices.notices,
                                  QStringList{QStringLiteral("必须更新固件才能正常工作！")}, 5000);
        QCOMPARE(window_->lbResult->text(), QString());  // the test is over, without a verdict
        QCOMPARE(window_->CurrentResult.HasResult(), uint8_t(0));
    }

    void aSilentInstrumentEndsTheTestAsInterrupted() {
        // A short time-out from Options.ini; the instrument takes the start and says nothing.
        QVERIFY(
            shell::Options::WriteValue(QStringLiteral("Test/TimeoutSeconds"), QStringLiteral("1")));
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "silent"}));
        Open();
        testing::RecordingNotices notices;
        window_->History()->edSerial->setText(QStringLiteral("SN-9"));
        QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window_->lbResult->text(), QStringLiteral("测试中断"), 10000);
        QCOMPARE(rx350::platform::WantedTextColour(window_->lbResult), QColor(0xFF, 0xB0, 0x00));
        QCOMPARE(window_->lbVerdictSerial->text(), QStringLiteral("仪器没有给出结果"));
        QCOMPARE(window_->CurrentResult.HasResult(), uint8_t(0));
        QVERIFY(notices.notices.isEmpty());  // told on the page, no box a scanner could answer
        // Not recorded: the serial stays for the test that is repeated.
        QCOMPARE(window_->History()->edSerial->text(), QStringLiteral("SN-9"));
    }

    void aNewSerialClearsTheLastCablesVerdict() {
        SimProcess sim;
        QVERIFY(sim.Start());
        Open();
        QCOMPARE(window_->lbResult->text(), QStringLiteral("等待测试"));
        QLineEdit* serial = window_->History()->edSerial;
        serial->setText(QStringLiteral("SN-1"));
        QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window_->CurrentResult.HasResult(), uint8_t(1), 10000);
        QCOMPARE(window_->lbResult->text(), QStringLiteral("OK"));
        QCOMPARE(window_->lbVerdictSerial->text(), QStringLiteral("条码: SN-1"));
        QVERIFY(serial->text().isEmpty());
        // The scanner types the next cable's serial: the verdict and grid were the last one's.
        serial->setFocus();
        QTest::keyClicks(serial, QStringLiteral("SN-2"));
        QCOMPARE(window_->lbResult->text(), QStringLiteral("等待测试"));
        QCOMPARE(rx350::platform::WantedTextColour(window_->lbResult), QColor(0xD8, 0xD8, 0xD8));
        QVERIFY(window_->lbVerdictSerial->text().isEmpty());
        QCOMPARE(window_->CurrentResult.HasResult(), uint8_t(0));
    }

    void aTestThatNeverEndsStaysTesting() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "endless"}));
        Open();
        QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window_->lbResult->text(), QStringLiteral("测试中"), 5000);
        QTest::qWait(400);
        QCOMPARE(window_->lbResult->text(), QStringLiteral("测试中"));
        QCOMPARE(window_->CurrentResult.HasResult(), uint8_t(0));
    }
};

QTEST_MAIN(ResultsFlowTest)
#include "results_flow_test.moc"
