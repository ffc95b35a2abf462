// A cable's certificate leads back to the stored data: `rx350-tool history certificate` writes
// one page whose SHA-256 is the stored raw record's (as `history list --json` and an
// independent hash of its recordHex give it), read back with pdftotext; the gauges sit where
// the values are; a wrong command line or an unknown serial says so.
#include "documents/certificate.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "core/base/le_bytes.h"
#include "store/sqlite_store.h"
#include "support/history_samples.h"
#include "support/tool_process.h"

using namespace rx350;
using namespace rx350::history;
using testing::RunTool;

namespace {

constexpr int64_t kMay1 = 1714521600000;

HistoryRecord Sample(int64_t time, const char* serial, uint16_t failed, int32_t vbus) {
    testing::SampleResult s;
    s.timeUtcMs = time;
    s.station = "线体-1";
    s.serial = serial;
    s.lot = "L7";
    s.operatorName = "王工";
    s.failed = failed;
    HistoryRecord r = testing::MakeSampleRecord(s);
    results::TTestResult result = r.Result();
    core::WriteI32LE(result.Bytes + 76, vbus);
    TakeTestResult(r, result, DecodeGbk);
    r.instrumentSerial = 4242;
    r.productId = 0x0608;
    r.firmwareChecksum = 0x1234ABCD;
    return r;
}

QString PdfText(const QString& path) {
    QProcess p;
    // -raw: the text in the order it was drawn, with the spaces drawn (the layout mode drops
    // some between Chinese and digits on short lines).
    p.start(QStandardPaths::findExecutable("pdftotext"), {"-raw", path, "-"});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

class CertificateTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString db_;

private slots:
    void initTestCase() {
        db_ = dir_.path() + "/history.sqlite";
        auto store = SqliteStore::Open(db_);
        QVERIFY(store.ok());
        // SN-7 failed first (Vcc open), then passed; SN-8 passed once.
        std::vector<HistoryRecord> records = {Sample(kMay1, "SN-7", 1, 23),
                                              Sample(kMay1 + 60000, "SN-7", 0, 27),
                                              Sample(kMay1 + 120000, "SN-8", 0, 31)};
        QVERIFY((*store)->InsertMany(records).ok());
    }

    void certificateHashIsTheStoredRecords() {
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("poppler-utils is not installed (scripts/install-deps.sh)");
        const auto list = RunTool({"history", "list", "--serial", "SN-7", "--db", db_, "--json"});
        QCOMPARE(list.exitCode, 0);
        const QJsonArray results = list.Json().value("results").toArray();
        QCOMPARE(results.size(), 2);

        // The newest of the serial by default, the one --uuid names otherwise.
        for (const int which : {0, 1}) {
            const QJsonObject stored = results.at(which).toObject();
            const QString path = dir_.path() + QStringLiteral("/cert-%1.pdf").arg(which);
            QStringList args = {"history", "certificate", "--serial", "SN-7",  "-o",
                                path,      "--db",        db_,        "--json"};
            if (which == 1) args << "--uuid" << stored.value("uuid").toString();
            const auto run = RunTool(args);
            QCOMPARE(run.exitCode, 0);
            const QJsonObject json = run.Json();
            QCOMPARE(json.value("uuid").toString(), stored.value("uuid").toString());

            // The same hash three ways: the certificate's, the listing's, and one computed here
            // from the raw record the listing shows.
            const QString hash = json.value("recordSha256").toString();
            QCOMPARE(hash.size(), 64);
            QCOMPARE(stored.value("recordSha256").toString(), hash);
            const QByteArray raw =
                QByteArray::fromHex(stored.value("recordHex").toString().toLatin1());
            QCOMPARE(QString::fromLatin1(
                         QCryptographicHash::hash(raw, QCryptographicHash::Sha256).toHex()),
                     hash);

            const QString text = PdfText(path);
            for (const QString& expected :
                 {hash, stored.value("uuid").toString(), QStringLiteral("测试证书"),
                  QStringLiteral("SN-7"), QStringLiteral("线体-1"), QStringLiteral("王工"),
                  QStringLiteral("L7"), QStringLiteral("4242"), QStringLiteral("0x1234abcd"),
                  QStringLiteral("芯片协议"), QStringLiteral("待机电压"),
                  QStringLiteral("第 1 页 / 共 1 页"),
                  which == 0 ? QStringLiteral("OK") : QStringLiteral("开路")})
                QVERIFY2(text.contains(expected), qPrintable(expected + "\n" + text));
            for (const QChar c : text)
                QVERIFY2(c.unicode() < 0x2E80 || c.unicode() > 0x2FDF,
                         qPrintable(QString::number(c.unicode(), 16)));
        }
        const auto english = RunTool({"history", "certificate", "--serial", "SN-7", "-o",
                                      dir_.path() + "/en.pdf", "--db", db_, "--language", "en"});
        QVERIFY2(english.exitCode == 0, qPrintable(english.out + english.err));
        const QString text = PdfText(dir_.path() + "/en.pdf");
        QVERIFY2(text.contains(QStringLiteral("Test certificate")), qPrintable(text));
    }

    void wrongRequestsSaySo() {
        const QString out = dir_.path() + "/none.pdf";
        struct Case {
            QStringList args;
            int exitCode;
        };
        const Case cases[] = {
            {{"--serial", "SN-9", "-o", out}, 1},  // no such cable
            {{"--serial", "SN-8", "--uuid", QStringLiteral("00000000-0000-0000-0000-000000000000"),
              "-o", out},
             1},                                                   // not a result of that cable
            {{"-o", out}, 64},                                     // no serial
            {{"--serial", "SN-8"}, 64},                            // no file
            {{"--serial", "SN-8", "--uuid", "x", "-o", out}, 64},  // not a UUID
            {{"--serial", "SN-8", "--language", "fr", "-o", out}, 64},
        };
        for (const Case& c : cases) {
            const auto run = RunTool(QStringList{"history", "certificate"} + c.args +
                                     QStringList{"--db", db_, "--json"});
            QVERIFY2(run.exitCode == c.exitCode, qPrintable(c.args.join(' ') + ": " + run.out));
            QCOMPARE(run.Json().value("exitCode").toInt(), c.exitCode);
        }
        QVERIFY(!QFile::exists(out));
        // A file that cannot be written: exit 1, nothing left behind.
        QCOMPARE(RunTool({"history", "certificate", "--serial", "SN-8", "-o",
                          dir_.path() + "/no/such/folder/c.pdf", "--db", db_})
                     .exitCode,
                 1);
    }

    // The gauges: a measured row between its limits, one beyond, and rows that are no number.
    void gaugesSitWhereTheValuesAre() {
        const HistoryRecord ok = Sample(kMay1, "G", 0, 27);
        const std::optional<records::GaugeFigures> vcc = records::GaugeOf(ok, 0);
        QVERIFY(vcc);
        QCOMPARE(vcc->value, 0.27);
        QCOMPARE(vcc->low, 0.0);
        QCOMPARE(vcc->high, 1.0);
        QVERIFY(vcc->inside);
        const std::optional<records::GaugeFigures> standby = records::GaugeOf(ok, 8);
        QVERIFY(standby);
        QCOMPARE(standby->value, 4.96);
        QCOMPARE(standby->low, 4.5);
        QVERIFY(!records::GaugeOf(ok, 5));  // the chip protocol is no measurement
        // An open Vcc shows "开路": no gauge, whatever value the record holds.
        QVERIFY(!records::GaugeOf(Sample(kMay1, "G", 1, 27), 0));
        // D+ shorted to GND (a word on the grid): none either.
        QVERIFY(!records::GaugeOf(Sample(kMay1, "G", 4, 27), 2));
        QCOMPARE(QString::fromStdString(records::RecordSha256(ok)),
                 QString::fromLatin1(QCryptographicHash::hash(
                                         QByteArray(reinterpret_cast<const char*>(ok.record.data()),
                                                    static_cast<qsizetype>(ok.record.size())),
                                         QCryptographicHash::Sha256)
                                         .toHex()));
    }
};

QTEST_GUILESS_MAIN(CertificateTest)
#include "certificate_test.moc"
