// rx350-tool records every finished test (instrument test, instrument watch) and reads the
// history back: list, export and stats, with their filters.
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QLockFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/history/history_export.h"
#include "store/sqlite_store.h"
#include "support/history_samples.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "support/tool_process.h"

using namespace rx350;
using testing::RunTool;
using testing::SimProcess;

namespace {

// A missing "results" key yields an empty array, so the size checks below fail on it rather than
// crash.
QJsonArray Results(const testing::ToolRun& run) {
    return run.Json().value("results").toArray();
}

// A store at `path` holding `records` as given (another station's texts are not cleaned here).
bool MakeStore(const QString& path, std::vector<history::HistoryRecord> records) {
    // An empty `records` still opens the store at `path`, which the busy-store test relies on to
    // have a file to lock.
    auto store = history::SqliteStore::Open(path);
    return store && (*store)->InsertMany(records).ok();
}

// Builds a sample record that differs from the defaults only in its UTC time and serial, so the
// filter tests can place records at exact instants.
history::HistoryRecord At(int64_t utcMs, const std::string& serial = "T") {
    testing::SampleResult s;
    s.timeUtcMs = utcMs;
    s.serial = serial;
    return testing::MakeSampleRecord(s);
}

// Runs the tool with TZ set to `zone`.
testing::ToolRun RunInZone(const char* zone, const QStringList& arguments) {
    // TZ is set in this process so the tool started by RunTool sees that zone, and it is unset
    // afterwards so later runs use the default zone again.
    qputenv("TZ", zone);
    const testing::ToolRun run = RunTool(arguments);
    qunsetenv("TZ");
    return run;
}

}  // namespace

class ToolHistoryTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;

