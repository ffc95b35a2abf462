// A production test from the button to the grid, labels and data window, against rx350-sim.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "link/instrument_link.h"
#include "platform/draw_grid.h"
#include "platform/seven_segment.h"
#include "platform/text_colours.h"
#include "results/data_window.h"
#include "results/result_grid.h"
#include "shell/main_window.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"

using namespace rx350;
using testing::SimProcess;

namespace {

QString Cell(const TfmMain& w, int col, int row) {
    return QString::fromStdString(results::DescribeResultCell(w.CurrentResult, col, row).text);
}

}  // namespace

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

    void aClickEndsInTheSimulatorsResult() {
        SimProcess sim;
        QVERIFY(sim.Start());
        Open();
        testing::RecordingNotices notices;
        QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window_->CurrentResult.HasResult(), uint8_t(1), 5000);
        QCOMPARE(window_->lbResult->text(), QStringLiteral("OK"));
        QCOMPARE(rx350::platform::WantedTextColour(window_->lbResult), QColor(0x00, 0xFF, 0x00));
        QCOMPARE(window_->lbCableType->text(), QStringLiteral("数据线类型：苹果数据线"));
        QCOMPARE(window_->ssaOutputVoltage->Value(), 5.1);
        QCOMPARE(results::fmData->memoData->toPlainText(),
                 QStringLiteral("GND压降:0.01V\nVBUS压降:0.01V"));
        QCOMPARE(Cell(*window_, 1, 1), QStringLiteral("0.23Ω"));
        QCOMPARE(Cell(*window_, 1, 6), QStringLiteral("A:iOS9"));
        QCOMPARE(Cell(*window_, 1, 11), QStringLiteral("C07K4LMPF9TT"));
        QVERIFY(notices.notices.isEmpty());
    }

    void aFailingScenarioShowsNg() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "fail-short"}));
        Open();
        QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window_->lbResult->text(), QStringLiteral("NG"), 5000);
        QCOMPARE(rx350::platform::WantedTextColour(window_->lbResult), QColor(0xFF, 0x00, 0x00));
        QCOMPARE(Cell(*window_, 1, 3), QStringLiteral("与GND短路"));
        QCOMPARE(Cell(*window_, 1, 4), QStringLiteral("与VBUS短路"));
        QCOMPARE(results::DescribeResultCell(window_->CurrentResult, 3, 3).icon,
                 results::CellIcon::Cross);
    }

    void recordsOnDemand() {
        SimProcess sim;
        QVERIFY(sim.Start());
        Open();
        sim.Send(QStringLiteral("record cable=ordinary vbus=3 gnd=1 standby-mv=1999"));
        QTRY_COMPARE_WITH_TIMEOUT(window_->lbResult->text(), QStringLiteral("NG"), 5000);
        QCOMPARE(window_->lbCableType->text(), QStringLiteral("数据线类型：普通数据线"));
        QCOMPARE(Cell(*window_, 1, 1), QStringLiteral("开路"));
        QCOMPARE(results::DescribeResultCell(window_->CurrentResult, 1, 2).background, 0xE0E0E0u);
        QCOMPARE(Cell(*window_, 1, 9), QStringLiteral("<2.0"));
        QCOMPARE(Cell(*window_, 1, 10), QStringLiteral("免测"));
        QCOMPARE(Cell(*window_, 1, 11), QStringLiteral("免测"));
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

    void withoutAnInstrumentTheButtonOnlyTellsSo() {
        window_ = testing::MakeMainWindow(testing::WithLink::Yes);
        QVERIFY(!window_->HasReaderThread());
        testing::RecordingNotices notices;
        QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        QCOMPARE(notices.notices, QStringList{QStringLiteral("仪器未连接!")});
        QCOMPARE(window_->lbResult->text(), QStringLiteral("OK"));
    }
};

QTEST_MAIN(ResultsFlowTest)
#include "results_flow_test.moc"
