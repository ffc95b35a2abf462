// Many stations on one PostgreSQL server (a private cluster this test starts): each result is
// stored there once however often it is sent, a serial's attempts are numbered over every
// station, a password comes from the password file only, and a forwarder catches up after the
// server was down or killed in the middle of a batch.
#include <QFile>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

#include "store/forwarder.h"
#include "store/postgres_store.h"
#include "store/sqlite_store.h"
#include "support/history_samples.h"
#include "support/pg_cluster.h"
#include "support/test_support.h"
#include "support/tool_process.h"

using namespace rx350;
using namespace rx350::history;
using testing::MakeSampleRecord;
using testing::SampleResult;

namespace {

constexpr int64_t kMay1 = 1714521600000;

HistoryRecord Sample(int64_t time, const std::string& station, const std::string& serial,
                     uint16_t failed = 0) {
    SampleResult s;
    s.timeUtcMs = time;
    s.station = station;
    s.serial = serial;
    s.failed = failed;
    return MakeSampleRecord(s);
}

std::unique_ptr<SqliteStore> Local(const QString& path) {
    auto store = SqliteStore::Open(path);
    return store ? std::move(*store) : nullptr;
}

std::unique_ptr<PostgresStore> Server(const QString& address) {
    auto server = PostgresStore::Connect(address.toStdString(), 10);
    if (!server) qWarning("%s", server.error().message.c_str());
    return server ? std::move(*server) : nullptr;
}

int64_t SendAll(SqliteStore& local, PostgresStore& server) {
    int64_t sent = 0;
    while (true) {
        const StoreResult<int64_t> batch = ForwardBatch(local, server, 7);
        if (!batch || *batch == 0) return batch ? sent : -1;
        sent += *batch;
    }
}

}  // namespace