private slots:
    // Each test gets a fresh environment, so stores and files from one test do not carry over to
    // the next.
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    // Two passing tests and then a failing one, all on serial SN-1, give three records with
    // attempts 1 to 3; the rest of the test reads them back through list, stats and export.
    void testsAreRecordedNumberedListedExportedAndCounted() {
        {
            SimProcess sim;
            QVERIFY(sim.Start());
            for (int i = 0; i < 2; ++i) {
                // The serial is padded with a space and a tab to show it is trimmed, and the
                // operator is a spreadsheet formula that the CSV export must turn into plain text.
                const auto run =
                    RunTool({"instrument", "test", "--serial", " SN-1\t", "--lot", "L1",
                             "--operator", "=HYPERLINK(\"x\")", "--station", "S1", "--json"});
                QCOMPARE(run.exitCode, 0);
                const QJsonObject history = run.Json().value("history").toObject();
                QVERIFY2(history.value("recorded").toBool(), qPrintable(run.out));
                // Attempts are counted per serial, so the i-th run is attempt i + 1.
                QCOMPARE(history.value("attempt").toInt(), i + 1);
                QVERIFY(history.value("store").toString().startsWith(env_->path() + "/data/"));
            }
            // A --no-history run still succeeds but gives no history object, and it is not
            // counted: the list below holds three records, not four.
            const auto skipped = RunTool({"instrument", "test", "--no-history", "--json"});
            QCOMPARE(skipped.exitCode, 0);
            QVERIFY(skipped.Json().value("history").isNull());
        }
        {
            SimProcess sim;
            // The fail-open scenario makes the test fail, so the tool exits 1 and records an NG
            // result as the third attempt.
            QVERIFY(sim.Start({"--scenario", "fail-open"}));
            QCOMPARE(RunTool({"instrument", "test", "--serial", "SN-1"}).exitCode, 1);
        }

        const auto list = RunTool({"history", "list", "--json"});
        QCOMPARE(list.exitCode, 0);
        const QJsonArray all = Results(list);
        // Results come newest first: index 0 is the NG run, index 2 the first passing run.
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
        // The record hex is 344 characters, so 172 bytes at two digits a byte.
        QCOMPARE(first.value("recordHex").toString().size(), 344);

        // Filters combine: verdict NG and serial SN-1 leave only the third run.
        const auto ng =
            RunTool({"history", "list", "--verdict", "ng", "--serial", "SN-1", "--json"});
        QCOMPARE(Results(ng).size(), 1);
        QCOMPARE(Results(RunTool({"history", "list", "--since", "2999-01-01", "--json"})).size(),
                 0);
        // --limit 2 returns two of the three records.
        QCOMPARE(Results(RunTool({"history", "list", "--limit", "2", "--json"})).size(), 2);
        const auto text = RunTool({"history", "list"});
        // The plain-text list prints one line per record with no header, so three records give
        // three newline characters.
        QCOMPARE(text.out.count('\n'), 3);
        QVERIFY2(text.out.contains(QStringLiteral("NG  SN-1")), qPrintable(text.out));

        const auto stats = RunTool({"history", "stats", "--json"});
        QCOMPARE(stats.exitCode, 0);
        const QJsonObject total = stats.Json().value("total").toObject();
        QCOMPARE(total.value("tested").toInt(), 3);
        QCOMPARE(total.value("ok").toInt(), 2);
        QCOMPARE(total.value("ng").toInt(), 1);
        // All three records carry serial SN-1, whose first attempt passed, so the expected
        // first-pass yield is 1.0 even though one of the three results is NG.
        QCOMPARE(total.value("firstPassYield").toDouble(), 1.0);
        // The single NG is counted against the vcc item, which the text form of stats prints as
        // "Vcc".
        QCOMPARE(total.value("ngPerItem").toObject().value("vcc").toInt(), 1);
        QCOMPARE(stats.Json().value("perStation").toArray().at(0).toObject().value("station"),
                 QJsonValue("S1"));
        QVERIFY(RunTool({"history", "stats"}).out.contains(QStringLiteral("NG per item: Vcc 1")));

        const QString csvPath = env_->path() + "/out.csv";
        QCOMPARE(RunTool({"history", "export", "--csv", "-o", csvPath}).exitCode, 0);
        QFile csv(csvPath);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray bytes = csv.readAll();
        // The CSV begins with a fixed three-byte prefix and then the header, starting with the
        // uuid and the two time columns.
        QVERIFY(
            bytes.startsWith("\xEF\xBB\xBF"
                             "uuid,time_utc,local_time,"));
        // Lines end in CRLF: one header plus three records make four.
        QCOMPARE(bytes.count("\r\n"), 4);
        // The operator formula comes out as a quoted field with a leading apostrophe and each
        // inner quote doubled, so a spreadsheet shows it as text.
        QVERIFY(bytes.contains(",\"'=HYPERLINK(\"\"x\"\")\","));
        const auto json = RunTool({"history", "export", "--json"});
        // The JSON export is a bare array rather than an object, and its first entry is the same
        // record the list shows first.
        const QJsonArray exported = QJsonDocument::fromJson(json.out.toUtf8()).array();
        QCOMPARE(exported.size(), 3);
        QCOMPARE(exported.at(0).toObject().value("uuid"), newest.value("uuid"));

        // The wrong way round is a usage error.
        QCOMPARE(RunTool({"history", "export", "--csv", "--json"}).exitCode, 64);
        // An unparsable date is a usage error, while a store path that does not exist is an
        // ordinary failure with exit 1.
        QCOMPARE(RunTool({"history", "list", "--since", "yesterday"}).exitCode, 64);
        QCOMPARE(RunTool({"history", "list", "--db", env_->path() + "/none.sqlite"}).exitCode, 1);
    }

    // Watch mode runs until terminated, printing one JSON line per test the instrument starts by
    // itself and recording each; a summary follows termination.
    void aWatchPrintsAndRecordsEveryTestUntilInterrupted() {
        SimProcess sim;
        QVERIFY(sim.Start());
        QProcess watch;
        watch.start(QStringLiteral(RX350_TOOL_PATH),
                    {"instrument", "watch", "--json", "--lot", "L9"});
        QVERIFY(watch.waitForStarted());
        QByteArray notes;
        // Standard error is collected until the tool announces that it is watching, so no record
        // is sent before the tool is listening for it.
        QTRY_VERIFY_WITH_TIMEOUT((notes += watch.readAllStandardError()).contains("watching"),
                                 10000);
        // Tests started with the instrument's own key: the records come unasked.
        sim.Send("record vbus=3");
        // Each record sent to the sim should give exactly one line on standard output; the test
        // expects the vbus=3 record to come out NG.
        QTRY_VERIFY_WITH_TIMEOUT(watch.canReadLine(), 10000);
        const QJsonObject ng = QJsonDocument::fromJson(watch.readLine()).object();
        QCOMPARE(ng.value("result").toString(), QStringLiteral("NG"));
        QCOMPARE(ng.value("lot").toString(), QStringLiteral("L9"));
        QVERIFY(ng.value("history").toObject().value("recorded").toBool());
        sim.Send("record");
        QTRY_VERIFY_WITH_TIMEOUT(watch.canReadLine(), 10000);
        QCOMPARE(QJsonDocument::fromJson(watch.readLine()).object().value("result").toString(),
                 QStringLiteral("OK"));
        // terminate asks the tool to stop; it is expected to exit 0 and write a summary with
        // status "interrupted" and the count of results it printed.
        watch.terminate();
        QVERIFY(watch.waitForFinished(10000));
        QCOMPARE(watch.exitCode(), 0);
        // After the process ends, what is left on standard output is the summary object.
        const QJsonObject end = QJsonDocument::fromJson(watch.readAll()).object();
        QCOMPARE(end.value("status").toString(), QStringLiteral("interrupted"));
        QCOMPARE(end.value("results").toInt(), 2);
        // Both watched tests were recorded under lot L9.
        QCOMPARE(Results(RunTool({"history", "list", "--lot", "L9", "--json"})).size(), 2);
    }

    // A journal file beside the store, holding one JSON line for a record of the same serial, must
    // be merged into the store before the tool numbers and records a new test.
    void aKilledWindowsJournalIsTakenInBeforeTheToolRecords() {
        // The window was killed right after a verdict of this cable: its journal is all there is.
        const QString folder = env_->path() + "/data/rx350";
        QVERIFY(QDir().mkpath(folder));
        const history::HistoryRecord earlier =
            At(QDateTime::currentMSecsSinceEpoch() - 3600000, "SN-J");
        QFile journal(folder + "/history.sqlite.journal-0badc0de");
        QVERIFY(journal.open(QIODevice::WriteOnly));
        // One record per line, ended by a newline.
        journal.write((history::RecordJson(earlier) + "\n").c_str());
        journal.close();
        SimProcess sim;
        QVERIFY(sim.Start());
        const auto run = RunTool({"instrument", "test", "--serial", "SN-J", "--json"});
        QCOMPARE(run.exitCode, 0);
        // Attempt 2 shows the journal's record was already counted when the new one was numbered.
        QCOMPARE(run.Json().value("history").toObject().value("attempt").toInt(), 2);
        // The merged journal is removed.
        QVERIFY(!journal.exists());
        const QJsonArray both = Results(RunTool({"history", "list", "--serial", "SN-J", "--json"}));
        QCOMPARE(both.size(), 2);
        // Newest first, so the journal's record is at index 1 and keeps its own uuid and attempt
        // 1.
        QCOMPARE(both.at(1).toObject().value("uuid").toString(),
                 QString::fromStdString(earlier.uuid));
        QCOMPARE(both.at(1).toObject().value("attempt").toInt(), 1);
    }

    // The store is locked by an exclusive transaction and its pending lock file is held too; the
    // tool must still keep the result in a pending side file, and take it in on the next run once
    // both are released.
    void aLockedStoreAndABusySideFileStillKeepTheResult() {
        const QString path = env_->path() + "/busy.sqlite";
        QVERIFY(MakeStore(path, {}));
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "tool-holder");
        holder.setDatabaseName(path);
        QVERIFY(holder.open());
        // BEGIN EXCLUSIVE keeps other connections from writing to the store until COMMIT.
        QVERIFY(QSqlQuery(holder).exec("BEGIN EXCLUSIVE"));
        QLockFile other(path + ".pending.lock");
        // tryLock(0) takes the lock without waiting; it must be held before the tool runs.
        QVERIFY(other.tryLock(0));
        SimProcess sim;
        QVERIFY(sim.Start());
        const auto kept = RunTool({"instrument", "test", "--db", path, "--serial", "K", "--json"});
        QCOMPARE(kept.exitCode, 0);
        const QJsonObject history = kept.Json().value("history").toObject();
        // recorded false with kept 1 means the result lives only in the side file named by keptIn.
        QCOMPARE(history.value("recorded").toBool(), false);
        QCOMPARE(history.value("kept").toInt(), 1);
        QVERIFY2(history.value("keptIn").toString().startsWith(path + ".pending-"),
                 qPrintable(kept.out));
        QVERIFY(QSqlQuery(holder).exec("COMMIT"));
        holder.close();
        // The handle is dropped before removeDatabase, as Qt needs no live QSqlDatabase for a
        // connection that is removed.
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase("tool-holder");
        other.unlock();
        const auto next = RunTool({"instrument", "test", "--db", path, "--serial", "K", "--json"});
        // Attempt 2 and two listed results show the kept result was taken into the store before
        // the new one was numbered.
        QCOMPARE(next.Json().value("history").toObject().value("attempt").toInt(), 2);
        QCOMPARE(Results(RunTool({"history", "list", "--db", path, "--json"})).size(), 2);
    }

    // Records around two clock changes check that day and time bounds are read in the local zone
    // in force at the time they name, not at a fixed offset.
    void filterBoundsHoldAcrossClockChanges() {
        const QString path = env_->path() + "/dst.sqlite";
        // Sao Paulo, 2018-11-04: 00:00 -03 became 01:00 -02. Berlin, 2024-03-31: 02:00 CET
        // became 03:00 CEST.
        const int64_t lastEveningSaoPaulo = 1541298600000;  // 2018-11-04T02:30Z, Nov 3 23:30 -03
        const int64_t nextMorningSaoPaulo = 1541302200000;  // 2018-11-04T03:30Z, 01:30 -02
        const int64_t beforeGapBerlin = 1711845000000;      // 2024-03-31T00:30Z, 01:30 CET
        const int64_t afterGapBerlin = 1711848600000;       // 2024-03-31T01:30Z, 03:30 CEST
        QVERIFY(MakeStore(path, {At(lastEveningSaoPaulo), At(nextMorningSaoPaulo),
                                 At(beforeGapBerlin), At(afterGapBerlin)}));
        // Collects the uuids of a run's results, to tell which record a filter picked.
        const auto uuidsOf = [](const testing::ToolRun& run) {
            QStringList uuids;
            for (const QJsonValue& r : Results(run)) uuids << r.toObject().value("uuid").toString();
            return uuids;
        };
        // The same date for --since and --until covers that local day; on 2018-11-03 in Sao Paulo
        // only the 23:30 record falls in it.
        const auto day =
            RunInZone("America/Sao_Paulo", {"history", "list", "--db", path, "--since",
                                            "2018-11-03", "--until", "2018-11-03", "--json"});
        QCOMPARE(Results(day).size(), 1);
        const auto next =
            RunInZone("America/Sao_Paulo", {"history", "list", "--db", path, "--since",
                                            "2018-11-04", "--until", "2018-11-04", "--json"});
        QCOMPARE(Results(next).size(), 1);
        // Each day picks a different one of the two records, so neither bound moved by the lost
        // hour.
        QVERIFY(uuidsOf(day) != uuidsOf(next));
        // A time in the gap is its end: 02:00 and 03:00 are the same bound, and 02:30 no earlier.
        for (const char* since : {"2024-03-31T02:00", "2024-03-31T02:30", "2024-03-31T03:00"}) {
            // Only the record after the gap, at 03:30 CEST, is at or after each bound; the one at
            // 01:30 CET and both 2018 records are before it.
            const auto run = RunInZone("Europe/Berlin", {"history", "list", "--db", path, "--since",
                                                         since, "--until", "2024-04-01", "--json"});
            QCOMPARE(Results(run).size(), 1);
        }
    }

    // Each malformed option value must give exit 64 and name the option on standard error.
    void badOptionValuesAreUsageErrors() {
        const QString path = env_->path() + "/options.sqlite";
        std::vector<history::HistoryRecord> records;
        // Twelve records one second apart, so a limit of ten shows as a cut.
        for (int i = 0; i < 12; ++i) records.push_back(At(1714521600000 + i * 1000));
        QVERIFY(MakeStore(path, records));
        // "010" is read as decimal ten, not octal eight, so ten of the twelve come back.
        QCOMPARE(
            Results(RunTool({"history", "list", "--db", path, "--limit", "010", "--json"})).size(),
            10);
        // Hex and negative limits, empty texts and a whitespace-only station are each refused.
        const QStringList bad[] = {
            {"--limit", "0x10"}, {"--limit", "-1"},  {"--since", ""}, {"--until", ""},
            {"--serial", ""},    {"--station", " "}, {"--lot", ""},   {"--verdict", ""},
        };
        for (const QStringList& option : bad) {
            const auto run = RunTool(QStringList{"history", "list", "--db", path} + option);
            QVERIFY2(run.exitCode == 64, qPrintable(option.join(' ')));
            // The error text must mention the option itself, such as "--limit".
            QVERIFY2(run.err.contains(option.first()), qPrintable(run.err));
        }
        // Two GBK serials would both be read as the same replacement text: refused, named.
        for (const char* command : {"history list --db \"$1\"", "instrument test --no-history"}) {
            QProcess shell;
            shell.start("/bin/sh", {"-c",
                                    QStringLiteral("\"$0\" %1 --serial \"$(printf "
                                                   "'\\262\\342A')\"")
                                        .arg(command),
                                    QStringLiteral(RX350_TOOL_PATH), path});
            QVERIFY(shell.waitForFinished(30000));
            QCOMPARE(shell.exitCode(), 64);
            QVERIFY(shell.readAllStandardError().contains("--serial"));
        }
    }

    // Control characters in the serial, station, a row's measured text and its item name are
    // stored as given; no output of list, stats or export may contain any of the three control
    // characters checked.
    void textsFromElsewhereNeverDriveTheTerminal() {
        const QString path = env_->path() + "/hostile.sqlite";
        history::HistoryRecord hostile = At(1714521600000, "\x1b]0;owned\x07SN");
        hostile.station = "line\x1b[2J";
        // Row 10 of the sample record carries the hostile measured text, verdict and item name.
        hostile.rows[10].measured = "\x1b[31mMSN";
        hostile.rows[10].verdict = "NG";
        // The literal is split so the "2" is not taken into the preceding hex escape, which in C++
        // swallows every following hex digit.
        hostile.rows[10].item =
            "78(MSN)\xc2\x9b"
            "2J";
        QVERIFY(MakeStore(path, {hostile}));
        for (const QStringList& command : {QStringList{"history", "list", "--db", path},
                                           {"history", "stats", "--db", path},
                                           {"history", "list", "--db", path, "--json"},
                                           {"history", "export", "--json", "--db", path}}) {
            const auto run = RunTool(command);
            QCOMPARE(run.exitCode, 0);
            QVERIFY2(!run.out.contains(QChar(0x1b)) && !run.out.contains(QChar(0x07)) &&
                         !run.out.contains(QChar(0x9b)),
                     qPrintable(command.join(' ')));
        }
        // The text list shows the escape as the visible characters "\x1b" instead of dropping it.
        QVERIFY(RunTool({"history", "list", "--db", path}).out.contains("\\x1b]0;owned"));
        // JSON carries the stored text exactly.
        const auto json = RunTool({"history", "list", "--db", path, "--json"});
        QCOMPARE(Results(json).at(0).toObject().value("serial").toString(),
                 QString::fromStdString(hostile.serial));
    }

    // The store's folder is made unwritable to the tool, by running it as uid 65534 when the test
    // runs as root or by removing write permission otherwise; the list must still read both
    // records.
    void aStoreThisUserMayOnlyReadIsRead() {
        // A folder of another user's (root's, read as nobody), or one made read-only.
        QTemporaryDir shared(QDir::tempPath() + "/rx350-shared-XXXXXX");
        QVERIFY(shared.isValid());
        const QString path = shared.path() + "/history.sqlite";
        QVERIFY(MakeStore(path, {At(1714521600000), At(1714521601000)}));
        {
            // Made by the program before what was sent was kept per server.
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "older");
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery query(raw);
            // Dropping these tables, the index and the two columns and setting user_version to 4
            // leaves a store in the older layout, which the tool must read even though it cannot
            // write.
            QVERIFY(query.exec("DROP TABLE forward_target") && query.exec("DROP TABLE sent") &&
                    query.exec("DROP TABLE products") && query.exec("DROP TABLE audit") &&
                    query.exec("DROP INDEX results_product") &&
                    query.exec("ALTER TABLE results DROP COLUMN product_part") &&
                    query.exec("ALTER TABLE results DROP COLUMN product_revision") &&
                    query.exec("PRAGMA user_version = 4"));
            raw.close();
        }
        QSqlDatabase::removeDatabase("older");
        // No WAL file exists before the run, so one afterwards would have been made by the tool.
        QVERIFY(!QFile::exists(path + "-wal"));
        QProcess tool;
        QStringList arguments{"history", "list", "--db", path, "--json"};
        // Root can write anywhere, so only running as another user makes the folder unwritable to
        // the tool.
        if (geteuid() == 0) {
            QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                     QFile::ExeOwner | QFile::ReadOther |
                                                     QFile::ExeOther);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
            // setpriv drops to uid and gid 65534 with no extra groups; the folder and file stay
            // readable by others.
            tool.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups",
                                              RX350_TOOL_PATH} +
                                      arguments);
        } else {
            // Without the write bit on the folder the tool cannot create any file beside the
            // store.
            QFile::setPermissions(shared.path(), QFile::ReadOwner | QFile::ExeOwner);
            tool.start(RX350_TOOL_PATH, arguments);
        }
        QVERIFY(tool.waitForFinished(30000));
        const QByteArray out = tool.readAllStandardOutput();
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        QCOMPARE(QJsonDocument::fromJson(out).object().value("results").toArray().size(), 2);
        QVERIFY(!QFile::exists(path + "-wal"));
        // Write permission is restored so the temporary folder can be removed.
        QFile::setPermissions(shared.path(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A regular file named "blocked" makes blocked/h.sqlite impossible to create, so nothing can
    // record the result.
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
        // Exit 3 with status "not-recorded" tells a caller the verdict exists only in this output;
        // kept 0 shows no side file could be made either.
        QCOMPARE(run.Json().value("status").toString(), QStringLiteral("not-recorded"));
        QCOMPARE(run.Json().value("result").toString(), QStringLiteral("OK"));
        QCOMPARE(run.Json().value("history").toObject().value("recorded").toBool(), false);
        QCOMPARE(run.Json().value("history").toObject().value("kept").toInt(), 0);
        QVERIFY2(run.err.contains(QStringLiteral("NOT RECORDED")), qPrintable(run.err));
        const auto text =
            RunTool({"instrument", "test", "--db", env_->path() + "/blocked/h.sqlite"});
        // The text form exits 3 as well and still prints the verdict.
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
