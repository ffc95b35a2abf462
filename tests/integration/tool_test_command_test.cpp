// rx350-tool instrument test against rx350-sim: the grid's rows on standard output, the verdict
// in the exit status, and each way the instrument can fail to deliver.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTest>
#include <algorithm>
#include <memory>

#include "support/sim_process.h"
#include "support/test_support.h"
#include "support/tool_process.h"
#include "system/instance_lock.h"

using namespace rx350;
using testing::RunTool;
using testing::SimProcess;

namespace {

// Takes the element at index from the document's rows array as an object.
QJsonObject Row(const QJsonObject& json, int index) {
    return json.value(QStringLiteral("rows")).toArray().at(index).toObject();
}

}  // namespace

// Each test starts a simulator in a scenario, runs the test command, and checks the grid text or
// JSON document together with the exit status: 0 for OK, 1 for NG and 2 when no usable result
// came.
class ToolTestCommandTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;

private slots:
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void aPassingCablePrintsTheGridAndExitsZero() {
        SimProcess sim;
        QVERIFY(sim.Start());
        const auto run = RunTool({"instrument", "test"});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // 13 is the header plus the twelve result rows that the JSON document also carries. Four
        // lines follow the grid, among them the cable type, the GND drop and, last, the verdict.
        QCOMPARE(lines.size(), 13 + 4);
        QCOMPARE(lines[0].simplified(), QStringLiteral("测试项目 测试结果 参考值 判定"));
        QCOMPARE(lines[1].simplified(), QStringLiteral("Vcc 0.23Ω 0 - 1.0Ω OK"));
        QCOMPARE(lines[3].simplified(), QStringLiteral("D+ 1.2Ω 0.0 - 3.0Ω OK"));
        QCOMPARE(lines[6].simplified(), QStringLiteral("芯片协议 A:iOS9 iOS7,8,9 OK"));
        QCOMPARE(lines[10].simplified(), QStringLiteral("76数据 76 01 02 03 04 05 06 07 08 09"));
        QCOMPARE(lines[11].simplified(), QStringLiteral("78(MSN) C07K4LMPF9TT 已写 OK"));
        QCOMPARE(lines[13], QStringLiteral("数据线类型：苹果数据线"));
        QCOMPARE(lines[14], QStringLiteral("GND压降:0.01V"));
        QCOMPARE(lines.last(), QStringLiteral("OK"));
        // The columns line up on a terminal, where a Chinese character takes two columns.
        const auto column = [](const QString& line, const QString& cell) {
            // The display column of cell is the count of characters before it, plus one more for
            // each character at or above U+2E80, since those take two columns. For example, '测试项目
            // ' before a cell gives 4 × 2 + 1 = 9.
            const QString before = line.left(line.indexOf(cell));
            return before.size() + int(std::count_if(before.begin(), before.end(), [](QChar c) {
                       return c.unicode() >= 0x2E80;
                   }));
        };
        // A measured value must start under the header's result column, and row 5's value must
        // start under the reference column.
        QCOMPARE(column(lines[1], QStringLiteral("0.23Ω")),
                 column(lines[0], QStringLiteral("测试结果")));
        QCOMPARE(column(lines[5], QStringLiteral("有")),
                 column(lines[0], QStringLiteral("参考值")));
    }

    void theJsonDocumentCarriesRowsAndValuesInTheirUnits() {
        SimProcess sim;
        // fail-resistance gives D+ 3.52 Ω, above the 3.0 Ω top of its reference range, so JSON row
        // 2, the D+ row, is NG and the run exits 1.
        QVERIFY(sim.Start({"--scenario", "fail-resistance"}));
        const auto run = RunTool({"instrument", "test", "--json"});
        QCOMPARE(run.exitCode, 1);
        const QJsonObject json = run.Json();
        QCOMPARE(json.value("status").toString(), QStringLiteral("ng"));
        QCOMPARE(json.value("exitCode").toInt(), 1);
        QCOMPARE(json.value("result").toString(), QStringLiteral("NG"));
        QCOMPARE(json.value("pass").toBool(), false);
        QCOMPARE(json.value("rows").toArray().size(), 12);
        // The row text is rounded to one decimal, 3.5Ω, while the record keeps 3.52.
        QCOMPARE(Row(json, 2).value("measured").toString(), QStringLiteral("3.5Ω"));
        QCOMPARE(Row(json, 2).value("verdict").toString(), QStringLiteral("NG"));
        QCOMPARE(Row(json, 0).value("verdict").toString(), QStringLiteral("OK"));
        QVERIFY(Row(json, 9).value("verdict").isNull());  // the 76 data are never judged
        const QJsonObject record = json.value("record").toObject();
        QCOMPARE(record.value("measured").toObject().value("dpResistanceOhm").toDouble(), 3.52);
        QCOMPARE(record.value("measured").toObject().value("gndResistanceOhm").toDouble(), 1.35);
        QCOMPARE(record.value("codes").toObject().value("dp").toInt(), 11);
        QCOMPARE(record.value("limits").toObject().value("standbyVoltageV").toDouble(), 4.5);
        // 344 hex characters at two per byte make a 172-byte record, one more than the 171 that
        // the wrong-size scenario reports.
        QCOMPARE(json.value("recordHex").toString().size(), 344);
        QCOMPARE(json.value("outputVoltageV").toDouble(), 5.1);
    }

    void failingCablesExitOneWithTheirRows() {
        struct Case {
            const char* scenario;
            int row;
            const char* measured;
        };
        // Each scenario fails one row with a text in place of a number. The row index counts the
        // header line as 0.
        const Case cases[] = {
            {"fail-open", 1, "开路"},
            {"fail-short", 3, "与GND短路"},
            {"fail-crossed", 4, "交叉到D+"},
            {"fail-chip", 6, "B:iOS6"},
        };
        for (const Case& c : cases) {
            SimProcess sim;
            QVERIFY(sim.Start({"--scenario", c.scenario}));
            const auto run = RunTool({"instrument", "test"});
            QCOMPARE(run.exitCode, 1);
            const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(lines.last(), QStringLiteral("NG"));
            QVERIFY2(lines[c.row].contains(QString::fromUtf8(c.measured)),
                     qPrintable(lines[c.row]));
            QVERIFY2(lines[c.row].endsWith(QStringLiteral("NG")), qPrintable(lines[c.row]));
            // Each simulator is stopped before the next scenario's simulator starts.
            sim.Stop();
        }
    }

    void theChipsTextsAreDecodedFromGbk() {
        SimProcess sim;
        // endless starts a test that never ends on its own, which leaves time to inject a record
        // while the tool waits.
        QVERIFY(sim.Start({"--scenario", "endless"}));
        QProcess tool;
        // The tool runs as a QProcess so its standard error can be read while it runs; the 20 s
        // timeout outlasts the 10 s wait below.
        tool.start(QStringLiteral(RX350_TOOL_PATH),
                   {"instrument", "test", "--json", "--timeout", "20"});
        QElapsedTimer clock;
        clock.start();
        QByteArray err;
        // This waits up to 10 s for the tool's in-progress text, so the record is sent to a tool
        // that is already waiting for a result.
        while (!err.contains("测试中") && clock.elapsed() < 10000) {
            tool.waitForReadyRead(50);
            err += tool.readAllStandardError();
        }
        QVERIFY2(err.contains("测试中"), err.constData());
        // "测试" and "序列" in code page 936, as the chip sends them.
        sim.process().write("record msn-text=\xB2\xE2\xCA\xD4 asn-text=\xD0\xF2\xC1\xD0\n");
        // The command is flushed to the simulator's standard input before the tool is awaited.
        sim.process().waitForBytesWritten(1000);
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        const QJsonObject json = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        // Row 10 carries the MSN text; it is the same row as lines[11] in the grid, where the
        // header line comes first.
        QCOMPARE(Row(json, 10).value("measured").toString(), QStringLiteral("测试"));
        QCOMPARE(json.value("record").toObject().value("chip").toObject().value("asn").toString(),
                 QStringLiteral("序列"));
    }

    void aRecordOfTheWrongSizeExitsTwoAskingForFirmware() {
        SimProcess sim;
        // wrong-size sends a 171-byte record, one short of the 172 bytes seen in the JSON test
        // above; the tool asks for new firmware and exits 2.
        QVERIFY(sim.Start({"--scenario", "wrong-size"}));
        const auto run = RunTool({"instrument", "test", "--json"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.Json().value("status").toString(), QStringLiteral("wrong-size"));
        QCOMPARE(run.Json().value("recordLength").toInt(), 171);
        QVERIFY2(run.err.contains(QStringLiteral("必须更新固件才能正常工作！")),
                 qPrintable(run.err));
    }

    void noResultInTimeExitsTwoAndSaysWhatWasSeen() {
        {
            SimProcess sim;
            QVERIFY(sim.Start({"--scenario", "endless"}));
            // Half a second is printed back with three decimals, 0.500 s, and nothing goes to
            // standard output when no result came.
            const auto run = RunTool({"instrument", "test", "--timeout", "0.5"});
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.contains(
                         QStringLiteral("the test started but no result came within 0.500 s")),
                     qPrintable(run.err));
            QVERIFY(run.out.isEmpty());
        }
        SimProcess sim;
        // silent gives no sign of a started test, so started is false, unlike the endless case
        // above.
        QVERIFY(sim.Start({"--scenario", "silent"}));
        const auto run = RunTool({"instrument", "test", "--timeout", "1", "--json"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.Json().value("status").toString(), QStringLiteral("no-answer"));
        QCOMPARE(run.Json().value("started").toBool(), false);
    }

    void anAbsentInstrumentExitsTwo() {
        // No simulator is started here, so no instrument is on the bus.
        const auto run = RunTool({"instrument", "test", "--json"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.Json().value("status").toString(), QStringLiteral("absent"));
        QVERIFY2(run.err.contains(QStringLiteral("仪器未连接")), qPrintable(run.err));
    }

    void anInstrumentOwnedByAnotherCopyIsRefusedWithTheOccupiedText() {
        SimProcess sim;
        QVERIFY(sim.Start());
        // This test process plays the other copy: it holds the ownership lock.
        auto owner = platform::InstanceLock::TryAcquire("QVX");
        QVERIFY(owner);
        // test, info and settings get are each refused while the lock is held.
        for (const QStringList& command :
             {QStringList{"instrument", "test"}, QStringList{"instrument", "info"},
              QStringList{"instrument", "settings", "get"}}) {
            const auto run = RunTool(command + QStringList{"--json"});
            QCOMPARE(run.exitCode, 2);
            QCOMPARE(run.Json().value("status").toString(), QStringLiteral("occupied"));
            QVERIFY2(run.err.contains(QStringLiteral("仪器已被占用")), qPrintable(run.err));
        }
        // Releasing the lock lets the same command through again, which shows that the refusal
        // came from the lock alone.
        owner.reset();
        QCOMPARE(RunTool({"instrument", "test"}).exitCode, 0);
    }

    void badOptionsAreUsageErrors() {
        // 64 is the sysexits usage code. A zero timeout, a non-number, an unknown option and
        // --device without a value are all refused with the usage line.
        for (const QStringList& args : {QStringList{"instrument", "test", "--timeout", "0"},
                                        QStringList{"instrument", "test", "--timeout", "soon"},
                                        QStringList{"instrument", "test", "--fast"},
                                        QStringList{"instrument", "test", "--device"}}) {
            const auto run = RunTool(args);
            QCOMPARE(run.exitCode, 64);
            QVERIFY2(run.err.contains(QStringLiteral("usage: rx350-tool instrument test")),
                     qPrintable(run.err));
        }
    }
};

// Runs the tests with a console application object and no GUI.
QTEST_GUILESS_MAIN(ToolTestCommandTest)
#include "tool_test_command_test.moc"
