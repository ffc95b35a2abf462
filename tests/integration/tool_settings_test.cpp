// rx350-tool instrument settings get / set against rx350-sim: the named form, its round trip with
// Reserved carried, and the dialog's checks guarding every write.
#include <QFile>
#include <QJsonArray>
#include <QTest>
#include <memory>

#include "support/sim_process.h"
#include "support/test_support.h"
#include "support/tool_process.h"

using namespace rx350;
using testing::RunTool;
using testing::SimProcess;

namespace {

// The sim's stored record (sim/settings_handlers.cpp) as the instrument sends it.
const QString kSimReserved = QStringLiteral("44332211a5a5a5a501000000ffffffff50607080");

}  // namespace

// Each test starts its own simulator and runs the tool as a separate process, so every check rests
// only on what the tool printed and on what a later get reads back from the simulator.
class ToolSettingsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;

    // Writes the text into the per-test directory and returns its path. If the file cannot be
    // opened, the path comes back empty and the tool then fails to read it. The QFile closes when
    // the method returns, so the tool sees the whole text.
    QString WriteFile(const QString& name, const QByteArray& text) {
        const QString path = env_->path() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(text);
        return path;
    }

    // A failed run only puts a warning on the test log and still returns whatever JSON was
    // printed, so the caller's comparisons are what report the mismatch.
    QJsonObject Get() {
        const auto run = RunTool({"instrument", "settings", "get", "--json"});
        if (run.exitCode != 0) qWarning("settings get: %s", qPrintable(run.err));
        return run.Json();
    }

