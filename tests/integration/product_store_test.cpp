// Products and the audit in both stores (the station's SQLite file and a private PostgreSQL
// server): revisions that are never changed, retirement that keeps a revision readable, an
// import that is idempotent for the same record and refused for a different one, the export
// file's checksum, and a store of the previous schema that gains the tables when opened.
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "core/settings/instrument_settings.h"
#include "store/postgres_store.h"
#include "store/products.h"
#include "store/sqlite_store.h"
#include "support/history_samples.h"
#include "support/pg_cluster.h"
#include "support/sample_settings.h"
#include "support/test_support.h"

using namespace rx350;
using namespace rx350::history;

namespace {

// Builds a raw settings block from the sample record, changing only AppleImp, so that two calls
// with different values give blocks that compare unequal. The tests use this to tell revisions
// apart, for example 150 against 160.
RawSettings Settings(int32_t appleImp) {
    settings::TInstrumentSettings record = testing::SampleSettingsRecord();
    record.AppleImp = appleImp;
    const auto bytes = record.ToBytes();
    RawSettings raw{};
    std::copy(bytes.begin(), bytes.end(), raw.begin());
    return raw;
}

// Audit context with a fixed station and UTC offset. The operator defaults to "li", which the
// operator filter further down matches on.
AuditEntry Who(int64_t at, const std::string& op = "li") {
    AuditEntry who;
    who.timeUtcMs = at;
    who.utcOffsetMinutes = 480;
    who.station = "line-1";
    who.operatorName = op;
    return who;
}

// Leaves the revision unset, because AddRevision numbers it. The Import cases set `revision` by
// hand, since a file brings its own numbers.
Product Make(const std::string& part, const std::string& name, int32_t appleImp, int64_t at) {
    Product p;
    p.part = part;
    p.name = name;
    p.settings = Settings(appleImp);
    p.createdAtMs = at;
    p.createdBy = "li";
    p.station = "line-1";
    p.note = "first run";
    return p;
}

// The same behaviour asked of either store.
void ExerciseCatalog(HistoryStore& store) {
    // The store must be fresh: the catalog is expected to start empty, even when retired products
    // are included.
    ProductCatalog catalog(store);
    QVERIFY(catalog.List(true)->empty());

    // Revisions are numbered per part; an apostrophe and a semicolon are only text.
    const Product a1 =
        catalog.AddRevision(Make("USB-C'1;", "C cable", 150, 1000), Who(1000)).value();
    // A second revision of the same part gets number 2.
    const Product a2 =
        catalog.AddRevision(Make("USB-C'1;", "C cable", 160, 2000), Who(2000)).value();
    // A different part starts its own count at 1.
    const Product b1 = catalog.AddRevision(Make("L8", "Lightning", 100, 3000), Who(3000)).value();
    QCOMPARE(a1.revision, 1);
    QCOMPARE(a2.revision, 2);
    QCOMPARE(b1.revision, 1);
    // None is retired yet, so the list without retired products still holds all three.
    QCOMPARE(catalog.List(false)->size(), size_t{3});

    // PART alone is the newest in use; a retired revision stays readable but is not chosen.
    QCOMPARE(catalog.Resolve({"USB-C'1;", std::nullopt})->value().revision, 2);
    // The first retirement reports true. The repeat on the next line reports false and, as the
    // audit count below shows, writes no audit line.
    QVERIFY(catalog.Retire("USB-C'1;", 2, Who(4000, "wang")).value());
    QVERIFY(!catalog.Retire("USB-C'1;", 2, Who(4500)).value());  // already retired
    // With revision 2 retired, resolving the bare part falls back to revision 1, the newest still
    // in use.
    QCOMPARE(catalog.Resolve({"USB-C'1;", std::nullopt})->value().revision, 1);
    // Asking for the exact part and revision still finds a retired product.
    const std::optional<Product> retired = catalog.Find("USB-C'1;", 2).value();
    QVERIFY(retired && retired->Retired());
    QCOMPARE(*retired->retiredAtMs, int64_t{4000});
    QCOMPARE(retired->retiredBy, std::string("wang"));
    // Retirement leaves the stored settings untouched.
    QVERIFY(retired->settings == Settings(160));
    // Three added minus one retired gives 2 in use. Including retired products gives all 3.
    QCOMPARE(catalog.List(false)->size(), size_t{2});
    QCOMPARE(catalog.List(true)->size(), size_t{4 - 1});
    // An unknown part, or a revision that was never added, resolves to an empty optional rather
    // than an error.
    QVERIFY(!catalog.Resolve({"nothing", std::nullopt})->has_value());
    QVERIFY(!catalog.Resolve({"L8", 7})->has_value());

    // Import: the same records again change nothing; a new one is added; a different record
    // under a stored revision refuses the whole file.
    std::vector<Product> file = catalog.List(true).value();
    std::vector<std::string> conflicts;
    // Starts at -1 so the checks can see that Import wrote the count.
    int added = -1;
    // Re-importing exactly what is stored adds nothing and reports Unchanged.
    QCOMPARE(catalog.Import(file, Who(5000), &conflicts, &added).value(), ProductWrite::Unchanged);
    QCOMPARE(added, 0);
    // A new product in the file is added with the revision the file gives it.
    Product c1 = Make("MICRO", "Micro", 120, 4800);
    c1.revision = 1;
    file.push_back(c1);
    // Only MICRO is new among the four products, so one is added.
    QCOMPARE(catalog.Import(file, Who(5000), &conflicts, &added).value(), ProductWrite::Added);
    QCOMPARE(added, 1);
    // Same part and revision as a stored product but different settings, so it is a conflict named
    // "L8@1".
    Product changed = b1;
    changed.settings = Settings(101);
    Product d1 = Make("NEW", "New", 130, 4900);
    d1.revision = 1;
    // NEW comes first in the file, yet it is not stored: the conflict refuses the whole file.
    QCOMPARE(catalog.Import({d1, changed}, Who(6000), &conflicts, &added).value(),
             ProductWrite::Conflict);
    QCOMPARE(conflicts, std::vector<std::string>{"L8@1"});
    QVERIFY(!catalog.Find("NEW", 1)->has_value());  // nothing of a refused file is stored
    QVERIFY(catalog.Find("L8", 1)->value().settings == Settings(100));
    // A revision retired elsewhere comes retired.
    Product gone = b1;
    // Only the retirement fields differ from the stored L8@1. The import counts as Unchanged but
    // still marks it retired.
    gone.retiredAtMs = 7000;
    gone.retiredBy = "zhao";
    QCOMPARE(catalog.Import({gone}, Who(7000), &conflicts, &added).value(),
             ProductWrite::Unchanged);
    QVERIFY(catalog.Find("L8", 1)->value().Retired());

    // The audit: every change, newest first, filtered like the results.
    AuditEntry write = Who(8000, "zhou");
    write.action = "apply";
    write.part = "MICRO";
    write.revision = 1;
    write.instrumentSerial = 4000000001u;
    write.before = Settings(100);
    write.after = Settings(120);
    write.outcome = "verified";
    // An "apply" line, carrying the instrument serial and the settings before and after.
    QVERIFY(catalog.Audit(write).ok());
    // A limit of 0 returns every line. Seven remain, newest first: apply, the retirement taken
    // over by import at 7000, the import at 5000, the retirement at 4000 and the three adds. The
    // refused retirement, the unchanged import and the conflicting import left none.
    const std::vector<AuditEntry> all = catalog.AuditLines({}, 0).value();
    std::vector<std::string> actions;
    for (const AuditEntry& e : all) actions.push_back(e.action);
    QCOMPARE(actions, (std::vector<std::string>{"apply", "product-retire", "product-import",
                                                "product-retire", "product-add", "product-add",
                                                "product-add"}));
    // The newest line is the "apply" written just above.
    const AuditEntry& newest = all.front();
    QCOMPARE(*newest.instrumentSerial, 4000000001u);
    QVERIFY(*newest.before == Settings(100) && *newest.after == Settings(120));
    QCOMPARE(newest.operatorName, std::string("zhou"));
    AuditFilter filter;
    filter.part = "USB-C'1;";
    // The part filter leaves the two adds and the retirement of "USB-C'1;".
    QCOMPARE(catalog.AuditLines(filter, 0)->size(), size_t{3});
    filter.revision = 2;
    // Adding revision 2 to the filter leaves the add of a2 and its retirement.
    QCOMPARE(catalog.AuditLines(filter, 0)->size(), size_t{2});
    AuditFilter window;
    window.sinceMs = 2000;
    window.untilMs = 4000;
    window.operatorName = "li";
    // Between 2000 and 4000 are the adds at 2000 and 3000 by li and the retirement at 4000 by
    // wang. The operator filter drops the retirement, and the count of 2 shows that sinceMs keeps
    // its own bound.
    QCOMPARE(catalog.AuditLines(window, 0)->size(), size_t{2});
    AuditFilter bySerial;
    bySerial.instrumentSerial = 4000000001u;
    // Only the "apply" line carries this instrument serial.
    QCOMPARE(catalog.AuditLines(bySerial, 0)->size(), size_t{1});
    // A limit of 2 cuts the result to two lines.
    QCOMPARE(catalog.AuditLines({}, 2)->size(), size_t{2});
}

// Results tested as products: the filter keeps them, the counters count them per product, and
// results without a product are neither kept by it nor counted.
void ExerciseResults(HistoryStore& store,
                     const std::function<bool(std::vector<HistoryRecord>&)>& insert) {
    // Six results a minute apart: 0–1 are USB-C@1 (result 1 failed), 2–4 are USB-C@2, and 5 has no
    // product.
    std::vector<HistoryRecord> records;
    for (int i = 0; i < 6; ++i) {
        testing::SampleResult s;
        s.timeUtcMs = 1714521600000 + i * 60000;
        s.serial = "SN-" + std::to_string(i);
        s.failed = i == 1 ? 1 : 0;
        HistoryRecord r = testing::MakeSampleRecord(s);
        if (i < 2) {
            r.productPart = "USB-C";
            r.productRevision = 1;
        } else if (i < 5) {
            r.productPart = "USB-C";
            r.productRevision = 2;
        }
        records.push_back(r);
    }
    QVERIFY(insert(records));
    // Collects every result the filter keeps. The callback returns true to go on, and the limit is
    // 0.
    const auto kept = [&store](const std::string& part, std::optional<int32_t> revision) {
        HistoryFilter filter;
        filter.productPart = part;
        filter.productRevision = revision;
        std::vector<HistoryRecord> all;
        store.ForEach(filter, 0, [&](const HistoryRecord& r) {
            all.push_back(r);
            return true;
        });
        return all;
    };
    // Results 0 to 4. The result without a product is not kept by a part filter.
    QCOMPARE(kept("USB-C", std::nullopt).size(), size_t{5});
    const std::vector<HistoryRecord> first = kept("USB-C", 1);
    QCOMPARE(first.size(), size_t{2});
    QCOMPARE(first.front().productRevision, std::optional<int32_t>(1));
    QVERIFY(kept("L8", std::nullopt).empty());
    // A result stored without a product reads back with an empty part and no revision.
    const std::optional<HistoryRecord> plain = store.Find(records[5].uuid).value();
    QVERIFY(plain && plain->productPart.empty() && !plain->productRevision);

    // The total counts all 6 results. Only the two "part@revision" keys appear per product, and
    // USB-C@1 has one ok result because result 1 failed.
    const StatsReport all = store.Stats({}).value();
    QCOMPARE(all.total.tested, int64_t{6});
    QCOMPARE(all.perProduct.size(), size_t{2});
    QCOMPARE(all.perProduct.at("USB-C@1").tested, int64_t{2});
    QCOMPARE(all.perProduct.at("USB-C@1").ok, int64_t{1});
    QCOMPARE(all.perProduct.at("USB-C@2").tested, int64_t{3});
    HistoryFilter second;
    second.productPart = "USB-C";
    second.productRevision = 2;
    // Filtering on a product narrows both the total and the per-product map to that product.
    const StatsReport counted = store.Stats(second).value();
    QCOMPARE(counted.total.tested, int64_t{3});
    QCOMPARE(counted.perProduct.size(), size_t{1});
}

}  // namespace

