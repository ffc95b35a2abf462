// rx350-tool's products against rx350-sim: made from the instrument and from a settings form,
// applied with a read-back that proves the instrument took them (and says so when it did not),
// a test refused while the instrument holds other settings, the export file and an import that
// would change a stored revision, and an audit line for every settings write.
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

class ToolProductTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;

    // Every file a test writes lives in the per-test environment.
    QString Path(const QString& name) const { return env_->path() + QLatin1Char('/') + name; }
    // The station store each product command uses unless another is given.
    QString Db() const { return Path(QStringLiteral("station.sqlite")); }

    // Returns the full file name, or an empty string if the file cannot be created; the QFile
    // destructor closes and flushes the file before the caller uses the path.
    QString WriteFile(const QString& name, const QByteArray& text) {
        QFile file(Path(name));
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(text);
        return file.fileName();
    }

    // The instrument's current form with some of its lines replaced.
    QString Form(const QString& name, const QList<QPair<QString, QString>>& replace) {
        // The form is read from the instrument in text, so a sim must be running; on failure
        // nothing is written and the result is empty.
        const auto got = RunTool({"instrument", "settings", "get"});
        if (got.exitCode != 0) return {};
        QString form = got.out;
        // Each pair is a plain substring replace of every occurrence, so `from` must match the
        // form's text exactly, such as "AppleImp = 1.00".
        for (const auto& [from, to] : replace) form.replace(from, to);
        return WriteFile(name, form.toUtf8());
    }

    testing::ToolRun Tool(QStringList arguments, const QString& db = {}) {
        // --db and --json are appended after the caller's arguments; an empty db means the station
        // store.
        arguments << "--db" << (db.isEmpty() ? Db() : db) << "--json";
        return RunTool(arguments);
    }

    QJsonArray Audit(const QStringList& filters = {}) {
        const auto run = Tool(QStringList{"history", "audit"} + filters);
        // A failing audit is only warned about here; the array read from its JSON is returned as
        // it is, so the failure shows in the caller's size check.
        if (run.exitCode != 0) qWarning("history audit: %s", qPrintable(run.err));
        return run.Json().value("audit").toArray();
    }

    // Reads the instrument's settings as hex on every call, with no store involved, to compare
    // before and after a write.
    QString SettingsHex() {
        return RunTool({"instrument", "settings", "get", "--json"})
            .Json()
            .value("recordHex")
            .toString();
    }

