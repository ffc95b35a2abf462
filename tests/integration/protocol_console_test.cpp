// The protocol console and the zero calibration against rx350-sim.
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "instrument/instrument_link.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/widgets/text_colours.h"

using namespace rx350;
using testing::SimProcess;

class ProtocolConsoleTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;
    std::unique_ptr<TfmMain> window_;
    // Simulator stderr is kept across calls because readAllStandardError drains the pipe; without
    // this buffer, a line read in an earlier poll of a QTRY loop would be gone by the next check.
    QByteArray simLog_;

    void Open() {
        window_ = testing::MakeMainWindow(testing::WithLink::Yes);
        // The once-per-connection identity read is not under test here; it would hold the window in
        // a synchronous wait in the middle of a test.
        QVERIFY(window_->HasReaderThread());
    }
    QByteArray SimLog(SimProcess& sim) {
        simLog_ += sim.process().readAllStandardError();
        return simLog_;
    }
    // The memo is split on newlines, so an empty memo still gives one empty element and LineCount
    // reports 1, never 0.
    QString LastLine() const {
        return window_->Memo1->toPlainText().split(QLatin1Char('\n')).last();
    }
    int LineCount() const { return window_->Memo1->toPlainText().split(QLatin1Char('\n')).size(); }

private slots:
    void init() {
        env_ = std::make_unique<testing::TestEnvironment>();
        simLog_.clear();
    }
    void cleanup() {
        window_.reset();
        env_.reset();
    }

    void powerOnSendsExactlyItsFourBytes() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "console-echo"}));
        Open();
        QTest::mouseClick(window_->SpeedButton2, Qt::LeftButton);
        // The simulator logs the exact bytes it received, and console-echo sends them back; each
        // shown byte is followed by a space, hence the trailing space in the expected line.
        QTRY_VERIFY_WITH_TIMEOUT(SimLog(sim).contains("CMD_PROTOCOL_TEST 70 80 00 12\n"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(LastLine(), QStringLiteral("收到: 70 80 00 12 "), 5000);
    }

    void anOperationWithoutAnAnswerLeavesALineAfterTheWait() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "silent"}));
        Open();
        // Counted before the click so the check below can require that exactly one line was added.
        const int before = LineCount();
        // When the line comes, measured from the click.
        QElapsedTimer clock;
        qint64 shownAfter = -1;
        // The time is taken at the first change that adds a line, not when QTRY polls; the window
        // is the context object, so the connection ends with it.
        QObject::connect(window_->Memo1, &QPlainTextEdit::textChanged, window_.get(), [&] {
            if (shownAfter < 0 && LineCount() > before) shownAfter = clock.elapsed();
        });
        clock.start();
        QTest::mouseClick(window_->SpeedButton5, Qt::LeftButton);
        // The allowed time is the exchange wait plus a five-second margin, so only a missing line
        // fails here, not a slow one.
        QTRY_COMPARE_WITH_TIMEOUT(LastLine(), QStringLiteral("无响应(等待5秒没有收到应答)"),
                                  link::kExchangeTimeoutMs + 5000);
        QCOMPARE(LineCount(), before + 1);
        // Not before the wait is over (a coarse timer may end up to 5 % early).
        QVERIFY2(shownAfter >= link::kExchangeTimeoutMs * 95 / 100,
                 qPrintable(QString::number(shownAfter)));
    }

    void theChipAnswersAfterPowerOnAndThe74Operation() {
        SimProcess sim;
        QVERIFY(sim.Start());
        Open();
        // Before power-on and before 74 the chip stays silent, as the hint line warns.
        QTest::mouseClick(window_->SpeedButton6, Qt::LeftButton);
        // Waiting until the simulator has logged the 76 makes sure it arrived before power-on, so
        // its silence is really tested rather than racing the next click.
        QTRY_VERIFY_WITH_TIMEOUT(SimLog(sim).contains("CMD_PROTOCOL_TEST 76 10"), 5000);
        QTest::mouseClick(window_->SpeedButton2, Qt::LeftButton);
        // The unanswered 76 adds no line, so only the power-on answer brings the count to 2.
        QTRY_COMPARE_WITH_TIMEOUT(LineCount(), 2, 5000);
        QVERIFY(LastLine().startsWith(QStringLiteral("收到: 71 01 ")));
        QTest::mouseClick(window_->SpeedButton7, Qt::LeftButton);  // 78 before 74: no answer
        QTRY_VERIFY_WITH_TIMEOUT(SimLog(sim).contains("CMD_PROTOCOL_TEST 78 0F"), 5000);
        QTest::mouseClick(window_->SpeedButton5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(LineCount(), 3, 5000);
        QVERIFY(LastLine().startsWith(QStringLiteral("收到: 75 4D 46 49 ")));
        QVERIFY(LastLine().endsWith(QStringLiteral(" (MFI 337S3959 V2.1)")));
        // Four operations are queued back to back; a count going from 3 to 7 shows each one
        // produced exactly one line.
        for (QPushButton* b : {window_->RzBitBtn1, window_->SpeedButton6, window_->SpeedButton7,
                               window_->SpeedButton8})
            QTest::mouseClick(b, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(LineCount(), 7, 5000);
        QVERIFY(LastLine().startsWith(QStringLiteral("收到: 7B 44 4C 43 ")));
        QVERIFY(!LastLine().contains(QLatin1Char('(')));
        // No bad CRC in the simulator log means every frame sent in this test was accepted.
        QVERIFY(!SimLog(sim).contains("bad CRC"));
        QTest::mouseClick(window_->SpeedButton9, Qt::LeftButton);
        // A count of 1 is what a cleared console gives, since an empty memo splits into one
        // element.
        QCOMPARE(LineCount(), 1);
    }

    void calibrationAfterThePassword() {
        SimProcess sim;
        QVERIFY(sim.Start());
        Open();
        QVERIFY(!window_->btnCalibration->isEnabled());
        // The key clicks go through the editor's text-change path, which is what enables the
        // button; aFailedCalibration uses setText, which changes the text as well.
        QTest::keyClicks(window_->edPsw, "vorlen");
        QVERIFY(window_->btnCalibration->isEnabled());
        QTest::mouseClick(window_->btnCalibration, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window_->lbCalibration->text(), QStringLiteral("校准成功!"),
                                  5000);
        // With no scenario given, the simulator answers with these four resistances, each shown
        // with Ω.
        QCOMPARE(window_->edCalibrationVbus->text(), QStringLiteral("0.03Ω"));
        QCOMPARE(window_->edCalibrationGnd->text(), QStringLiteral("0.02Ω"));
        QCOMPARE(window_->edCalibrationDP->text(), QStringLiteral("0.05Ω"));
        QCOMPARE(window_->edCalibrationDM->text(), QStringLiteral("0.04Ω"));
        QCOMPARE(rx350::platform::WantedTextColour(window_->lbCalibration), QColor(0, 128, 0));
    }

    void aFailedCalibration() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "calibration-short"}));
        Open();
        window_->edPsw->setText(QStringLiteral("vorlen"));
        QTest::mouseClick(window_->btnCalibration, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window_->lbCalibration->text(), QStringLiteral("校准失败!"),
                                  5000);
        QCOMPARE(window_->edCalibrationDP->text(), QStringLiteral("与GND短路"));
        QCOMPARE(window_->edCalibrationDM->text(), QStringLiteral("与VBUS短路"));
        QCOMPARE(rx350::platform::WantedTextColour(window_->lbCalibration), QColor(255, 0, 0));
        // An answer that nobody asked for is shown all the same.
        sim.Send(QStringLiteral("calibration vbus=3 verdict=1"));
        // The unasked answer overwrites the fields and the verdict left by the failed run: vbus=3
        // is shown as 开路 and verdict=1 as success.
        QTRY_COMPARE_WITH_TIMEOUT(window_->edCalibrationVbus->text(), QStringLiteral("开路"), 5000);
        QCOMPARE(window_->lbCalibration->text(), QStringLiteral("校准成功!"));
    }
};

QTEST_MAIN(ProtocolConsoleTest)
#include "protocol_console_test.moc"
