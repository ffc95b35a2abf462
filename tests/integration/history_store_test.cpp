// The station's SQLite history: numbering, queries and counters against the results it holds,
// the schema's version, and the writer's side file when the store is locked, damaged or cannot
// be written.
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <map>
#include <random>

#include "core/history/history_export.h"
#include "core/history/history_sql.h"
#include "store/history_service.h"
#include "store/history_writer.h"
#include "store/result_journal.h"
#include "store/sqlite_store.h"
#include "support/history_samples.h"

using namespace rx350;
using namespace rx350::history;
using testing::MakeSampleRecord;
using testing::SampleResult;

namespace {

// Every sample time in these tests is an offset from this value in milliseconds, so all results
// fall within a few days after it.
constexpr int64_t kMay1 = 1714521600000;  // 2024-05-01T00:00:00Z

// A plain SQLite connection to a store file beside the store's own, to look into it or change
// it behind the store's back; closed and removed with this object.
class RawStore {
public:
    // Qt keeps connections by name, so each live RawStore needs a name no other open connection
    // uses. A failed open is only recorded in open_, and callers check IsOpen() before querying.
    RawStore(const QString& name, const QString& path) : name_(name) {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", name_);
        raw.setDatabaseName(path);
        open_ = raw.open();
    }
    // database(name_, false) fetches the connection without reopening it. Any QSqlQuery made from
    // Query() must be gone before this runs, or Qt warns that the connection is still in use; the
    // tests declare their queries after the RawStore so they are destroyed first.
    ~RawStore() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    bool IsOpen() const { return open_; }
    // Each call returns a fresh query bound to this connection; the connection is not reopened.
    QSqlQuery Query() const { return QSqlQuery(QSqlDatabase::database(name_, false)); }

private:
    QString name_;
    bool open_ = false;
};

// The columns a result gained with products (schema version 6), last in ResultColumns.
constexpr qsizetype kProductColumns = 2;

// A result as the programs before products stored it: without the product columns.
SqlStatement ResultBeforeProducts(const HistoryRecord& record) {
    // This relies on RecordValues giving values in the order of ResultColumns. Cutting the last
    // kProductColumns values and naming only as many leading columns builds a matching statement;
    // with 20 values, 18 columns and 18 "?" marks remain.
    std::vector<SqlValue> values = RecordValues(record);
    values.resize(values.size() - kProductColumns);
    std::string columns, marks;
    for (size_t i = 0; i < values.size(); ++i) {
        columns += (i ? ", " : "") + ResultColumns()[i].name;
        marks += i ? ", ?" : "?";
    }
    return {"INSERT INTO results (" + columns + ") VALUES (" + marks + ")", std::move(values)};
}

// On failure the store's message is printed and nullptr is returned, so a following QVERIFY fails
// with the reason already in the log.
std::unique_ptr<SqliteStore> OpenStore(const QString& path, int busyTimeoutMs = 3000) {
    SqliteStore::Options options;
    options.busyTimeoutMs = busyTimeoutMs;
    auto store = SqliteStore::Open(path, options);
    if (!store) qWarning("%s", store.error().message.c_str());
    return store ? std::move(*store) : nullptr;
}

// A limit of 0 reads every matching result, and the callback returns true to go on. A read error
// is only logged; whatever was gathered is returned, so callers notice it through a wrong count.
std::vector<HistoryRecord> All(HistoryStore& store, const HistoryFilter& filter = {}) {
    std::vector<HistoryRecord> all;
    const StoreResult<> read = store.ForEach(filter, 0, [&](const HistoryRecord& r) {
        all.push_back(r);
        return true;
    });
    if (!read) qWarning("%s", read.error().message.c_str());
    return all;
}

// The test's own model of a filter: sinceMs is inclusive and untilMs exclusive, and an empty
// string or unset optional imposes no condition. serialContains here is a byte-wise,
// case-sensitive find, which is enough for the digit-only serials it is used with.
bool Keeps(const HistoryFilter& f, const HistoryRecord& r) {
    return (!f.sinceMs || r.timeUtcMs >= *f.sinceMs) && (!f.untilMs || r.timeUtcMs < *f.untilMs) &&
           (f.serial.empty() || r.serial == f.serial) &&
           (f.serialContains.empty() || r.serial.find(f.serialContains) != std::string::npos) &&
           (f.station.empty() || r.station == f.station) && (f.lot.empty() || r.lot == f.lot) &&
           (!f.pass || r.pass == *f.pass);
}

// Every field other than time, station and serial keeps the SampleResult default.
HistoryRecord Sample(int64_t timeUtcMs, const char* station, const char* serial) {
    SampleResult s;
    s.timeUtcMs = timeUtcMs;
    s.station = station;
    s.serial = serial;
    return MakeSampleRecord(s);
}

// A small file system mounted over `folder` (root only), so a disk can be full; unmounted with
// this object. Where mounting is not allowed, IsMounted() is false and the test is skipped.
class SmallDisk {
public:
    // The folder must exist before mount can use it. QProcess::execute returns the exit code, or a
    // negative value if mount cannot be started, so anything but 0 counts as not mounted.
    SmallDisk(const QString& folder, const char* size) : folder_(folder) {
        QDir().mkpath(folder);
        mounted_ =
            QProcess::execute("mount", {"-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(size),
                                        "tmpfs", folder}) == 0;
    }
    ~SmallDisk() {
        // A lazy unmount detaches the file system even if a store still has files open on it.
        if (mounted_) QProcess::execute("umount", {"-l", folder_});
    }
    bool IsMounted() const { return mounted_; }
    // Takes `bytes` of it, given back when the file "filler" is removed.
    bool Fill(qint64 bytes) const {
        QFile filler(folder_ + "/filler");
        return filler.open(QIODevice::WriteOnly) && filler.write(QByteArray(bytes, 'f')) == bytes;
    }

private:
    QString folder_;
    bool mounted_ = false;
};

// Rows of a side file, whole or not.
QList<QByteArray> SideLines(const QString& path) {
    // A missing or unreadable file gives an empty list. A file ending in '\n' yields a final empty
    // element, so whole lines are all the elements before it.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().split('\n');
}

}  // namespace

