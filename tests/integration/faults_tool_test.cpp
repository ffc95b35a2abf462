// rx350-tool's instrument commands when the instrument leaves in the middle of its answer: the
// tool ends (no crash, no wait past its time-out) with exit status 2 and says the instrument
// went away.
#include <QElapsedTimer>
#include <QTest>
#include <memory>

#include "core/protocol/protocol.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "support/tool_process.h"

using namespace rx350;
using testing::RunTool;
using testing::SimProcess;

class FaultsToolTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;

private slots:
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void theInstrumentLeavesInTheMiddleOfTheAnswer_data() {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("status");
        QTest::newRow("test: header of the start")
            << QStringList{"instrument", "test"} << int(link::CMD_START_TEST) << 1 << "departed";
        QTest::newRow("test: header of the result")
            << QStringList{"instrument", "test"} << int(link::CMD_START_TEST) << 9 << "departed";
        QTest::newRow("info: header only")
            << QStringList{"instrument", "info"} << int(link::CMD_DEVICE_INFO) << 1 << "departed";
        QTest::newRow("settings get: one report of two")
            << QStringList{"instrument", "settings", "get"} << int(link::CMD_READ_SETTINGS) << 2
            << "departed";
    }
    void theInstrumentLeavesInTheMiddleOfTheAnswer() {
        QFETCH(QStringList, command);
        QFETCH(int, code);
        QFETCH(int, after);
        QFETCH(QString, status);
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "leave", "--param", QStringLiteral("on=%1").arg(code),
                           "--param", QStringLiteral("after=%1").arg(after)}));
        QElapsedTimer clock;
        clock.start();
        const auto run = RunTool(command << "--json", 30000);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(run.Json().value("status").toString(), status);
        QVERIFY(!run.err.isEmpty());
    }
};

QTEST_MAIN(FaultsToolTest)
#include "faults_tool_test.moc"