class HistoryServerTest : public QObject {
    Q_OBJECT
    testing::PgCluster cluster_;
    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        QVERIFY2(cluster_.Start(), qPrintable(cluster_.Error()));
        QVERIFY2(cluster_.Sql("CREATE DATABASE central"), qPrintable(cluster_.Error()));
        QVERIFY2(cluster_.Sql("CREATE DATABASE spare"), qPrintable(cluster_.Error()));
    }

    void stationsForwardOnceAndAttemptsCountOverStations() {
        auto a = Local(dir_.path() + "/a.sqlite");
        auto b = Local(dir_.path() + "/b.sqlite");
        // Cable S is tested at station A, then B, then A again.
        std::vector<HistoryRecord> atA = {Sample(kMay1, "A", "S", 1),
                                          Sample(kMay1 + 3000, "A", "S"),
                                          Sample(kMay1 + 4000, "A", "T")};
        std::vector<HistoryRecord> atB = {Sample(kMay1 + 2000, "B", "S", 4),
                                          Sample(kMay1 + 5000, "B", ""),
                                          Sample(kMay1 + 6000, "B", "Q\"\\{,}")};
        QVERIFY(a->InsertMany(atA).ok());
        QVERIFY(b->InsertMany(atB).ok());
        QCOMPARE(atA[1].attempt, 2);  // each station numbers what it has seen

        auto server = Server(cluster_.Address("central"));
        QVERIFY(server);
        QCOMPARE(SendAll(*a, *server), 3);
        QCOMPARE(SendAll(*b, *server), 3);
        QCOMPARE(a->UnforwardedCount(server->Address()).value(), 0);
        std::vector<HistoryRecord> again = {Sample(kMay1 + 7000, "A", "Q\"\\{,}")};
        QVERIFY(a->InsertMany(again).ok());

        // Sent again (a station that did not hear the server's answer): nothing doubles.
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "again");
            raw.setDatabaseName(dir_.path() + "/a.sqlite");
            QVERIFY(raw.open());
            QVERIFY(QSqlQuery(raw).exec("UPDATE results SET forwarded_at = NULL"));
            raw.close();
        }
        QSqlDatabase::removeDatabase("again");
        QCOMPARE(SendAll(*a, *server), 4);
        QCOMPARE(cluster_.Value("SELECT count(*) FROM results", "central"), QStringLiteral("7"));
        // A serial with the array syntax's own signs is numbered like any other.
        QCOMPARE(server->Find(again[0].uuid)->value().attempt, 2);

        // On the server, S's tests are numbered 1, 2, 3 by time over both stations.
        const auto found = server->Find(atA[1].uuid);
        QVERIFY(found.ok() && found->has_value());
        QCOMPARE((*found)->attempt, 3);
        QCOMPARE((*found)->rows, atA[1].rows);
        QCOMPARE((*found)->record, atA[1].record);
        QCOMPARE(server->Find(atB[0].uuid)->value().attempt, 2);

        const StoreResult<StatsReport> stats = server->Stats({});
        QVERIFY(stats.ok());
        QCOMPARE(stats->total.tested, 7);
        QCOMPARE(stats->total.ok, 5);
        QCOMPARE(stats->total.firstTested, 4);  // S, T, Q and the one without a serial
        QCOMPARE(stats->total.ngPerItem[0], 1);
        QCOMPARE(stats->perStation.at("B").tested, 3);
        HistoryFilter onlyS;
        onlyS.serial = "S";
        const auto page = server->Page(onlyS, std::nullopt, 2);
        QVERIFY(page.ok());
        QCOMPARE(page->size(), size_t{2});
        QCOMPARE(page->front().uuid, atA[1].uuid);
        const auto rest = server->Page(onlyS, CursorAfter(page->back()), 10);
        QCOMPARE(rest->size(), size_t{1});
        QCOMPARE(rest->front().uuid, atA[0].uuid);

        // The tool reads the server as it reads a station's file.
        testing::TestEnvironment env;
        const auto run =
            testing::RunTool({"history", "stats", "--server", cluster_.Address("central"),
                              "--station", "A", "--json"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.Json().value("total").toObject().value("tested").toInt(), 4);
        const auto list =
            testing::RunTool({"history", "list", "--server", cluster_.Address("central"),
                              "--serial", "S", "--json"});
        QCOMPARE(list.Json().value("results").toArray().size(), 3);
    }

    void aPasswordComesFromThePasswordFileOnly() {
        const QString address = cluster_.Address("plant", "station");
        const auto inAddress =
            PostgresStore::Connect((address + "&password=station-pw").toStdString(), 5);
        QVERIFY(!inAddress);
        QCOMPARE(inAddress.error().fault, StoreFault::Refused);
        const auto inUri = PostgresStore::CheckAddress("postgresql://station:pw@host/plant");
        QVERIFY(!inUri);

        qputenv("PGPASSFILE", (dir_.path() + "/none").toLocal8Bit());
        const auto without = PostgresStore::Connect(address.toStdString(), 5);
        QVERIFY(!without);
        QCOMPARE(without.error().fault, StoreFault::Unreachable);

        QFile passwords(dir_.path() + "/pgpass");
        QVERIFY(passwords.open(QIODevice::WriteOnly));
        passwords.write("*:*:*:station:station-pw\n");
        passwords.close();
        passwords.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", passwords.fileName().toLocal8Bit());
        auto withFile = PostgresStore::Connect(address.toStdString(), 5);
        QVERIFY2(withFile.ok(), withFile ? "" : withFile.error().message.c_str());

        // A station allowed only to read and write the tables another one created sends its
        // results all the same.
        auto creator = Server(cluster_.Address("central"));
        QVERIFY(creator);
        QVERIFY(
            cluster_.Sql("GRANT SELECT, INSERT, UPDATE ON results, rx350_schema TO station; "
                         "GRANT USAGE ON SEQUENCE results_id_seq TO station",
                         "central"));
        auto station =
            PostgresStore::Connect(cluster_.Address("central", "station").toStdString(), 5);
        qunsetenv("PGPASSFILE");
        QVERIFY2(station.ok(), station ? "" : station.error().message.c_str());
        const StoreResult<int64_t> sent = (*station)->InsertBatch({Sample(kMay1, "C", "P-1")});
        QVERIFY2(sent.ok(), sent ? "" : sent.error().message.c_str());
        QCOMPARE(*sent, 1);
    }

    void twoStationsCatchingUpAtOnceNumberEachSerialOnce() {
        // Each round: 300 cables tested at A, then at B, while the server was away; both send
        // their backlog at the same moment, each in one batch.
        for (int round = 0; round < 4; ++round) {
            QVERIFY(cluster_.Sql("DROP TABLE IF EXISTS results, rx350_schema, products, audit",
                                 "central"));
            const QString tag = QString::number(round);
            auto a = Local(dir_.path() + "/race-a" + tag + ".sqlite");
            auto b = Local(dir_.path() + "/race-b" + tag + ".sqlite");
            std::vector<HistoryRecord> atA;
            std::vector<HistoryRecord> atB;
            for (int i = 0; i < 300; ++i) {
                const std::string serial = "R" + std::to_string(round) + "-" + std::to_string(i);
                atA.push_back(Sample(kMay1 + i * 10, "A", serial));
                atB.push_back(Sample(kMay1 + i * 10 + 5, "B", serial));
            }
            QVERIFY(a->InsertMany(atA).ok());
            QVERIFY(b->InsertMany(atB).ok());
            auto toA = Server(cluster_.Address("central"));
            auto toB = Server(cluster_.Address("central"));
            QVERIFY(toA && toB);
            // A station's store belongs to its thread: the batches are read here, sent there.
            const std::vector<HistoryRecord> batchA = *a->Unforwarded(toA->Address(), 1000);
            const std::vector<HistoryRecord> batchB = *b->Unforwarded(toB->Address(), 1000);
            std::atomic<int> ready{0};
            StoreResult<int64_t> sentA = int64_t{0};
            StoreResult<int64_t> sentB = int64_t{0};
            const auto send = [&](const std::vector<HistoryRecord>& batch, PostgresStore& server,
                                  StoreResult<int64_t>& sent) {
                ++ready;
                while (ready.load() < 2) {
                }
                sent = server.InsertBatch(batch);
            };
            std::thread first([&] { send(batchA, *toA, sentA); });
            std::thread second([&] { send(batchB, *toB, sentB); });
            first.join();
            second.join();
            QVERIFY(sentA.ok() && sentB.ok());
            QCOMPARE(*sentA + *sentB, int64_t{600});
            // Every serial: attempt 1 at A (the earlier test), attempt 2 at B.
            QCOMPARE(cluster_.Value("SELECT count(*) FROM results WHERE attempt = 1 AND station "
                                    "= 'A'",
                                    "central"),
                     QStringLiteral("300"));
            QCOMPARE(cluster_.Value("SELECT count(*) FROM results WHERE attempt = 2 AND station "
                                    "= 'B'",
                                    "central"),
                     QStringLiteral("300"));
        }
    }

    void aPasswordHiddenAnywhereInTheAddressIsRefusedAndNeverShown() {
        const char* hidden[] = {
            "dbname=postgresql://owner:s3cret-pw@db.example/plant",
            "host=db.example dbname='user=owner password=s3cret-pw'",
            "postgresql://db.example/plant?dbname=postgresql://owner:s3cret-pw@db.example/x",
            "postgresql://owner:s3cret-pw@db.example/plant",
            "postgresql://db.example/plant?password=s3cret-pw",
            "service=plant sslpassword=s3cret-pw",
        };
        testing::TestEnvironment env;
        for (const char* address : hidden) {
            const StoreResult<> checked = PostgresStore::CheckAddress(address);
            QVERIFY2(!checked, address);
            QCOMPARE(checked.error().fault, StoreFault::Refused);
            QVERIFY2(PostgresStore::DisplayAddress(address).find("s3cret") == std::string::npos,
                     PostgresStore::DisplayAddress(address).c_str());
            const auto run =
                testing::RunTool({"history", "sync", "--db", dir_.path() + "/hidden.sqlite",
                                  "--server", address, "--json"});
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(run.Json().value("status").toString(), QStringLiteral("refused"));
            QVERIFY2(!run.out.contains("s3cret") && !run.err.contains("s3cret"),
                     qPrintable(run.out + run.err));
        }
        // An address without one passes, however its values look.
        QVERIFY(PostgresStore::CheckAddress("host=db.example dbname=plant user=passwordless"));
    }

    void aNewServerReceivesEverythingItLacks() {
        QVERIFY(
            cluster_.Sql("DROP TABLE IF EXISTS results, rx350_schema, products, audit", "central"));
        auto local = Local(dir_.path() + "/moving.sqlite");
        std::vector<HistoryRecord> first;
        for (int i = 0; i < 5; ++i)
            first.push_back(Sample(kMay1 + i, "M", "M" + std::to_string(i)));
        QVERIFY(local->InsertMany(first).ok());
        auto central = Server(cluster_.Address("central"));
        auto spare = Server(cluster_.Address("spare"));
        QVERIFY(central && spare);
        QCOMPARE(SendAll(*local, *central), 5);
        // The station is moved to another server: it gets the five, and what comes after.
        QCOMPARE(local->UnforwardedCount(spare->Address()).value(), 5);
        std::vector<HistoryRecord> later = {Sample(kMay1 + 10, "M", "M9")};
        QVERIFY(local->InsertMany(later).ok());
        QCOMPARE(SendAll(*local, *spare), 6);
        QCOMPARE(cluster_.Value("SELECT count(*) FROM results", "spare"), QStringLiteral("6"));
        // Back to the first: only what it lacks.
        QCOMPARE(local->UnforwardedCount(central->Address()).value(), 1);
        QCOMPARE(SendAll(*local, *central), 1);
        QCOMPARE(SendAll(*local, *spare), 0);
        QCOMPARE(cluster_.Value("SELECT count(*) FROM results", "central"), QStringLiteral("6"));
    }

    void theReleasedStepsMakeTodaysServerColumns() {
        // A server set up by the first version, from its literal steps, then used by today's.
        QVERIFY(
            cluster_.Sql("DROP TABLE IF EXISTS results, rx350_schema, products, audit", "central"));
        QString steps =
            "CREATE TABLE rx350_schema (version INTEGER NOT NULL); INSERT INTO "
            "rx350_schema VALUES (1);";
        for (const std::string& sql : PostgresStore::MigrationStep(0))
            steps += QString::fromStdString(sql) + ";";
        QVERIFY2(cluster_.Sql(steps, "central"), qPrintable(cluster_.Error()));
        auto server = Server(cluster_.Address("central"));
        QVERIFY(server);
        QCOMPARE(*server->InsertBatch({Sample(kMay1, "V1", "V-1")}), int64_t{1});
        // A new field of a result needs a new step: the released ones make today's columns.
        QStringList expected{"id"};
        for (const ColumnSpec& c : ResultColumns()) expected << QString::fromStdString(c.name);
        // The two product columns came with version 2, after received_at.
        expected.insert(expected.size() - 2, "received_at");
        QCOMPARE(cluster_.Value("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) "
                                "FROM information_schema.columns WHERE table_name = 'results'",
                                "central"),
                 expected.join(','));
    }

    void aForwarderCatchesUpWhenTheServerReturns() {
        QCOMPARE(
            cluster_.Sql("DROP TABLE IF EXISTS results, rx350_schema, products, audit", "central"),
            true);
        const QString path = dir_.path() + "/offline.sqlite";
        auto local = Local(path);
        std::vector<HistoryRecord> records;
        for (int i = 0; i < 40; ++i)
            records.push_back(Sample(kMay1 + i, "offline", "C" + std::to_string(i % 9)));
        QVERIFY(local->InsertMany(records).ok());
        cluster_.Stop();
        Forwarder forwarder(path, cluster_.Address("central").toStdString(), nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(
            !forwarder.CurrentStatus().reachable && forwarder.CurrentStatus().waiting == 40, 20000);
        QVERIFY(!forwarder.CurrentStatus().problem.empty());
        QVERIFY(cluster_.Resume());
        QTRY_COMPARE_WITH_TIMEOUT(forwarder.CurrentStatus().waiting, 0, 60000);
        QVERIFY(forwarder.CurrentStatus().reachable);
        QCOMPARE(cluster_.Value("SELECT count(*) FROM results", "central"), QStringLiteral("40"));
    }

    void aServerKilledMidForwardLosesAndDoublesNothing() {
        QVERIFY(
            cluster_.Sql("DROP TABLE IF EXISTS results, rx350_schema, products, audit", "central"));
        const QString path = dir_.path() + "/backlog.sqlite";
        auto local = Local(path);
        std::vector<HistoryRecord> records;
        const int count = 20000;
        for (int i = 0; i < count; ++i)
            records.push_back(Sample(kMay1 + i, "backlog", "B" + std::to_string(i % 997)));
        QVERIFY(local->InsertMany(records).ok());
        {
            Forwarder forwarder(path, cluster_.Address("central").toStdString(), nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(forwarder.CurrentStatus().forwarded >= 1000, 60000);
            cluster_.Stop(QStringLiteral("immediate"));
            QTRY_VERIFY_WITH_TIMEOUT(!forwarder.CurrentStatus().reachable, 20000);
            // The kill came in the middle: part was forwarded, a backlog still waits.
            const Forwarder::Status atKill = forwarder.CurrentStatus();
            QVERIFY2(atKill.waiting > 0 && atKill.forwarded < count,
                     qPrintable(QStringLiteral("%1 waiting, %2 forwarded")
                                    .arg(atKill.waiting)
                                    .arg(atKill.forwarded)));
            QVERIFY(cluster_.Resume());
            QTRY_COMPARE_WITH_TIMEOUT(forwarder.CurrentStatus().waiting, 0, 120000);
        }
        QCOMPARE(cluster_.Value("SELECT count(*) FROM results", "central"), QString::number(count));
        QCOMPARE(cluster_.Value("SELECT count(DISTINCT uuid) FROM results", "central"),
                 QString::number(count));
        QCOMPARE(cluster_.Value("SELECT max(attempt) FROM results WHERE serial = 'B5'", "central"),
                 QStringLiteral("21"));
    }
};

QTEST_GUILESS_MAIN(HistoryServerTest)
#include "history_server_test.moc"