// `dir_` lives for the whole test object, so every slot gives its SQLite file its own name in it.
class ProductStoreTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;

private slots:
    // The revision follows the last '@', as "a@b@12" shows. A revision of zero, an empty revision,
    // a non-numeric revision, a too-long revision, an empty part and a leading space are all
    // refused.
    void partNumbersAndLimits() {
        struct Case {
            const char* text;
            bool valid;
            const char* part;
            int revision;  // 0: none
        };
        const Case cases[] = {
            {"USB-C", true, "USB-C", 0}, {"USB-C@3", true, "USB-C", 3},
            {"a@b@12", true, "a@b", 12}, {"USB-C@0", false, "", 0},
            {"USB-C@", false, "", 0},    {"USB-C@x1", false, "", 0},
            {"", false, "", 0},          {"@2", false, "", 0},
            {" padded", false, "", 0},   {"USB-C@1234567890", false, "", 0},
        };
        for (const Case& c : cases) {
            const std::optional<ProductRef> ref = ParseProductRef(c.text);
            QVERIFY2(ref.has_value() == c.valid, c.text);
            if (!ref) continue;
            QCOMPARE(ref->part, std::string(c.part));
            // A missing revision reads as 0, matching the Case field's convention.
            QCOMPARE(ref->revision.value_or(0), c.revision);
        }
        // Reserved is the instrument's: it neither makes a mismatch nor is overwritten.
        RawSettings product = Settings(150);
        RawSettings instrument = product;
        // Changing a byte inside the reserved area must not count as a difference in limits.
        instrument[settings::TInstrumentSettings::kReservedOffset + 3] ^= 0xFF;
        QVERIFY(SameLimits(product, instrument));
        // The product equals the instrument outside the reserved area, so the block to write
        // equals the instrument's own block, reserved bytes included.
        const RawSettings written = LimitsForInstrument(product, instrument);
        QVERIFY(written == instrument);
        instrument[87] ^= 1;  // GeneralTryCount
        QVERIFY(!SameLimits(product, instrument));
        // Restored first, so that only byte 0 differs in the next check.
        instrument = product;
        instrument[0] ^= 1;  // Language
        QVERIFY(!SameLimits(product, instrument));
    }

    void theExportFileCarriesAChecksumOverItsProducts() {
        // The name holds quotes, a newline and a non-ASCII letter, to check escaping on the way
        // out and back.
        std::vector<Product> products = {Make("B", "bee \"quoted\"\n", 100, 2000),
                                         Make("A", "ä", 200, 1000)};
        products[0].revision = 2;
        products[1].revision = 1;
        products[1].retiredAtMs = 3000;
        products[1].retiredBy = "li";
        const std::string json = ProductsJson(products);
        std::string error;
        const std::optional<std::vector<Product>> back = ProductsFromJson(json, &error);
        QVERIFY2(back, error.c_str());
        QCOMPARE(back->size(), size_t{2});
        for (size_t i = 0; i < products.size(); ++i) {
            // Retirement time is compared on its own, next to SameRecord.
            QVERIFY((*back)[i].SameRecord(products[i]));
            QCOMPARE((*back)[i].retiredAtMs, products[i].retiredAtMs);
        }
        // The order of the products does not change the checksum.
        QCOMPARE(CanonicalProducts(products), CanonicalProducts({products[1], products[0]}));

        // Changes the revision inside the text but not the checksum, so reading it must fail with
        // a checksum error. 12 is the length of the replaced text.
        std::string tampered = json;
        const size_t at = tampered.find("\"revision\":2");
        tampered.replace(at, 12, "\"revision\":3");
        QVERIFY(!ProductsFromJson(tampered, &error));
        QVERIFY2(error.find("checksum") != std::string::npos, error.c_str());
        // An array, a foreign format, a file cut after 100 characters and a product with an empty
        // checksum must each be refused with a message.
        for (const std::string& bad :
             {std::string("[]"), std::string("{\"format\":\"other\"}"), json.substr(0, 100),
              std::string("{\"format\":\"rx350-products\",\"version\":1,\"products\":[{\"part\":"
                          "\"A\"}],\"sha256\":\"\"}")}) {
            error.clear();
            QVERIFY2(!ProductsFromJson(bad, &error), bad.c_str());
            QVERIFY(!error.empty());
        }
    }

    void sqliteStoreKeepsProducts() {
        auto store = SqliteStore::Open(dir_.path() + "/products.sqlite");
        // The ternary reads error() only when opening failed.
        QVERIFY2(store, store ? "" : store.error().message.c_str());
        ExerciseCatalog(**store);
        ExerciseResults(**store, [&](std::vector<HistoryRecord>& records) {
            return (*store)->InsertMany(records).ok();
        });
    }

    // Reopening an older store must add the product tables and keep the results it already holds.
    void aStoreOfTheSchemaBeforeGainsTheTablesAndKeepsItsResults() {
        const QString path = dir_.path() + "/v5.sqlite";
        HistoryRecord result = testing::MakeSampleRecord({});
        {
            // This inner scope closes the store before the file is edited behind its back.
            auto made = SqliteStore::Open(path);
            QVERIFY(made);
            QVERIFY((*made)->Insert(result).value());
        }
        {
            // The store as the program before products left it.
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "v5");
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery query(raw);
            QVERIFY(query.exec("DROP TABLE products"));
            QVERIFY(query.exec("DROP TABLE audit"));
            QVERIFY(query.exec("DROP INDEX results_product"));
            QVERIFY(query.exec("ALTER TABLE results DROP COLUMN product_part"));
            QVERIFY(query.exec("ALTER TABLE results DROP COLUMN product_revision"));
            QVERIFY(query.exec("PRAGMA user_version = 5"));
            // Releases the query before the connection closes.
            query.finish();
            raw.close();
        }
        // Called only once `raw` is out of scope, so that the connection is no longer in use.
        QSqlDatabase::removeDatabase("v5");
        // Read as it is, it says nothing about products but reads its results.
        SqliteStore::Options readOnly;
        readOnly.readOnly = true;
        {
            auto old = SqliteStore::Open(path, readOnly);
            QVERIFY(old);
            QVERIFY((*old)->Find(result.uuid)->has_value());
            QCOMPARE((*old)->Stats({})->total.tested, int64_t{1});
            HistoryFilter product;
            product.productPart = "P";
            QCOMPARE((*old)->Stats(product)->total.tested, int64_t{0});
        }
        // Opening with write access brings the schema up to date, and the catalog then works on
        // the old file.
        auto store = SqliteStore::Open(path);
        QVERIFY2(store, store ? "" : store.error().message.c_str());
        QVERIFY((*store)->Find(result.uuid)->has_value());
        ProductCatalog catalog(**store);
        QCOMPARE(catalog.AddRevision(Make("P", "p", 100, 1), Who(1))->revision, 1);
    }

    void serverKeepsProducts() {
        testing::PgCluster cluster;
        const bool started = cluster.Start();
        // Skips only when the server programs are missing. Any other failure to start fails the
        // test.
        RX350_REQUIRE_OR_SKIP(started || !cluster.Error().startsWith("no PostgreSQL"),
                              "PostgreSQL's server programs are not installed");
        QVERIFY2(started, qPrintable(cluster.Error()));
        auto server = PostgresStore::Connect(cluster.Address().toStdString(), 10);
        QVERIFY2(server, server ? "" : server.error().message.c_str());
        ExerciseCatalog(**server);
        ExerciseResults(**server, [&](std::vector<HistoryRecord>& records) {
            return (*server)->InsertBatch(records).ok();
        });
        // A second station sees the first one's products.
        auto other = PostgresStore::Connect(cluster.Address().toStdString(), 10);
        QVERIFY(other);
        ProductCatalog catalog(**other);
        QCOMPARE(catalog.Resolve({"MICRO", std::nullopt})->value().name, std::string("Micro"));
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(ProductStoreTest)
#include "product_store_test.moc"