// QTest runs each private slot as one test, in declaration order, on one object. All tests share
// dir_, a temporary folder removed with the object, and each uses its own file and connection
// names so they cannot disturb one another.
class HistoryStoreTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString Path(const char* name) const { return dir_.path() + "/" + name; }

private slots:
    // Attempts are numbered per serial, starting at 1. A result with an empty serial is never
    // counted with other unnamed results, so unnamedAgain is also 1.
    void storesNumbersAndFindsResults() {
        auto store = OpenStore(Path("basic.sqlite"));
        QVERIFY(store);
        HistoryRecord first = Sample(kMay1, "line-1", "SN-A");
        HistoryRecord second = Sample(kMay1 + 1000, "line-1", "SN-A");
        HistoryRecord other = Sample(kMay1 + 2000, "line-2", "SN-B");
        HistoryRecord unnamed = Sample(kMay1 + 3000, "line-2", "");
        HistoryRecord unnamedAgain = Sample(kMay1 + 4000, "line-2", "");
        for (HistoryRecord* r : {&first, &second, &other, &unnamed, &unnamedAgain})
            QVERIFY(store->Insert(*r).value());
        QCOMPARE(first.attempt, 1);
        QCOMPARE(second.attempt, 2);
        QCOMPARE(other.attempt, 1);
        QCOMPARE(unnamedAgain.attempt, 1);

        // The same UUID again is the same result: not stored twice, its number kept.
        HistoryRecord again = second;
        // Cleared so the check below shows that Insert writes the stored number back into the
        // record it is given.
        again.attempt = 0;
        QCOMPARE(store->Insert(again).value(), false);
        QCOMPARE(again.attempt, 2);
        // Five distinct UUIDs were stored, so the refused duplicate adds nothing.
        QCOMPARE(store->Count({}).value(), 5);

        const auto found = store->Find(second.uuid);
        QVERIFY(found.ok() && found->has_value());
        QVERIFY(**found == second);
        QVERIFY(!store->Find("00000000-0000-0000-0000-000000000000")->has_value());

        RawStore raw("inspect", Path("basic.sqlite"));
        QVERIFY(raw.IsOpen());
        QSqlQuery query = raw.Query();
        // The store keeps its schema version in user_version and runs in write-ahead-log mode.
        QVERIFY(query.exec("PRAGMA user_version") && query.next());
        QCOMPARE(query.value(0).toInt(), SqliteStore::kSchemaVersion);
        QVERIFY(query.exec("PRAGMA journal_mode") && query.next());
        QCOMPARE(query.value(0).toString(), QStringLiteral("wal"));
    }

    void pagesAndCountersMatchTheResultsForEveryFilter() {
        auto store = OpenStore(Path("many.sqlite"));
        QVERIFY(store);
        // A fixed seed keeps the 600 results, and so any failure, the same on every run.
        std::mt19937 random(7);
        std::vector<HistoryRecord> records;
        for (int i = 0; i < 600; ++i) {
            SampleResult s;
            // Three days, times that share milliseconds now and then, two time zones.
            s.timeUtcMs = kMay1 + int64_t(random() % (3 * 86400)) * 1000;
            // Every 40th result, from i = 1 on, copies the previous time. These equal times make
            // paging break ties on something other than time, or rows would be skipped or repeated
            // at page edges. records.back() exists because i is at least 1.
            if (i % 40 == 1) s.timeUtcMs = records.back().timeUtcMs;
            s.station = i % 3 == 0 ? "line-2" : "line-1";
            // Offsets of −5 h and +8 h move results across midnight differently from UTC, so
            // perDay depends on LocalDay and not on the UTC day.
            s.offsetMinutes = s.station == "line-2" ? -300 : 480;
            // Every seventh result has no serial, and the rest draw from 90 serials, so most
            // serials are tested several times and get attempts above 1.
            s.serial = i % 7 == 0 ? "" : "SN-" + std::to_string(random() % 90);
            s.lot = i % 2 ? "L1" : "L2";
            // A zero mask is drawn three times in seven, so both results without failure bits and
            // results with them occur.
            const uint16_t masks[] = {0, 0, 0, 1, 4, 5, 0x80};
            s.failed = masks[random() % 7];
            records.push_back(MakeSampleRecord(s));
        }
        // Sorted by time before storing so the per-serial attempt numbers can be checked in this
        // order below.
        std::sort(records.begin(), records.end(),
                  [](const auto& a, const auto& b) { return a.timeUtcMs < b.timeUtcMs; });
        // InsertMany writes the attempts it assigns back into records, which the check at the end
        // reads.
        QVERIFY(store->InsertMany(records).ok());
        const std::vector<HistoryRecord> stored = All(*store);
        QCOMPARE(stored.size(), records.size());

        const int64_t hour = 3600000;
        // filters[0] stays empty and keeps everything. The others mix ranges that cut into hours,
        // whole-hour ranges, a range inside one hour, and each single condition, and filters[10]
        // keeps nothing.
        std::vector<HistoryFilter> filters(12);
        filters[1].sinceMs = kMay1 + 5 * hour + 1234;
        filters[1].untilMs = kMay1 + 50 * hour - 99;
        filters[2].sinceMs = kMay1 + 24 * hour;  // whole hours only
        filters[2].untilMs = kMay1 + 48 * hour;
        filters[3].sinceMs = kMay1 + 7 * hour + 10;  // within one hour
        filters[3].untilMs = kMay1 + 7 * hour + 3000000;
        filters[4].station = "line-2";
        filters[4].sinceMs = kMay1 + 30 * hour + 17;
        filters[5].pass = true;
        filters[6].pass = false;
        filters[6].untilMs = kMay1 + 40 * hour + 5;
        filters[7].serial = "SN-7";
        filters[8].lot = "L1";
        filters[9].serialContains = "N-1";
        filters[10].station = "nowhere";
        filters[11].pass = false;
        filters[11].station = "line-1";
        for (size_t i = 0; i < filters.size(); ++i) {
            const HistoryFilter& f = filters[i];
            // Expected counters and results come from the stored rows, in the order All returns
            // them: newest first, the same order Page must follow.
            StatsReport expected;
            std::vector<HistoryRecord> kept;
            for (const HistoryRecord& r : stored) {
                if (!Keeps(f, r)) continue;
                // Counters are keyed by the result's local day and its station.
                expected.Add(r.LocalDay(), r.station, CountersOf(r));
                kept.push_back(r);
            }
            const StoreResult<StatsReport> stats = store->Stats(f);
            QVERIFY(stats.ok());
            // The filter's index goes into the failure message so a mismatch names the filter.
            QVERIFY2(stats->total == expected.total, qPrintable(QString::number(i)));
            QVERIFY2(stats->perStation == expected.perStation, qPrintable(QString::number(i)));
            QVERIFY2(stats->perDay == expected.perDay, qPrintable(QString::number(i)));

            // Page after page, newest first, ends with exactly what the filter keeps.
            std::vector<HistoryRecord> paged;
            std::optional<PageCursor> after;
            while (true) {
                // 37 does not divide 600, so the last page is partial. The loop ends only on an
                // empty page, which also tests that paging past the end returns nothing.
                const auto page = store->Page(f, after, 37);
                QVERIFY(page.ok());
                if (page->empty()) break;
                paged.insert(paged.end(), page->begin(), page->end());
                // The next page starts after the last row seen. With equal times across a page
                // edge this is where rows would be lost or repeated.
                after = CursorAfter(page->back());
            }
            QCOMPARE(paged.size(), kept.size());
            for (size_t k = 0; k < paged.size(); ++k) QCOMPARE(paged[k].uuid, kept[k].uuid);
            QVERIFY(std::is_sorted(paged.begin(), paged.end(), [](const auto& a, const auto& b) {
                return a.timeUtcMs > b.timeUtcMs;
            }));
        }
        // Attempts follow the order of the tests of a serial.
        std::map<std::string, int> seen;
        for (const HistoryRecord& r : records)
            if (!r.serial.empty()) QCOMPARE(r.attempt, ++seen[r.serial]);
        QCOMPARE(All(*store, {}).size(), size_t{600});
        int64_t limited = 0;
        // The callback always returns true, so only the limit of 25 can stop the walk at 25 calls.
        QVERIFY(store->ForEach({}, 25, [&](const HistoryRecord&) { return ++limited > 0; }).ok());
        QCOMPARE(limited, 25);
    }

    // A serial search reads the trigram index where SQLite has one; it must keep exactly what
    // the plain scan keeps: ASCII letters in either case, other letters as typed, '%', '_' and
    // '!' literal, texts too short for the index, and results stored before the index was made.
    void aSerialSearchKeepsWhatThePlainScanKeeps() {
        // 48 results over twelve serials give each serial four results. Since twelve is even, each
        // serial's results all share one station: odd indices are line-1 and even ones line-2.
        const char* serials[] = {"SN-100", "sn-1001", "ABC-42", "xabcx", "abXbc",   "ÄBC-7",
                                 "äbc-7",  "50%_!1",  "50x1",   "a_b!c", "Ω-Ωmega", ""};
        std::vector<HistoryRecord> records;
        for (int i = 0; i < 48; ++i)
            records.push_back(Sample(kMay1 + i * 600000, i % 2 ? "line-1" : "line-2",
                                     serials[static_cast<size_t>(i) % std::size(serials)]));
        // The first 20 results are stored before the index exists, and the other 28 after it.
        const auto half = records.begin() + 20;
        std::vector<HistoryRecord> before(records.begin(), half), after(half, records.end());

        // With trigrams off, this store answers every search by the plain scan and is the
        // reference for the indexed store.
        SqliteStore::Options plainScan;
        plainScan.serialTrigrams = false;
        auto plain = SqliteStore::Open(Path("plain-scan.sqlite"), plainScan);
        QVERIFY(plain);
        std::vector<HistoryRecord> all = records;
        // A copy, since InsertMany rewrites the attempts of the vector it is given.
        QVERIFY((*plain)->InsertMany(all).ok());

        // Half the results are stored by a program that predates the index, the rest after it.
        {
            // Created at today's schema, then cut back below.
            auto old = OpenStore(Path("trigrams.sqlite"));
            QVERIFY(old && old->InsertMany(before).ok());
        }
        {
            // Removes everything newer than schema version 2 and restores the old time index. With
            // user_version set to 2, the next Open must migrate, including building the trigram
            // index over the 20 results already present.
            RawStore raw("downgrade", Path("trigrams.sqlite"));
            QVERIFY(raw.IsOpen());
            QSqlQuery query = raw.Query();
            for (const char* sql :
                 {"DROP TABLE serial_trigrams", "DROP TRIGGER results_trigrams_insert",
                  "DROP TRIGGER results_trigrams_delete", "DROP TRIGGER results_trigrams_update",
                  "DROP INDEX results_counters", "DROP INDEX results_time",
                  "CREATE INDEX results_time ON results (recorded_at, uuid)",
                  "DROP TABLE forward_target", "DROP TABLE sent", "DROP TABLE products",
                  "DROP TABLE audit", "DROP INDEX results_product",
                  "ALTER TABLE results DROP COLUMN product_part",
                  "ALTER TABLE results DROP COLUMN product_revision", "PRAGMA user_version = 2"})
                QVERIFY2(query.exec(sql), sql);
        }
        // Opening runs the migration. The other 28 results then reach the index through its insert
        // trigger rather than through the migration.
        auto indexed = OpenStore(Path("trigrams.sqlite"));
        QVERIFY(indexed && indexed->InsertMany(after).ok());
        {
            RawStore raw("kind", Path("trigrams.sqlite"));
            QVERIFY(raw.IsOpen());
            QSqlQuery query = raw.Query();
            // The schema text of the index table shows it was made as an FTS5 table.
            QVERIFY(query.exec("SELECT sql FROM sqlite_master WHERE name = 'serial_trigrams'") &&
                    query.next());
            QVERIFY(query.value(0).toString().contains("fts5"));
        }

        // Collects UUIDs seven per page. A failing page stops the loop quietly, so an error shows
        // up as a shorter list than the plain scan's.
        const auto uuids = [](HistoryStore& store, const HistoryFilter& f) {
            std::vector<std::string> kept;
            std::optional<PageCursor> cursor;
            while (true) {
                const auto page = store.Page(f, cursor, 7);
                if (!page.ok() || page->empty()) break;
                for (const HistoryRecord& r : *page) kept.push_back(r.uuid);
                cursor = CursorAfter(page->back());
            }
            return kept;
        };
        const struct {
            const char* text;
            // Matches are counted in distinct serials, each stored four times, hence kept * 4
            // below. For example, "x" keeps "xabcx", "abXbc" and "50x1" (3) because ASCII case is
            // ignored. "Ä" keeps only "ÄBC-7", since other letters are not folded. "50_" keeps
            // nothing, since '_' matches only itself.
            int kept;  // of the twelve serials
        } cases[] = {
            {"SN-1", 2}, {"sn-100", 2}, {"abc", 2}, {"ABX", 1}, {"äbc", 1},  {"ÄBC", 1},
            {"Ä", 1},    {"50%", 1},    {"50_", 0}, {"%_!", 1}, {"_b!", 1},  {"b!c", 1},
            {"!1", 1},   {"%", 1},      {"_", 2},   {"Ω-Ω", 1}, {"mega", 1}, {"bc-", 3},
            {"ab", 3},   {"zzz", 0},    {"50x", 1}, {"x", 3},
        };
        for (const auto& c : cases) {
            HistoryFilter f;
            f.serialContains = c.text;
            const std::vector<std::string> expected = uuids(**plain, f);
            // The plain scan is checked against the stated count first, so the two stores cannot
            // agree on a wrong answer.
            QVERIFY2(expected.size() == size_t(c.kept * 4), c.text);
            QVERIFY2(uuids(*indexed, f) == expected, c.text);
            // A station condition together with the serial search, against the plain scan with the
            // same filter.
            f.station = "line-1";
            QVERIFY2(uuids(*indexed, f) == uuids(**plain, f), c.text);
            f.station.clear();
            // The counters must also agree when a serial search selects the results they are built
            // from.
            const auto want = (*plain)->Stats(f);
            const auto got = indexed->Stats(f);
            QVERIFY(want.ok() && got.ok());
            QVERIFY2(got->total == want->total && got->perDay == want->perDay &&
                         got->perStation == want->perStation,
                     c.text);
        }
    }

    // Each block ends its connection before the next opens the file. The store is first created at
    // today's version, then marked as 99, which this program must refuse rather than migrate.
    void aStoreFromANewerProgramOrNoStoreAtAllIsRefused() {
        {
            auto store = OpenStore(Path("newer.sqlite"));
            QVERIFY(store);
        }
        {
            RawStore raw("newer", Path("newer.sqlite"));
            QVERIFY(raw.IsOpen());
            raw.Query().exec("PRAGMA user_version = 99");
        }
        auto newer = SqliteStore::Open(Path("newer.sqlite"));
        QVERIFY(!newer);
        QCOMPARE(newer.error().fault, StoreFault::Newer);

        // 8192 bytes of one repeated letter are not a SQLite file. Open must report the file as
        // damaged and name it in the message.
        QFile garbage(Path("garbage.sqlite"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
        garbage.close();
        auto damaged = SqliteStore::Open(Path("garbage.sqlite"));
        QVERIFY(!damaged);
        QCOMPARE(damaged.error().fault, StoreFault::Damaged);
        QVERIFY(damaged.error().message.find("garbage.sqlite") != std::string::npos);
    }

    void aLockedStoreKeepsResultsInTheSideFileUntilItIsFree() {
        const QString path = Path("locked.sqlite");
        // Creates the file and its schema; the returned store is destroyed at once, releasing the
        // file.
        QVERIFY(OpenStore(path));
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
        holder.setDatabaseName(path);
        QVERIFY(holder.open());
        // An exclusive transaction keeps every other connection from reading or writing until
        // COMMIT.
        QVERIFY(QSqlQuery(holder).exec("BEGIN EXCLUSIVE"));

        SqliteStore::Options quick;
        // A 100 ms busy time-out makes the locked write fail quickly instead of waiting the
        // default three seconds.
        quick.busyTimeoutMs = 100;
        HistoryWriter writer(path, quick);
        HistoryRecord record = Sample(kMay1, "line-1", "SN-L");
        HistoryWriter::Outcome outcome = writer.Write(record);
        QVERIFY(!outcome.stored);
        // kept counts results waiting outside the store. The first line of the side file is the
        // record's JSON exactly.
        QCOMPARE(outcome.kept, 1);
        QVERIFY(outcome.problem);
        QCOMPARE(outcome.problem->fault, StoreFault::Locked);
        QVERIFY(!outcome.sideFileFailed);
        QCOMPARE(SideLines(writer.SidePath()).first(), QByteArray(RecordJson(record).c_str()));
        HistoryRecord later = Sample(kMay1 + 1, "line-1", "SN-L");
        QCOMPARE(writer.Write(later).kept, 2);

        // The copy in holder is dropped before removeDatabase so that no handle to the connection
        // remains when it is removed.
        QVERIFY(QSqlQuery(holder).exec("COMMIT"));
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase("holder");
        // Retry stores everything waiting in the side file and removes the file once it is empty.
        outcome = writer.Retry();
        QCOMPARE(outcome.kept, 0);
        QVERIFY(!outcome.problem);
        QVERIFY(!QFile::exists(writer.SidePath()));
        const auto stored = All(*writer.Store());
        QCOMPARE(stored.size(), size_t{2});
        // All lists newest first, so index 1 is the earlier record. The later record of the same
        // serial is attempt 2.
        QCOMPARE(stored[1].uuid, record.uuid);
        QCOMPARE(stored[0].attempt, 2);
    }

    void aDamagedStoreKeepsResultsForTheNextProgram() {
        const QString path = Path("damaged.sqlite");
        QFile garbage(path);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 4096 bytes of one repeated value: no SQLite header, so the store is judged damaged.
        garbage.write(QByteArray(4096, '\x5a'));
        garbage.close();
        HistoryRecord first = Sample(kMay1, "line-1", "SN-D");
        {
            HistoryWriter writer(path);
            const HistoryWriter::Outcome outcome = writer.Write(first);
            QVERIFY(!outcome.stored);
            QCOMPARE(outcome.problem->fault, StoreFault::Damaged);
            QVERIFY(!outcome.sideFileFailed);
        }
        // A program killed while it appended leaves half a line; it spoils only itself.
        {
            QFile side(path + ".pending");
            QVERIFY(side.open(QIODevice::Append));
            // A JSON fragment with no newline, as a killed writer would leave at the end of the
            // side file.
            side.write("{\"uuid\":\"3b1f");
        }
        // The operator moves the damaged file away; the next program stores what was kept.
        QVERIFY(QFile::rename(path, path + ".damaged"));
        HistoryWriter next(path);
        HistoryRecord second = Sample(kMay1 + 5, "line-1", "SN-D");
        const HistoryWriter::Outcome outcome = next.Write(second);
        QVERIFY(outcome.stored);
        QCOMPARE(outcome.kept, 0);
        // The kept result is stored before the new one and is earlier with the same serial, so the
        // new one is attempt 2. The half line is dropped, leaving two results, and the emptied
        // side file is removed.
        QCOMPARE(second.attempt, 2);
        QCOMPARE(All(*next.Store()).size(), size_t{2});
        QVERIFY(!QFile::exists(path + ".pending"));
    }

    void anUnwritablePlaceKeepsResultsInMemory() {
        // A file where the store's folder should be: nothing can be created there, not even by
        // root.
        QFile blocker(Path("blocked"));
        // An ordinary file named "blocked" means no path below it can be created, and that holds
        // for the side file beside the store too.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = Path("blocked/history.sqlite");
        HistoryWriter writer(path);
        HistoryRecord record = Sample(kMay1, "line-1", "SN-U");
        HistoryWriter::Outcome outcome = writer.Write(record);
        QVERIFY(!outcome.stored);
        QCOMPARE(outcome.problem->fault, StoreFault::Unwritable);
        // With neither store nor side file writable, the result stays in the writer's memory. A
        // Retry while the file is still in place keeps it.
        QVERIFY(outcome.sideFileFailed);
        QCOMPARE(writer.Retry().kept, 1);
        // For the next Retry to store the result, the folder "blocked" has to be created by the
        // writer itself.
        QVERIFY(QFile::remove(Path("blocked")));
        outcome = writer.Retry();
        QCOMPARE(outcome.kept, 0);
        QCOMPARE(All(*writer.Store()).front().uuid, record.uuid);
    }

    void aJournalLeftByAKilledProgramIsStoredByTheNextOne() {
        const QString path = Path("journal.sqlite");
        HistoryRecord lost = Sample(kMay1, "line-1", "SN-J");
        HistoryRecord alsoLost = Sample(kMay1 + 1, "line-1", "SN-J");
        // What a killed program leaves: its journal, no longer locked.
        QFile abandoned(path + ".journal-0123");
        QVERIFY(abandoned.open(QIODevice::WriteOnly));
        abandoned.write((RecordJson(lost) + "\n" + RecordJson(alsoLost) + "\n{\"uuid\":").c_str());
        abandoned.close();
        // A running program's journal is its own business.
        ResultJournal live(path);
        HistoryRecord running = Sample(kMay1 + 2, "line-1", "SN-J");
        QVERIFY(live.Append(running));

        HistoryWriter next(path);
        // Retry takes in the abandoned journal's two whole results, drops the fragment, and
        // removes the file.
        const HistoryWriter::Outcome outcome = next.Retry();
        QCOMPARE(outcome.kept, 0);
        const auto stored = All(*next.Store());
        QCOMPARE(stored.size(), size_t{2});
        QCOMPARE(stored[0].uuid, alsoLost.uuid);
        // Newest first, so index 0 is alsoLost, the later of the two with the same serial and so
        // attempt 2.
        QCOMPARE(stored[0].attempt, 2);
        QVERIFY(!QFile::exists(abandoned.fileName()));
        // Only the live journal is left.
        QCOMPARE(QDir(dir_.path()).entryList({"journal.sqlite.journal-*"}).size(), 1);
    }

    void storesOfEveryEarlierSchemaAreBroughtUpToToday() {
        std::vector<HistoryRecord> records;
        // Twelve results half an hour apart. Serials MIG-0 to MIG-3 are each tested three times,
        // and every third result carries a failure mask.
        for (int i = 0; i < 12; ++i) {
            SampleResult s;
            s.timeUtcMs = kMay1 + i * 1800000;
            s.station = i % 2 ? "line-1" : "line-2";
            s.serial = "MIG-" + std::to_string(i % 4);
            s.failed = i % 3 == 0 ? 1 : 0;
            records.push_back(MakeSampleRecord(s));
        }
        // Today's store of the same results, to compare against.
        auto reference = OpenStore(Path("migrate-reference.sqlite"));
        QVERIFY(reference);
        std::vector<HistoryRecord> numbered = records;
        // The reference supplies today's counters and, through numbered, the attempts the old
        // stores are filled with.
        QVERIFY(reference->InsertMany(numbered).ok());
        const StatsReport want = reference->Stats({}).value();

        for (int version = 1; version < SqliteStore::kSchemaVersion; ++version) {
            const QString path = Path(qPrintable(QStringLiteral("schema-%1.sqlite").arg(version)));
            {
                // A store as the program of that version left it: its steps, its rows.
                RawStore raw(QStringLiteral("schema-%1").arg(version), path);
                QVERIFY(raw.IsOpen());
                QSqlQuery query = raw.Query();
                // Applies the migration steps up to this version, sets user_version to match, then
                // inserts each result without product columns together with its counter rows, so
                // Open has to carry both forward.
                for (int step = 0; step < version; ++step)
                    for (const std::string& sql : SqliteStore::MigrationStep(step, true))
                        QVERIFY2(query.exec(QString::fromStdString(sql)), sql.c_str());
                QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
                for (const HistoryRecord& r : numbered) {
                    for (const SqlStatement& statement :
                         {ResultBeforeProducts(r), SummaryAddSql(r)}) {
                        QVERIFY(query.prepare(QString::fromStdString(statement.sql)));
                        for (size_t i = 0; i < statement.values.size(); ++i) {
                            const SqlValue& v = statement.values[i];
                            QVariant value;
                            // Each SqlValue alternative is bound as the matching QVariant type. An
                            // alternative not listed leaves the QVariant invalid, which Qt binds
                            // as NULL.
                            if (const auto* n = std::get_if<int64_t>(&v))
                                value = static_cast<qlonglong>(*n);
                            else if (const auto* d = std::get_if<double>(&v))
                                value = *d;
                            else if (const auto* t = std::get_if<std::string>(&v))
                                value = QString::fromStdString(*t);
                            else if (const auto* b = std::get_if<Blob>(&v))
                                value = QByteArray::fromStdString(b->bytes);
                            query.bindValue(static_cast<int>(i), value);
                        }
                        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
                    }
                }
                // Sent to a server before what was sent was kept per server.
                QVERIFY(query.exec("UPDATE results SET forwarded_at = 1 WHERE id <= 5"));
            }
            auto store = OpenStore(path);
            QVERIFY2(store, qPrintable(path));
            const StatsReport got = store->Stats({}).value();
            QVERIFY(got.total == want.total && got.perDay == want.perDay);
            QCOMPARE(All(*store).size(), records.size());
            HistoryFilter contains;
            contains.serialContains = "IG-2";
            // "IG-2" matches MIG-2, the serial of results 2, 6 and 10.
            QCOMPARE(All(*store, contains).size(), size_t{3});
            QCOMPARE(store->UnforwardedCount("postgresql:///first").value(), 7);
            HistoryRecord next = Sample(kMay1 + 86400000, "line-1", "MIG-1");
            QVERIFY(store->Insert(next).value());
            // MIG-1 already has three tests (results 1, 5 and 9), and this one comes a day later,
            // so it is attempt 4.
            QCOMPARE(next.attempt, 4);
            RawStore raw(QStringLiteral("migrated-%1").arg(version), path);
            QSqlQuery query = raw.Query();
            QVERIFY(query.exec("PRAGMA user_version") && query.next());
            QCOMPARE(query.value(0).toInt(), SqliteStore::kSchemaVersion);
        }

        // The released steps make today's columns: a new field of a result needs a new step.
        RawStore raw("columns", Path("migrate-reference.sqlite"));
        QSqlQuery query = raw.Query();
        // Column 1 of table_info is the column name.
        QVERIFY(query.exec("PRAGMA table_info(results)"));
        QStringList columns;
        while (query.next()) columns << query.value(1).toString();
        // The columns added since version 5 come after forwarded_at.
        QStringList expected{"id"};
        for (const ColumnSpec& c : ResultColumns()) expected << QString::fromStdString(c.name);
        // Columns are added at the end of the table as versions arrive, so forwarded_at sits just
        // before the product columns. For ResultColumns [a, b, p1, p2] the table reads id, a, b,
        // forwarded_at, p1, p2.
        expected.insert(expected.size() - kProductColumns, "forwarded_at");
        QCOMPARE(columns, expected);
    }

    void attemptsFollowTheTimeOfTheTestNotTheOrderOfStoring() {
        auto store = OpenStore(Path("late.sqlite"));
        QVERIFY(store);
        // The second test of the cable is stored first; the first comes late (a journal, a side
        // file), and failed.
        HistoryRecord second = Sample(kMay1 + 60000, "line-1", "SN-LATE");
        HistoryRecord third = Sample(kMay1 + 120000, "line-1", "SN-LATE");
        QVERIFY(store->Insert(second).value());
        QVERIFY(store->Insert(third).value());
        // Alone with its serial so far, the second test is attempt 1 for now.
        QCOMPARE(second.attempt, 1);
        SampleResult early;
        early.timeUtcMs = kMay1;
        early.serial = "SN-LATE";
        early.failed = 1;
        HistoryRecord first = MakeSampleRecord(early);
        QVERIFY(store->Insert(first).value());
        // The earlier test takes attempt 1, and the results already stored are renumbered by time
        // to 2 and 3.
        QCOMPARE(first.attempt, 1);
        QCOMPARE(store->Find(second.uuid)->value().attempt, 2);
        QCOMPARE(store->Find(third.uuid)->value().attempt, 3);
        // The hourly counters agree with the results themselves: one first test, not passed.
        const StatsReport summary = store->Stats({}).value();
        HistoryFilter scan;
        scan.serial = "SN-LATE";
        const StatsReport counted = store->Stats(scan).value();
        // The hourly counters must have moved the first test from the renumbered result to the
        // failed one: one first test, none passed. They must also match what a serial filter
        // counts from the results themselves.
        QCOMPARE(summary.total.firstTested, 1);
        QCOMPARE(summary.total.firstOk, 0);
        QVERIFY(summary.total == counted.total);
    }

    void aBusySideFileGivesWayToTheWritersOwn() {
        const QString path = Path("busy.sqlite");
        // A window that runs all along, its first result long stored.
        HistoryWriter running(path);
        // Stored before the lock is taken, so the running writer holds an open store throughout.
        HistoryRecord first = Sample(kMay1 - 1000, "line-1", "SN-B");
        QVERIFY(running.Write(first).stored);
        QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "busy-holder");
        holder.setDatabaseName(path);
        QVERIFY(holder.open());
        QVERIFY(QSqlQuery(holder).exec("BEGIN EXCLUSIVE"));
        // Another program sits on the shared side file.
        QLockFile other(path + ".pending.lock");
        // Holding the shared side file's lock makes the locked write go to a file of the writer's
        // own, whose name it reports in keptIn.
        QVERIFY(other.tryLock(0));

        SqliteStore::Options quick;
        quick.busyTimeoutMs = 100;
        HistoryRecord record = Sample(kMay1, "line-1", "SN-B");
        QString ownFile;
        {
            HistoryWriter writer(path, quick);
            const HistoryWriter::Outcome outcome = writer.Write(record);
            QVERIFY(!outcome.stored);
            QVERIFY(!outcome.sideFileFailed);
            QCOMPARE(outcome.problem->fault, StoreFault::Locked);
            ownFile = outcome.keptIn;
            QVERIFY2(ownFile.startsWith(path + ".pending-"), qPrintable(ownFile));
            QCOMPARE(SideLines(ownFile).first(), QByteArray(RecordJson(record).c_str()));
            // While its writer lives, no other program takes it.
            HistoryWriter meanwhile(path, quick);
            // The writer's own file is still tied to a living writer, so another writer's Retry
            // takes nothing from it.
            QCOMPARE(meanwhile.Retry().kept, 0);
            QVERIFY(QFile::exists(ownFile));
        }
        // The writer ended with the result unstored: the next one stores it.
        QVERIFY(QFile::exists(ownFile));
        QVERIFY(QSqlQuery(holder).exec("COMMIT"));
        holder.close();
        holder = QSqlDatabase();
        QSqlDatabase::removeDatabase("busy-holder");
        other.unlock();
        // The running window's next result takes the ended writer's in on its way.
        HistoryRecord later = Sample(kMay1 + 1000, "line-1", "SN-B");
        const HistoryWriter::Outcome outcome = running.Write(later);
        QVERIFY(outcome.stored);
        // The running writer stores the ended writer's result along with its own. Attempts run by
        // time: first 1, record 2, later 3. Newest first, record is at index 1.
        QCOMPARE(later.attempt, 3);
        QCOMPARE(All(*running.Store()).at(1).uuid, record.uuid);
        QVERIFY(!QFile::exists(ownFile));
    }

    void aFullDiskIsNamedAndWhatNoFileTakesIsSaidSo() {
        SmallDisk disk(Path("small"), "512k");
        // Mounting needs root, so elsewhere the test is skipped rather than failed.
        if (!disk.IsMounted()) QSKIP("cannot mount a small file system here (needs root)");
        const QString path = Path("small/history.sqlite");
        {
            auto store = OpenStore(path);
            QVERIFY(store);
            HistoryRecord r = Sample(kMay1, "line-1", "SN-F");
            QVERIFY(store->Insert(r).value());
        }
        // Takes a quarter of the 512 KiB, leaving a little room for the store's pages and side
        // lines.
        QVERIFY(disk.Fill(128 * 1024));
        HistoryWriter writer(path);
        HistoryRecord big = Sample(kMay1 + 1, "line-1", "SN-F");
        big.operatorName = std::string(100, 'o');
        HistoryWriter::Outcome outcome;
        // A page or two may still fit, and a line or two of the side file after them: write
        // until no file takes a result.
        for (int i = 0; i < 1000 && !outcome.sideFileFailed; ++i) {
            HistoryRecord r = Sample(kMay1 + 10 + i, "line-1", "SN-F");
            outcome = writer.Write(r);
        }
        QVERIFY(!outcome.stored);
        QVERIFY(outcome.problem);
        QCOMPARE(outcome.problem->fault, StoreFault::Full);
        QVERIFY2(outcome.problem->message.find("no space left") != std::string::npos,
                 outcome.problem->message.c_str());
        QVERIFY(outcome.sideFileFailed);
        QVERIFY2(outcome.sideProblem.find("no space left") != std::string::npos,
                 outcome.sideProblem.c_str());
        // Space comes back: what was kept in memory is stored.
        QVERIFY(QFile::remove(Path("small/filler")));
        const HistoryWriter::Outcome retried = writer.Retry();
        QVERIFY2(retried.kept == 0, retried.problem ? retried.problem->message.c_str() : "?");
        QVERIFY(!retried.sideFileFailed);
    }

    void emptyJournalsOfEndedProgramsAreRemoved() {
        const QString path = Path("empties.sqlite");
        // Empty journals and side files of ended programs; none is locked, so the writer may
        // remove them.
        for (const char* name : {".journal-aaaa", ".journal-bbbb", ".pending-cccc"}) {
            QFile empty(path + name);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        ResultJournal live(path);
        HistoryWriter writer(path);
        HistoryRecord record = Sample(kMay1, "line-1", "SN-E");
        QVERIFY(writer.Write(record).stored);
        // The pattern also matches the live journal's file, which must be the only one left after
        // a stored write.
        const QStringList left = QDir(dir_.path()).entryList({"empties.sqlite.*-*"});
        QCOMPARE(left, QStringList{QFileInfo(live.Path()).fileName()});
    }

    void theServiceWritesOffTheCallersThread() {
        const QString path = Path("service.sqlite");
        QVERIFY(OpenStore(path));
        HistoryService service(path, QString());
        QSignalSpy recorded(&service, &HistoryService::recorded);
        std::vector<std::string> uuids;
        {
            // Another connection holds the file while the results are handed over: a write on
            // the caller's thread could not return before it lets go (or its busy time-out ran
            // out). Every Record returns; the writer waits, with nothing written yet.
            RawStore holder("holder", path);
            QVERIFY(holder.IsOpen());
            QVERIFY(holder.Query().exec("BEGIN EXCLUSIVE"));
            for (int i = 0; i < 20; ++i) {
                HistoryRecord r = Sample(kMay1 + i, "line-1", "SN-S");
                uuids.push_back(r.uuid);
                service.Record(std::move(r));
            }
            // A zero wait reports whether all is written without blocking.
            QVERIFY(!service.WaitUntilWritten(0));  // handed over, not yet written
            QSqlQuery count = holder.Query();
            // The holder can read inside its own exclusive transaction, and it sees no results
            // yet.
            QVERIFY(count.exec("SELECT count(*) FROM results") && count.next());
            QCOMPARE(count.value(0).toInt(), 0);
            QVERIFY(holder.Query().exec("COMMIT"));
        }
        // The caller only waits now, without running events: the writer's thread stores them.
        QVERIFY(service.WaitUntilWritten(20000));
        // QTRY_COMPARE runs the event loop, which lets the queued recorded signals reach the spy.
        // The last signal carries 20 as its second argument.
        QTRY_COMPARE(recorded.size(), 20);
        QCOMPARE(recorded.last().at(1).toInt(), 20);
        QCOMPARE(service.Store().kept, 0);
        auto store = OpenStore(path);
        QCOMPARE(store->Count({}).value(), 20);
    }
};

// Builds a QCoreApplication, with no GUI, for the event loop that QSignalSpy and QTRY_COMPARE
// need. The moc include supplies the meta-object for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(HistoryStoreTest)
#include "history_store_test.moc"
