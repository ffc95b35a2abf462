// rx350-tool instrument list and info against rx350-sim, and --device among several devices.
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>
#include <memory>

#include "support/sim_process.h"
#include "support/test_support.h"
#include "support/tool_process.h"

using namespace rx350;
using testing::RunTool;
using testing::SimProcess;

class ToolInfoListTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;

private slots:
    // Each test gets a fresh environment; the sims' device files appear under its bus folder.
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    // The sim's default identity prints as a ten-digit serial and versions with two decimals; an
    // identity sent afterwards changes what the next info reads.
    void infoPrintsTheDescrambledIdentity() {
        SimProcess sim;
        QVERIFY(sim.Start());
        const auto text = RunTool({"instrument", "info"});
        QCOMPARE(text.exitCode, 0);
        QVERIFY2(text.out.startsWith(QStringLiteral(
                     "Serial No. 0016080123\n Hardware: 1.05\n     Bios: 2.01\n Firmware: 3.12\n")),
                 qPrintable(text.out));

        // The words are serial, hardware, BIOS and firmware version; each version shows as its
        // value divided by 100 with two decimals, so 7 is "0.07", 1234 is "12.34" and 0 is "0.00".
        sim.Send(QStringLiteral("identity 4294967295 7 1234 0"));
        const auto run = RunTool({"instrument", "info", "--json"});
        QCOMPARE(run.exitCode, 0);
        const QJsonObject info = run.Json().value("info").toObject();
        // 4294967295 is the largest 32-bit unsigned value, beyond what toInt returns, so it is
        // read as a double.
        QCOMPARE(info.value("serialNumber").toDouble(), 4294967295.0);
        QCOMPARE(info.value("serialText").toString(), QStringLiteral("4294967295"));
        QCOMPARE(info.value("hardwareVersion").toString(), QStringLiteral("0.07"));
        QCOMPARE(info.value("biosVersion").toString(), QStringLiteral("12.34"));
        QCOMPARE(info.value("firmwareVersion").toString(), QStringLiteral("0.00"));
        // The checksum from the second run is looked for in the first run's text, so the test
        // expects it not to depend on the identity words; it prints as eight upper-case hex digits
        // after "0x".
        const auto checksum = static_cast<uint32_t>(info.value("firmwareChecksum").toDouble());
        const QString checksumLine =
            QStringLiteral(" Checksum: 0x") +
            QStringLiteral("%1").arg(checksum, 8, 16, QLatin1Char('0')).toUpper();
        QVERIFY2(text.out.contains(checksumLine), qPrintable(text.out));
        // Key words: the halves of words 2-4 of the sim's identity, low half first.
        QCOMPARE(info.value("miniMcuKey").toArray().at(0).toInt(), 0x9617);
        QCOMPARE(info.value("miniMcuKey").toArray().at(1).toInt(), 0x3C5A);
        QCOMPARE(run.Json().value("device").toObject().value("productId").toInt(), 0x0608);
    }

    // A silent instrument and one whose answer has the wrong size both exit 2, told apart by
    // status.
    void infoWithoutAGoodAnswerExitsTwo() {
        struct Case {
            const char* scenario;
            const char* status;
        };
        for (const Case& c : {Case{"info-mute", "no-answer"}, Case{"info-size", "bad-answer"}}) {
            SimProcess sim;
            QVERIFY(sim.Start({"--scenario", c.scenario}));
            const auto run = RunTool({"instrument", "info", "--json"});
            QCOMPARE(run.exitCode, 2);
            QCOMPARE(run.Json().value("status").toString(), QString::fromLatin1(c.status));
            // Stopping the sim removes its device before the next case starts its own.
            sim.Stop();
        }
    }

    // With no sim running, any listed devices are real ones, so none may report the virtual
    // backend.
    void listShowsEveryDeviceAndWhichIsAnInstrument() {
        const auto empty = RunTool({"instrument", "list", "--json"});
        QCOMPARE(empty.exitCode, 0);
        for (const QJsonValue& d : empty.Json().value("devices").toArray())
            QVERIFY(d.toObject().value("backend").toString() != QStringLiteral("virtual"));

        // An instrument, a device with another product id, and one with 64-byte input reports.
        SimProcess instrument, other, narrow;
        QVERIFY(instrument.Start({"--name", "a.hid", "--product", "0x1608"}));
        QVERIFY(other.Start({"--name", "b.hid", "--product", "0x1234"}));
        QVERIFY(narrow.Start({"--name", "c.hid", "--input-length", "64"}));
        const auto run = RunTool({"instrument", "list", "--json"});
        QCOMPARE(run.exitCode, 0);
        QMap<QString, QJsonObject> seen;
        // Only virtual devices are kept, keyed by the last component of their path.
        for (const QJsonValue& d : run.Json().value("devices").toArray())
            if (d.toObject().value("backend").toString() == QStringLiteral("virtual"))
                seen[d.toObject().value("path").toString().section(QLatin1Char('/'), -1)] =
                    d.toObject();
        QCOMPARE(seen.keys(), (QStringList{"a.hid", "b.hid", "c.hid"}));
        // Only a.hid is an instrument: b.hid has product 0x1234 and c.hid has 64-byte input
        // reports where a.hid has 65.
        QCOMPARE(seen["a.hid"].value("instrument").toBool(), true);
        QCOMPARE(seen["a.hid"].value("productId").toInt(), 0x1608);
        QCOMPARE(seen["a.hid"].value("vendorId").toInt(), 0x1130);
        QCOMPARE(seen["a.hid"].value("inputReportLength").toInt(), 65);
        QCOMPARE(seen["b.hid"].value("instrument").toBool(), false);
        QCOMPARE(seen["c.hid"].value("instrument").toBool(), false);
        QCOMPARE(seen["c.hid"].value("inputReportLength").toInt(), 64);

        const auto text = RunTool({"instrument", "list"});
        // The text list shows name, vendor, product, input length, backend and instrument flag as
        // columns.
        QVERIFY2(text.out.contains(QRegularExpression(
                     QStringLiteral("a\\.hid +0x1130 +0x1608 +65 +virtual +yes"))),
                 qPrintable(text.out));
    }

    void deviceChoosesAmongSeveralInstruments() {
        SimProcess first, second, other;
        QVERIFY(first.Start({"--name", "a.hid"}));
        QVERIFY(second.Start({"--name", "b.hid", "--product", "0x1608"}));
        QVERIFY(other.Start({"--name", "c.hid", "--input-length", "64"}));
        second.Send(QStringLiteral("identity 222 100 100 100"));

        // Without --device the info comes from a.hid, whose serial is the default 16080123.
        const auto firstInfo = RunTool({"instrument", "info", "--json"});
        QCOMPARE(firstInfo.Json().value("info").toObject().value("serialNumber").toInt(), 16080123);
        const QString secondPath = env_->path() + QStringLiteral("/bus/b.hid");
        // --device takes either the full path under the bus folder or the bare file name, and the
        // full path is reported either way.
        for (const QString& device : {secondPath, QStringLiteral("b.hid")}) {
            const auto run = RunTool({"instrument", "info", "--json", "--device", device});
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.Json().value("info").toObject().value("serialNumber").toInt(), 222);
            QCOMPARE(run.Json().value("device").toObject().value("path").toString(), secondPath);
        }

        // The 64-byte device is found by name but refused with exit 2.
        const auto notInstrument = RunTool({"instrument", "info", "--device", "c.hid"});
        QCOMPARE(notInstrument.exitCode, 2);
        QVERIFY2(notInstrument.err.contains(QStringLiteral(
                     "is not an RX-350 instrument: its input reports are 64 bytes long")),
                 qPrintable(notInstrument.err));
        // A path with no device gives status "absent".
        const auto missing = RunTool({"instrument", "info", "--device", "/dev/none", "--json"});
        QCOMPARE(missing.exitCode, 2);
        QCOMPARE(missing.Json().value("status").toString(), QStringLiteral("absent"));
        QVERIFY2(missing.err.contains(QStringLiteral("no HID device at /dev/none")),
                 qPrintable(missing.err));
    }

    // Two instruments with the same default product are told apart only by serial.
    void instrumentsAreToldApartByTheirSerial() {
        SimProcess first, second, other;
        QVERIFY(first.Start({"--name", "a.hid"}));
        QVERIFY(second.Start({"--name", "b.hid"}));
        QVERIFY(other.Start({"--name", "c.hid", "--product", "0x1234"}));
        second.Send(QStringLiteral("identity 222 100 100 100"));

        const auto list = RunTool({"instrument", "list", "--json"});
        QCOMPARE(list.exitCode, 0);
        QMap<QString, QJsonObject> seen;
        for (const QJsonValue& d : list.Json().value("devices").toArray())
            seen[d.toObject().value("path").toString().section(QLatin1Char('/'), -1)] =
                d.toObject();
        QCOMPARE(seen["a.hid"].value("serialNumber").toInt(), 16080123);
        QCOMPARE(seen["b.hid"].value("serialNumber").toInt(), 222);
        // serialText pads to ten digits: 222 becomes "0000000222".
        QCOMPARE(seen["b.hid"].value("serialText").toString(), QStringLiteral("0000000222"));
        // A device that is not an instrument has no serialNumber key at all.
        QVERIFY(!seen["c.hid"].contains("serialNumber"));
        const auto text = RunTool({"instrument", "list"});
        QVERIFY2(text.out.contains(QRegularExpression(
                     QStringLiteral("b\\.hid +0x1130 +0x0608 +65 +virtual +yes +0000000222"))),
                 qPrintable(text.out));

        // The second instrument on the bus, by its serial, however it is written.
        for (const char* device : {"serial:222", "serial:0000000222"}) {
            // Both spellings match the same number.
            const auto run = RunTool({"instrument", "info", "--json", "--device", device});
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.Json().value("info").toObject().value("serialNumber").toInt(), 222);
            QVERIFY(
                run.Json().value("device").toObject().value("path").toString().endsWith("/b.hid"));
        }
        // --device also narrows the list to the matching device.
        const auto onlyIt = RunTool({"instrument", "list", "--json", "--device", "serial:222"});
        QCOMPARE(onlyIt.Json().value("devices").toArray().size(), 1);

        const auto missing = RunTool({"instrument", "info", "--json", "--device", "serial:999"});
        QCOMPARE(missing.exitCode, 2);
        QCOMPARE(missing.Json().value("status").toString(), QStringLiteral("absent"));
        // The missing serial is echoed padded to ten digits.
        QVERIFY2(missing.err.contains(QStringLiteral("no attached instrument reports serial "
                                                     "0000000999")),
                 qPrintable(missing.err));
        // An empty serial, zero, a non-digit and 4294967296, one above the 32-bit unsigned
        // maximum, are usage errors.
        for (const char* bad : {"serial:", "serial:0", "serial:12x", "serial:4294967296"}) {
            const auto run = RunTool({"instrument", "info", "--device", bad});
            QCOMPARE(run.exitCode, 64);
        }
    }
};

QTEST_GUILESS_MAIN(ToolInfoListTest)
#include "tool_info_list_test.moc"