private slots:
    // A fresh environment for each test function keeps the files one test writes out of the next.
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void getPrintsNamedFieldsInTheirUnits() {
        SimProcess sim;
        QVERIFY(sim.Start());
        const auto text = RunTool({"instrument", "settings", "get"});
        QCOMPARE(text.exitCode, 0);
        // The text form names every field and prints each value with that field's own precision,
        // 1.00 beside 4.5; Reserved is printed behind '#' as spaced hex bytes.
        for (const char* line :
             {"AppleImp = 1.00", "AppleDpDmResMax = 3.00", "AppleStandbyVoltage = 4.5",
              "GeneralImp = 1.50", "GeneralTryCount = 2",
              "# Reserved = 44 33 22 11 a5 a5 a5 a5 01 00 00 00 ff ff ff ff 50 60 70 80"})
            QVERIFY2(text.out.contains(QString::fromUtf8(line)), line);

        const QJsonObject json = Get();
        const QJsonObject fields = json.value("settings").toObject();
        QCOMPARE(fields.value("AppleImp").toDouble(), 1.0);
        QCOMPARE(fields.value("GeneralImp").toDouble(), 1.5);
        QCOMPARE(fields.value("AppleStandbyVoltage").toDouble(), 4.5);
        QCOMPARE(fields.value("AppleShield").toInt(), 1);
        QCOMPARE(fields.value("Reserved").toString(), kSimReserved);
        // 176 hex characters at two per byte make an 88-byte record, the length the settings-size
        // scenario below names as the expected one.
        QCOMPARE(json.value("recordHex").toString().size(), 176);
    }

    void aRoundTripChangesTheGivenFieldsAndCarriesReserved() {
        SimProcess sim;
        QVERIFY(sim.Start());
        const auto got = RunTool({"instrument", "settings", "get"});
        QCOMPARE(got.exitCode, 0);
        // The form printed by get is edited in place and fed back to set, so every field not
        // replaced goes back with its read value.
        QString form = got.out;
        form.replace(QStringLiteral("AppleImp = 1.00"), QStringLiteral("AppleImp = 2.1"));
        form.replace(QStringLiteral("GeneralDpDmResMax = 5.00"),
                     QStringLiteral("GeneralDpDmResMax = 12.34"));
        // Msn and AppleStandbyVoltage take list texts here instead of numbers; the space after the
        // 1 limits the match to that value alone.
        form.replace(QStringLiteral("Msn = 1 "), QStringLiteral("Msn = 未写 "));
        form.replace(QStringLiteral("AppleStandbyVoltage = 4.5"),
                     QStringLiteral("AppleStandbyVoltage = 免测"));
        const auto set = RunTool(
            {"instrument", "settings", "set", WriteFile("form.txt", form.toUtf8()), "--json"});
        QCOMPARE(set.exitCode, 0);
        QCOMPARE(set.Json().value("status").toString(), QStringLiteral("written"));
        // Four fields were edited, so four are reported as changed; fields given back with their
        // read value are not counted.
        QCOMPARE(set.Json().value("changed").toArray().size(), 4);

        // A fresh get reads what the instrument stored, not what set claimed to write.
        const QJsonObject after = Get().value("settings").toObject();
        QCOMPARE(after.value("AppleImp").toDouble(), 2.1);  // 210, not 209
        QCOMPARE(after.value("GeneralDpDmResMax").toDouble(), 12.34);
        // The list text 未写 reads back as item number 2, and 免测 reads back as 0.0.
        QCOMPARE(after.value("Msn").toInt(), 2);
        QCOMPARE(after.value("AppleStandbyVoltage").toDouble(), 0.0);
        // A field the form did not touch keeps its read value.
        QCOMPARE(after.value("AppleTryCount").toInt(), 3);
        QCOMPARE(after.value("Reserved").toString(), kSimReserved);

        // The JSON document of get, given back as it is, changes nothing and writes nothing.
        const auto again = RunTool({"instrument", "settings", "get", "--json"});
        // The JSON document from get is accepted as a form too, with Reserved included.
        const auto same = RunTool({"instrument", "settings", "set",
                                   WriteFile("form.json", again.out.toUtf8()), "--json"});
        QCOMPARE(same.exitCode, 0);
        QCOMPARE(same.Json().value("status").toString(), QStringLiteral("unchanged"));
        // A Reserved equal to the stored one raises no warning; only a differing one is reported,
        // as the next test shows.
        QVERIFY2(!same.err.contains(QStringLiteral("Reserved")), qPrintable(same.err));
    }

    void aFieldFromAJsonFormIsWrittenAndAForeignReservedIsNot() {
        SimProcess sim;
        QVERIFY(sim.Start());
        // A partial JSON form sets only the fields it names. Its Reserved differs from the stored
        // record, so the tool warns, keeps the stored bytes and still exits 0.
        const auto set =
            RunTool({"instrument", "settings", "set",
                     WriteFile("part.json", R"({"GeneralTryCount": 7, "Reserved": "00"})")});
        QCOMPARE(set.exitCode, 0);
        QVERIFY2(set.err.contains(QStringLiteral("Reserved is carried as read")),
                 qPrintable(set.err));
        const QJsonObject after = Get().value("settings").toObject();
        QCOMPARE(after.value("GeneralTryCount").toInt(), 7);
        QCOMPARE(after.value("Reserved").toString(), kSimReserved);
    }

    void aFailedCheckLeavesTheInstrumentUnchanged() {
        SimProcess sim;
        QVERIFY(sim.Start());
        // This is the whole record before any attempt. It is compared at the end to show that no
        // refused form wrote anything.
        const QString before = Get().value("recordHex").toString();
        struct Case {
            const char* form;
            int step;
            const char* message;
        };
        // Each form fails one numbered check of the dialog. The first form also holds a valid
        // GeneralTryCount = 4, which must not be written either, as the final comparison proves.
        const Case cases[] = {
            {"AppleImp = 10.5\nGeneralTryCount = 4\n", 1, "苹果电源线电阻上限错误,请设成0-10.0Ω"},
            {"AppleStandbyVoltage = 5.5\n", 4, "待机电压下限错误,请设成免测或者2.0-5.0V"},
            {"GeneralDpDmResMin = abc\n", 7, "'abc' is not a valid floating point value"},
            {"GeneralTryCount = 11\n", 9, "普通出错尝试次数错误,请设成0-10"},
        };
        for (const Case& c : cases) {
            const auto run =
                RunTool({"instrument", "settings", "set", WriteFile("bad.txt", c.form), "--json"});
            // A refusal exits 1, reports the failing check's step number and puts its message on
            // standard error.
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.Json().value("status").toString(), QStringLiteral("refused"));
            QCOMPARE(run.Json().value("step").toInt(), c.step);
            QVERIFY2(run.err.contains(QString::fromUtf8(c.message)), qPrintable(run.err));
        }
        QCOMPARE(Get().value("recordHex").toString(), before);
    }

    void aBrokenFileIsRefusedBeforeTheInstrumentIsAsked() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "settings-mute"}));  // an answer would not come anyway
        struct Case {
            QByteArray text;
            const char* error;
        };
        // The cases cover both text and JSON forms: an unknown name, a line without '=', a JSON
        // value that is neither a number nor a text, and JSON that does not parse as an object.
        const Case cases[] = {
            {"Colour = red\n", "line 1: unknown field 'Colour'"},
            {"AppleImp 1\n", "line 1: expected Name = value"},
            {"{\"AppleImp\": [1]}", "AppleImp must be a number or a text"},
            {"{\"AppleImp\": 1", "not a JSON object"},
        };
        for (const Case& c : cases) {
            const auto run =
                RunTool({"instrument", "settings", "set", WriteFile("broken", c.text), "--json"});
            // The mute scenario never answers, so a tool that had asked the instrument would end
            // with no-answer and exit 2; bad-file with exit 1 shows that each file was rejected
            // while it was being read.
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.Json().value("status").toString(), QStringLiteral("bad-file"));
            QVERIFY2(run.err.contains(QString::fromUtf8(c.error)), qPrintable(run.err));
        }
        // A path that does not exist fails as unreadable. It runs without --json, so only the
        // message is checked.
        const auto missing =
            RunTool({"instrument", "settings", "set", env_->path() + "/missing.txt"});
        QCOMPARE(missing.exitCode, 1);
        QVERIFY2(missing.err.contains(QStringLiteral("cannot read")), qPrintable(missing.err));
    }

    void aListValueOutsideTheListIsNamed() {
        SimProcess sim;
        QVERIFY(sim.Start());
        // GeneralShield is a list field and 3 is past its last item; the message lists every
        // allowed item with its number.
        const auto run = RunTool(
            {"instrument", "settings", "set", WriteFile("list.txt", "GeneralShield = 3\n")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(
            run.err.contains(QStringLiteral(
                "line 1: GeneralShield: '3' is not an item of the list (0 无, 1 有, 2 连GND)")),
            qPrintable(run.err));
    }

    void noOrAWrongAnswerExitsTwo() {
        {
            // The inner block ends the first SimProcess before the second is created, so each run
            // meets a single scenario.
            SimProcess sim;
            QVERIFY(sim.Start({"--scenario", "settings-size"}));
            const auto run = RunTool({"instrument", "settings", "get", "--json"});
            // An answer of the wrong length exits 2 as bad-answer, and the message names both
            // lengths, 87 and 88.
            QCOMPARE(run.exitCode, 2);
            QCOMPARE(run.Json().value("status").toString(), QStringLiteral("bad-answer"));
            QVERIFY2(run.err.contains(QStringLiteral(
                         "读取仪器设置失败! (the settings answer has 87 bytes, not 88)")),
                     qPrintable(run.err));
        }
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "settings-mute"}));
        // A set against the mute scenario gets no answer and exits 2. That sets it apart from
        // refused forms and bad files, which exit 1.
        const auto run = RunTool(
            {"instrument", "settings", "set", WriteFile("ok.txt", "AppleImp = 1\n"), "--json"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.Json().value("status").toString(), QStringLiteral("no-answer"));
    }
};

// Runs the tests with a console application object and no GUI.
QTEST_GUILESS_MAIN(ToolSettingsTest)
#include "tool_settings_test.moc"
