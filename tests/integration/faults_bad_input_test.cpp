// What a broken instrument may send, against the whole window: wrong checksums, messages cut
// short, oversize lengths, garbage and floods of it. Nothing is shown that did not arrive whole,
// nothing crashes, and a good message after the fault is shown as soon as the assembler has
// found its next header.
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <memory>

#include "instrument/instrument_link.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"

using namespace rx350;
using testing::SimProcess;

namespace {

constexpr int kWaitMs = 10000;

}  // namespace

class FaultsBadInputTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;
    std::unique_ptr<testing::RecordingNotices> notices_;
    std::unique_ptr<TfmMain> window_;
    SimProcess* sim_ = nullptr;

    QString Log() const { return window_->memoEngneer->toPlainText(); }
    QString LastLogLine() const { return Log().split(QLatin1Char('\n')).last(); }
    // Sends a text message and waits until the log shows it as its last line.
    bool Marker(const QString& text) {
        sim_->Send(QStringLiteral("text ") + text);
        return QTest::qWaitFor([&] { return LastLogLine() == text; }, kWaitMs);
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

    void badInputFromAConnectedInstrument() {
        SimProcess sim;
        sim_ = &sim;
        QVERIFY(sim.Start());
        window_ = testing::MakeMainWindow(testing::WithLink::Yes);
        QVERIFY(window_->HasReaderThread());
        QVERIFY(Marker("start"));

        // A checksum one too high: the message is dropped, the next one shown.
        sim.Send("badsum 3 41424300");
        QVERIFY(Marker("after a wrong checksum"));
        QVERIFY(!Log().contains("ABC"));
        sim.Send(QStringLiteral("badsum 4 ") +
                 QString(344, QLatin1Char('0')));  // a result record of zeros, wrong sum
        QVERIFY(Marker("after a wrong result checksum"));
        QCOMPARE(window_->lbResult->text(), QStringLiteral("等待测试"));
        QVERIFY(notices_->notices.isEmpty());

        // A header that promises two data reports, then a whole message: its two reports are
        // taken as the promised payload, and both messages are lost together.
        sim.Send("header 100 0 3");
        sim.Send("text swallowed");
        QVERIFY(Marker("after a message cut short"));
        QVERIFY(!Log().contains("swallowed"));

        // An oversize length: 3125 reports (200000 bytes) are taken, then the assembler looks for
        // a header again. 1600 numbered messages are 3200 reports.
        // Bursts stream at the reader's pace while actions go out at once, so the marker waits
        // for the burst's last message.
        sim.Send("header 200001 0 4");
        sim.Send("burst 3200");
        QTRY_COMPARE_WITH_TIMEOUT(LastLogLine(), QStringLiteral("收到:3F 06 00 00 "),
                                  kWaitMs);  // number 1599
        const QStringList lines = Log().split(QLatin1Char('\n'));
        // Numbers 0-1561 and the header of 1562 were the 3125 reports of payload; 1563 comes next.
        QCOMPARE(lines.at(lines.size() - 38), QStringLiteral("after a message cut short"));
        QCOMPARE(lines.at(lines.size() - 37), QStringLiteral("收到:1B 06 00 00 "));
        QVERIFY(Marker("after an oversize length"));
        QVERIFY(notices_->notices.isEmpty());

        // Garbage, then a flood of it: at most 3125 reports after the last garbage can still be
        // taken as payload of a message it began, so a burst clears the way.
        sim.Send("garbage 2000 1");
        sim.Send("garbage 100000 2");
        sim.Send("burst 6400");
        QTRY_COMPARE_WITH_TIMEOUT(LastLogLine(), QStringLiteral("收到:7F 0C 00 00 "),
                                  3 * kWaitMs);  // number 3199
        QVERIFY(Marker("after garbage"));
        QVERIFY(window_->HasReaderThread());
        QCOMPARE(window_->spSkinStatusPanel2->text(), QStringLiteral("仪器已连接"));
        // The log keeps its bounds through it all.
        QVERIFY(window_->memoEngneer->document()->blockCount() <= 502);
        // Garbage completes a message only where a checksum happens to match; the only box it
        // could bring is the one for a result record of the wrong size.
        for (const QString& notice : notices_->notices)
            QCOMPARE(notice, QStringLiteral("必须更新固件才能正常工作！"));
        sim_ = nullptr;
    }
};

QTEST_MAIN(FaultsBadInputTest)
#include "faults_bad_input_test.moc"