private slots:
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    // Creates USB-C@1 from the instrument's current settings and USB-C@2 from a form; incomplete
    // or refused forms add nothing.
    void productsAreMadeFromTheInstrumentAndFromAForm() {
        SimProcess sim;
        QVERIFY(sim.Start());
        const auto fromInstrument = Tool({"product", "add", "USB-C", "--name", "C cable",
                                          "--from-instrument", "--operator", "li"});
        QCOMPARE(fromInstrument.exitCode, 0);
        const QJsonObject first = fromInstrument.Json().value("product").toObject();
        // A ref is part@revision, and the first add of a part is revision 1.
        QCOMPARE(first.value("ref").toString(), QStringLiteral("USB-C@1"));
        QCOMPARE(first.value("createdBy").toString(), QStringLiteral("li"));
        // The product holds exactly the settings the instrument has now.
        QCOMPARE(first.value("settingsHex").toString(), SettingsHex());

        const QString form = Form("c2.txt", {{"AppleImp = 1.00", "AppleImp = 2.5"}});
        const auto fromForm =
            Tool({"product", "add", "USB-C", "--name", "C cable", "--form", form, "--note", "v2"});
        QCOMPARE(fromForm.exitCode, 0);
        // Adding the same part again makes revision 2 rather than replacing revision 1.
        QCOMPARE(fromForm.Json().value("product").toObject().value("revision").toInt(), 2);

        const auto shown = RunTool({"product", "show", "USB-C", "--db", Db()});
        QCOMPARE(shown.exitCode, 0);
        // The form's 2.5 is shown with two decimals.
        QVERIFY2(shown.out.contains("USB-C@2") && shown.out.contains("AppleImp = 2.50"),
                 qPrintable(shown.out));
        QCOMPARE(Tool({"product", "list"}).Json().value("products").toArray().size(), 2);

        // A product is a whole record: a form that leaves a field out, or that the dialog's
        // checks refuse, makes none.
        const QString partial = WriteFile("partial.txt", "AppleImp = 2\n");
        const auto missing = Tool({"product", "add", "P", "--name", "p", "--form", partial});
        QCOMPARE(missing.exitCode, 1);
        QCOMPARE(missing.Json().value("status").toString(), QStringLiteral("bad-file"));
        // Language is named because it is absent from the one-line form.
        QVERIFY2(missing.err.contains("missing: Language"), qPrintable(missing.err));
        // 10.5 parses but fails the dialog's checks, so the status is "refused" rather than
        // "bad-file".
        const QString refused = Form("bad.txt", {{"AppleImp = 1.00", "AppleImp = 10.5"}});
        QCOMPARE(Tool({"product", "add", "P", "--name", "p", "--form", refused})
                     .Json()
                     .value("status")
                     .toString(),
                 QStringLiteral("refused"));
        QCOMPARE(Tool({"product", "list"}).Json().value("products").toArray().size(), 2);
        // Only the two successful adds were audited.
        QCOMPARE(Audit({"--action", "product-add"}).size(), 2);
    }

    // A product's settings must be written and read back before a test under it may start; that
    // test's result then names the product.
    void applyWritesVerifiesAndAuditsThenTheTestMayRun() {
        SimProcess sim;
        QVERIFY(sim.Start());
        const QString before = SettingsHex();
        const QString form = Form("l8.txt", {{"AppleImp = 1.00", "AppleImp = 3.25"},
                                             {"GeneralTryCount = 2", "GeneralTryCount = 5"}});
        QCOMPARE(Tool({"product", "add", "L8", "--name", "Lightning", "--form", form}).exitCode, 0);

        // Until it is applied, the instrument holds other settings: no test starts.
        const auto wrong = Tool({"instrument", "test", "--product", "L8", "--serial", "SN-1"});
        // Nothing has been written yet, so the instrument still holds its own settings and the
        // test is refused before it starts: no started key and no history.
        QCOMPARE(wrong.exitCode, 2);
        QCOMPARE(wrong.Json().value("status").toString(), QStringLiteral("wrong-settings"));
        QVERIFY2(wrong.err.contains(QString::fromUtf8("仪器设置与产品不符")),
                 qPrintable(wrong.err));
        QVERIFY(!wrong.Json().contains("started"));
        QCOMPARE(RunTool({"history", "list", "--db", Db(), "--json"}).Json().value("count").toInt(),
                 0);

        const auto applied = Tool({"instrument", "apply", "L8", "--operator", "wang"});
        QCOMPARE(applied.exitCode, 0);
        // "verified" means the read-back matched; before and after are the instrument's settings
        // around the write.
        QCOMPARE(applied.Json().value("status").toString(), QStringLiteral("verified"));
        QVERIFY(applied.Json().value("audit").toObject().value("recorded").toBool());
        const QString after = SettingsHex();
        QCOMPARE(applied.Json().value("after").toString(), after);
        QCOMPARE(applied.Json().value("before").toString(), before);
        QVERIFY(after != before);
        // Reserved (bytes 64..83) stays as the instrument held it.
        QCOMPARE(after.mid(128, 40), before.mid(128, 40));

        // The audit can be filtered by action and by product ref together.
        const QJsonArray audit = Audit({"--action", "apply", "--product", "L8@1"});
        QCOMPARE(audit.size(), 1);
        const QJsonObject line = audit[0].toObject();
        QCOMPARE(line.value("outcome").toString(), QStringLiteral("verified"));
        QCOMPARE(line.value("operator").toString(), QStringLiteral("wang"));
        QCOMPARE(line.value("before").toString(), before);
        QCOMPARE(line.value("after").toString(), after);
        QVERIFY(line.value("instrumentSerial").toDouble() > 0);

        const auto tested = Tool({"instrument", "test", "--product", "L8@1", "--serial", "SN-1"});
        // Either verdict is accepted; only that the test started matters.
        QVERIFY2(tested.exitCode == 0 || tested.exitCode == 1, qPrintable(tested.err));
        QVERIFY(tested.Json().value("started").toBool());

        // The result names its product; the history keeps it and counts per product.
        QCOMPARE(Tool({"instrument", "test", "--serial", "SN-2"}).Json().value("status").toString(),
                 tested.Json().value("status").toString());
        // Only SN-1's result names L8, so --product L8 finds one; the SN-2 run, made without
        // --product, carries no product key.
        const auto listed = RunTool({"history", "list", "--db", Db(), "--product", "L8", "--json"});
        QCOMPARE(listed.Json().value("count").toInt(), 1);
        const QJsonObject result = listed.Json().value("results").toArray()[0].toObject();
        QCOMPARE(result.value("product").toObject().value("part").toString(), QStringLiteral("L8"));
        QCOMPARE(result.value("product").toObject().value("revision").toInt(), 1);
        const auto other = RunTool({"history", "list", "--db", Db(), "--serial", "SN-2", "--json"});
        QVERIFY(!other.Json().value("results").toArray()[0].toObject().contains("product"));
        const auto stats = RunTool({"history", "stats", "--db", Db(), "--json"});
        QCOMPARE(stats.Json().value("total").toObject().value("tested").toInt(), 2);
        // perProduct counts only results that name a product: one product with one test, though
        // the total is two.
        const QJsonArray perProduct = stats.Json().value("perProduct").toArray();
        QCOMPARE(perProduct.size(), 1);
        QCOMPARE(perProduct[0].toObject().value("product").toString(), QStringLiteral("L8@1"));
        QCOMPARE(perProduct[0].toObject().value("tested").toInt(), 1);
        QVERIFY(RunTool({"history", "stats", "--db", Db()}).out.contains("per product:"));
        // A revision filter does not match another revision of the same part.
        QCOMPARE(RunTool({"history", "list", "--db", Db(), "--product", "L8@2", "--json"})
                     .Json()
                     .value("count")
                     .toInt(),
                 0);
    }

    // The settings-unkept sim takes the write but keeps its old settings, so the read-back equals
    // before and apply exits 1 with "mismatch"; the attempt is still audited and tests stay
    // refused.
    void anInstrumentThatDropsTheWriteIsAMismatch() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "settings-unkept"}));
        const QString before = SettingsHex();
        const QString form = Form("m.txt", {{"AppleImp = 1.00", "AppleImp = 4"}});
        QCOMPARE(Tool({"product", "add", "M", "--name", "m", "--form", form}).exitCode, 0);
        const auto applied = Tool({"instrument", "apply", "M@1"});
        QCOMPARE(applied.exitCode, 1);
        QCOMPARE(applied.Json().value("status").toString(), QStringLiteral("mismatch"));
        QCOMPARE(applied.Json().value("after").toString(), before);
        const QJsonArray audit = Audit({"--action", "apply"});
        QCOMPARE(audit.size(), 1);
        QCOMPARE(audit[0].toObject().value("outcome").toString(), QStringLiteral("mismatch"));
        QCOMPARE(Tool({"instrument", "test", "--product", "M"}).Json().value("status").toString(),
                 QStringLiteral("wrong-settings"));
    }

    // Apply looks the product up first and refuses unknown or retired revisions; with no sim it
    // reports "absent"; none of these leaves an apply audit line.
    void applyWithoutAnInstrumentOrProductWritesNothing() {
        // No product: refused before any instrument is looked for.
        const auto unknown = Tool({"instrument", "apply", "NOPE"});
        QCOMPARE(unknown.exitCode, 2);
        QCOMPARE(unknown.Json().value("status").toString(), QStringLiteral("unknown-product"));
        {
            SimProcess sim;
            QVERIFY(sim.Start());
            QCOMPARE(Tool({"product", "add", "A", "--name", "a", "--from-instrument"}).exitCode, 0);
            // Retiring A@1 reports status "retired", and applying it is then refused with exit 2.
            QCOMPARE(Tool({"product", "retire", "A@1"}).Json().value("status").toString(),
                     QStringLiteral("retired"));
            const auto retired = Tool({"instrument", "apply", "A@1"});
            QCOMPARE(retired.exitCode, 2);
            QCOMPARE(retired.Json().value("status").toString(), QStringLiteral("retired"));
            // Adding A again after A@1 was retired still succeeds.
            QCOMPARE(Tool({"product", "add", "A", "--name", "a", "--from-instrument"}).exitCode, 0);
        }
        // The sim ended with its scope, so applying A finds no instrument.
        const auto absent = Tool({"instrument", "apply", "A"});
        QCOMPARE(absent.exitCode, 2);
        QCOMPARE(absent.Json().value("status").toString(), QStringLiteral("absent"));
        QCOMPARE(Audit({"--action", "apply"}).size(), 0);
    }

    // settings set writes a one-line form onto the instrument and audits it with its station; a
    // set that changes nothing writes and audits nothing.
    void theSettingsCommandsWritesAreAudited() {
        SimProcess sim;
        QVERIFY(sim.Start());
        const QString before = SettingsHex();
        // Unlike product add, settings set accepts a form with a single field.
        const QString form = WriteFile("set.txt", "GeneralTryCount = 7\n");
        const auto set = Tool({"instrument", "settings", "set", form, "--station", "bench-3"});
        QCOMPARE(set.exitCode, 0);
        const QJsonArray audit = Audit({"--station", "bench-3"});
        QCOMPARE(audit.size(), 1);
        const QJsonObject line = audit[0].toObject();
        QCOMPARE(line.value("action").toString(), QStringLiteral("settings-write"));
        QCOMPARE(line.value("outcome").toString(), QStringLiteral("written"));
        QCOMPARE(line.value("before").toString(), before);
        QCOMPARE(line.value("after").toString(), SettingsHex());
        // The write was not made for a product, so its audit line has no part.
        QVERIFY(line.value("part").isNull());
        // Nothing written, nothing audited.
        QCOMPARE(Tool({"instrument", "settings", "set", form}).Json().value("status").toString(),
                 QStringLiteral("unchanged"));
        QCOMPARE(Audit().size(), 1);
    }

    // Products exported from one store import into another; an import is refused whole if any
    // revision in the file already exists there with other settings, and a hand-edited file fails
    // its checksum.
    void anImportNeverChangesAStoredRevision() {
        // A complete form written out directly, so this test needs no sim.
        const QString form = WriteFile(
            "p.txt",
            "Language = 0\nCableType = 1\nAppleShield = 1\nAppleImp = 1.5\nAppleDpDmResMin = 0\n"
            "AppleDpDmResMax = 3\nAppleStandbyVoltage = 4.5\nChipVersion = 0\nChipCode = 0\n"
            "Msn = 0\nAsn = 0\nAppleTryCount = 3\nGeneralShield = 0\nGeneralImp = 1.5\n"
            "GeneralDpDmResMin = 0\nGeneralDpDmResMax = 5\nGeneralTryCount = 2\n");
        const QString plant = Path("plant.sqlite");
        QCOMPARE(Tool({"product", "add", "X", "--name", "x", "--form", form}, plant).exitCode, 0);
        QCOMPARE(Tool({"product", "add", "Y", "--name", "y", "--form", form}, plant).exitCode, 0);
        const QString file = Path("products.json");
        const auto exported = Tool({"product", "export", "-o", file}, plant);
        QCOMPARE(exported.exitCode, 0);
        QCOMPARE(exported.Json().value("count").toInt(), 2);

        const auto first = Tool({"product", "import", file});
        QCOMPARE(first.exitCode, 0);
        QCOMPARE(first.Json().value("added").toInt(), 2);
        // Importing the same file again adds nothing and reports "unchanged".
        const auto again = Tool({"product", "import", file});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.Json().value("status").toString(), QStringLiteral("unchanged"));

        // Another station made its own X@1: the file would change it, so nothing is imported.
        const QString other = Path("other.sqlite");
        QFile original(form);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QString otherForm =
            WriteFile("q.txt", original.readAll().replace("AppleImp = 1.5", "AppleImp = 1.6"));
        // other.sqlite's own X@1 has AppleImp 1.6 where the file has 1.5.
        QCOMPARE(Tool({"product", "add", "X", "--name", "x", "--form", otherForm}, other).exitCode,
                 0);
        const auto clash = Tool({"product", "import", file}, other);
        QCOMPARE(clash.exitCode, 1);
        QCOMPARE(clash.Json().value("status").toString(), QStringLiteral("conflict"));
        // Only X@1 conflicts, yet Y@1 is not added either, leaving one product.
        QCOMPARE(clash.Json().value("conflicts").toArray(), QJsonArray{"X@1"});
        QCOMPARE(Tool({"product", "list"}, other).Json().value("products").toArray().size(), 1);

        // A file changed after it was written is refused by its checksum.
        QFile read(file);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QByteArray text = read.readAll();
        // The name is changed but the checksum is not, so the file no longer matches it.
        text.replace("\"name\":\"y\"", "\"name\":\"z\"");
        const auto tampered = Tool({"product", "import", WriteFile("t.json", text)}, other);
        QCOMPARE(tampered.exitCode, 1);
        QCOMPARE(tampered.Json().value("status").toString(), QStringLiteral("bad-file"));
        QVERIFY2(tampered.err.contains("checksum"), qPrintable(tampered.err));
        // The default store saw two import runs, the one that added and the unchanged one, and
        // holds two product-import lines; the conflicting and tampered runs went to other.sqlite.
        QCOMPARE(Audit({"--action", "product-import"}).size(), 2);
    }
};

QTEST_GUILESS_MAIN(ToolProductTest)
#include "tool_product_test.moc"
