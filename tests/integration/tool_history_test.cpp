// rx350-tool records every finished test (instrument test, instrument watch) and reads the
// history back: list, export and stats, with their filters.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>
#include <memory>

#include "support/sim_process.h"
#include "support/test_support.h"
#include "support/tool_process.h"

using namespace rx350;
using testing::RunTool;
using testing::SimProcess;

namespace {

QJsonArray Results(const testing::ToolRun& run) {
    return run.Json().value("results").toArray();
}

}  // namespace

class ToolHistoryTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;

private slots:
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void testsAreRecordedNumberedListedExportedAndCounted() {
        {
            SimProcess sim;
            QVERIFY(sim.Start());
            for (int i = 0; i < 2; ++i) {
                const auto run =
                    RunTool({"instrument", "test", "--serial", " SN-1\t", "--lot", "L1",
                             "--operator", "=HYPERLINK(\"x\")", "--station", "S1", "--json"});
                QCOMPARE(run.exitCode, 0);
                const QJsonObject history = run.Json().value("history").toObject();
                QVERIFY2(history.value("recorded").toBool(), qPrintable(run.out));
                QCOMPARE(history.value("attempt").toInt(), i + 1);
                QVERIFY(history.value("store").toString().startsWith(env_->path() + "/data/"));
            }
            const auto skipped = RunTool({"instrument", "test", "--no-history", "--json"});
            QCOMPARE(skipped.exitCode, 0);
            QVERIFY(skipped.Json().value("history").isNull());
        }
        {
            SimProcess sim;
            QVERIFY(sim.Start({"--scenario", "fail-open"}));
            QCOMPARE(RunTool({"instrument", "test", "--serial", "SN-1"}).exitCode, 1);
        }

        const auto list = RunTool({"history", "list", "--json"});
        QCOMPARE(list.exitCode, 0);
        const QJsonArray all = Results(list);
        QCOMPARE(all.size(), 3);
        const QJsonObject newest = all.at(0).toObject();
        QCOMPARE(newest.value("result").toString(), QStringLiteral("NG"));
        QCOMPARE(newest.value("attempt").toInt(), 3);
        QCOMPARE(newest.value("source").toString(), QStringLiteral("tool"));
        QCOMPARE(newest.value("rows").toArray().at(0).toObject().value("measured").toString(),
                 QStringLiteral("开路"));
        const QJsonObject first = all.at(2).toObject();
        QCOMPARE(first.value("serial").toString(), QStringLiteral("SN-1"));
        QCOMPARE(first.value("lot").toString(), QStringLiteral("L1"));
        QCOMPARE(first.value("station").toString(), QStringLiteral("S1"));
        QVERIFY(first.value("instrument").toObject().value("serialNumber").toInteger() != 0);
        QCOMPARE(first.value("limitsHex").toString().size(), 176);  // the 88-byte settings
        QCOMPARE(first.value("recordHex").toString().size(), 344);

        const auto ng =
            RunTool({"history", "list", "--verdict", "ng", "--serial", "SN-1", "--json"});
        QCOMPARE(Results(ng).size(), 1);
        QCOMPARE(Results(RunTool({"history", "list", "--since", "2999-01-01", "--json"})).size(),
                 0);
        QCOMPARE(Results(RunTool({"history", "list", "--limit", "2", "--json"})).size(), 2);
        const auto text = RunTool({"history", "list"});
        QCOMPARE(text.out.count('\n'), 3);
        QVERIFY2(text.out.contains(QStringLiteral("NG  SN-1")), qPrintable(text.out));

        const auto stats = RunTool({"history", "stats", "--json"});
        QCOMPARE(stats.exitCode, 0);
        const QJsonObject total = stats.Json().value("total").toObject();
        QCOMPARE(total.value("tested").toInt(), 3);
        QCOMPARE(total.value("ok").toInt(), 2);
        QCOMPARE(total.value("ng").toInt(), 1);
        QCOMPARE(total.value("firstPassYield").toDouble(), 1.0);
        QCOMPARE(total.value("ngPerItem").toObject().value("vcc").toInt(), 1);
        QCOMPARE(stats.Json().value("perStation").toArray().at(0).toObject().value("station"),
                 QJsonValue("S1"));
        QVERIFY(RunTool({"history", "stats"}).out.contains(QStringLiteral("NG per item: Vcc 1")));

        const QString csvPath = env_->path() + "/out.csv";
        QCOMPARE(RunTool({"history", "export", "--csv", "-o", csvPath}).exitCode, 0);
        QFile csv(csvPath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        QVERIFY(
            bytes.startsWith("\xEF\xBB\xBF"
                             "uuid,time_utc,local_time,"));
        QCOMPARE(bytes.count("\r\n"), 4);
        QVERIFY(bytes.contains(",\"'=HYPERLINK(\"\"x\"\")\","));
        const auto json = RunTool({"history", "export", "--json"});
        const QJsonArray exported = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(exported.size(), 3);
        QCOMPARE(exported.at(0).toObject().value("uuid"), newest.value("uuid"));

        // The wrong way round is a usage error.
        QCOMPARE(RunTool({"history", "export", "--csv", "--json"}).exitCode, 64);
        QCOMPARE(RunTool({"history", "list", "--since", "yesterday"}).exitCode, 64);
        QCOMPARE(RunTool({"history", "list", "--db", env_->path() + "/none.sqlite"}).exitCode, 1);
    }

    void aWatchPrintsAndRecordsEveryTestUntilInterrupted() {
        SimProcess sim;
        QVERIFY(sim.Start());
        QProcess watch;
        watch.start(QStringLiteral(RX350_TOOL_PATH),
                    {"instrument", "watch", "--json", "--lot", "L9"});
        QVERIFY(watch.waitForStarted());
        QByteArray notes;
        QTRY_VERIFY_WITH_TIMEOUT((notes += watch.readAllStandardError()).contains("watching"),
                                 10000);
        // Tests started with the instrument's own key: the records come unasked.
        sim.Send("record vbus=3");
        QTRY_VERIFY_WITH_TIMEOUT(watch.canReadLine(), 10000);
        const QJsonObject ng = QJsonDocument::fromJson(watch.readLine()).object();
        QCOMPARE(ng.value("result").toString(), QStringLiteral("NG"));
        QCOMPARE(ng.value("lot").toString(), QStringLiteral("L9"));
        QVERIFY(ng.value("history").toObject().value("recorded").toBool());
        sim.Send("record");
        QTRY_VERIFY_WITH_TIMEOUT(watch.canReadLine(), 10000);
        QCOMPARE(QJsonDocument::fromJson(watch.readLine()).object().value("result").toString(),
                 QStringLiteral("OK"));
        watch.terminate();
        QVERIFY(watch.waitForFinished(10000));
        QCOMPARE(watch.exitCode(), 0);
        const QJsonObject end = QJsonDocument::fromJson(watch.readAll()).object();
        QCOMPARE(end.value("status").toString(), QStringLiteral("interrupted"));
        QCOMPARE(end.value("results").toInt(), 2);
        QCOMPARE(Results(RunTool({"history", "list", "--lot", "L9", "--json"})).size(), 2);
    }

    void aTestThatCannotBeRecordedStillGivesItsVerdictAndSaysSo() {
        QFile blocker(env_->path() + "/blocked");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SimProcess sim;
        QVERIFY(sim.Start());
        const auto run =
            RunTool({"instrument", "test", "--db", env_->path() + "/blocked/h.sqlite", "--json"});
        // The verdict is given, and the caller hears that nothing keeps it.
        QCOMPARE(run.exitCode, 3);
        QCOMPARE(run.Json().value("status").toString(), QStringLiteral("not-recorded"));
        QCOMPARE(run.Json().value("result").toString(), QStringLiteral("OK"));
        QCOMPARE(run.Json().value("history").toObject().value("recorded").toBool(), false);
        QCOMPARE(run.Json().value("history").toObject().value("kept").toInt(), 0);
        QVERIFY2(run.err.contains(QStringLiteral("NOT RECORDED")), qPrintable(run.err));
        const auto text =
            RunTool({"instrument", "test", "--db", env_->path() + "/blocked/h.sqlite"});
        QCOMPARE(text.exitCode, 3);
        QVERIFY2(text.out.contains(QStringLiteral("OK")), qPrintable(text.out));
        // --no-history records nothing and says so by its exit status alone.
        QCOMPARE(RunTool({"instrument", "test", "--no-history", "--db",
                          env_->path() + "/blocked/h.sqlite"})
                     .exitCode,
                 0);
    }
};

QTEST_GUILESS_MAIN(ToolHistoryTest)
#include "tool_history_test.moc"
