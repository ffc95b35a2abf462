// rx350-tool instrument update against rx350-sim, which recovers every word it receives and
// says in its log whether the image equals the carried one.
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <memory>

#include "sim/defaults.h"
#include "support/hex_records.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "support/tool_process.h"

using namespace rx350;
using testing::RunTool;
using testing::SimProcess;

namespace {

// The simulator's log (its standard error), read as it grows.
class SimLog {
public:
    // Keeps a reference to the simulator, which must outlive this log.
    explicit SimLog(SimProcess& sim) : sim_(sim) {}
    // Everything so far; first waits for `line` when one is given (for a minute at most: a cap
    // against a hang, not a time the line must come in).
    const QString& Text(const QString& line = {}) {
        QElapsedTimer clock;
        clock.start();
        // The do-while reads at least once, so Text() without a line still collects what has
        // arrived. With a line it keeps reading in 20 ms steps until the line appears or 60 s
        // pass.
        do {
            sim_.process().waitForReadyRead(20);
            text_ += QString::fromUtf8(sim_.process().readAllStandardError());
        } while (!line.isEmpty() && !text_.contains(line) && clock.elapsed() < 60000);
        // The accumulated text is returned, so a later call also sees lines read by an earlier
        // one. Callers check for their line again because a timeout returns without it.
        return text_;
    }

private:
    SimProcess& sim_;
    // text_ only grows; nothing that has been read is dropped.
    QString text_;
};

// The simulator logs this line once the image it rebuilt matches the carried one.
const QString kVerified = QStringLiteral("every word equals the carried image");
// How long a test waits for the tool to end: only against a hang. How long the tool's own waits
// take on a busy machine is not under test; its results are.
constexpr int kToolEndsMs = 120000;

}  // namespace

// Each test starts one or more simulators with scenarios and parameters, runs the update command,
// and checks both the tool's report and the simulator's log. An 'enter update' line in the log
// shows that an update was begun.
class ToolUpdateTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;

private slots:
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void aCurrentInstrumentIsLeftAlone() {
        SimProcess sim;
        QVERIFY(sim.Start());
        SimLog log(sim);
        // A current instrument ends as current with exit 0, whether or not --yes is given.
        const auto run = RunTool({"instrument", "update", "--yes", "--json"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.Json().value("status").toString(), QStringLiteral("current"));
        const auto text = RunTool({"instrument", "update"});
        QCOMPARE(text.exitCode, 0);
        QVERIFY2(text.out.startsWith(QStringLiteral("固件已经是最新版本，不必更新!")),
                 qPrintable(text.out));
        // The log shows the instrument was never told to enter its update mode.
        QVERIFY(!log.Text().contains(QStringLiteral("enter update")));
    }

    void twoInstrumentsWithOneSerialAreRefusedNamingBoth() {
        // Every simulator reports the same serial number; after a restart the one being updated
        // could not be told from the other.
        SimProcess first, second;
        // Distinct bus names let both simulators exist at once. Only the first is outdated, yet
        // the shared serial refuses the whole update.
        QVERIFY(first.Start(
            {"--name", "a.hid", "--product", "0x1608", "--scenario", "firmware-outdated"}));
        QVERIFY(second.Start({"--name", "b.hid"}));
        SimLog firstLog(first), secondLog(second);
        const auto run = RunTool({"instrument", "update", "--yes", "--json"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.Json().value("status").toString(), QStringLiteral("ambiguous"));
        const QString message = run.Json().value("message").toString();
        // Both paths are named (bus file names here, /dev/hidrawN over hidraw).
        static const QRegularExpression both(QStringLiteral("\\(([^,]+), ([^)]+)\\)"));
        const QRegularExpressionMatch named = both.match(message);
        // The two names captured from the message's '(a, b)' part must differ, so that both
        // instruments are named.
        QVERIFY2(named.hasMatch() && named.captured(1) != named.captured(2), qPrintable(message));
        QVERIFY(!firstLog.Text().contains(QStringLiteral("enter update")));
        QVERIFY(!secondLog.Text().contains(QStringLiteral("enter update")));
    }

    void anOutdatedInstrumentIsUpdatedOnlyWithYes() {
        // Both products take the same path, each with its own simulator.
        for (const char* product : {"0x0608", "0x1608"}) {
            SimProcess sim;
            QVERIFY(sim.Start({"--product", product, "--scenario", "firmware-outdated", "--param",
                               "restart-ms=200"}));
            SimLog log(sim);
            // No terminal to ask on, no --yes: nothing is sent.
            const auto refused = RunTool({"instrument", "update", "--json"});
            QCOMPARE(refused.exitCode, 1);
            QCOMPARE(refused.Json().value("status").toString(), QStringLiteral("outdated"));
            QVERIFY2(
                refused.err.contains(QStringLiteral("give --yes to update (nothing was sent)")),
                qPrintable(refused.err));
            // The log proves the refusal sent nothing.
            QVERIFY(!log.Text().contains(QStringLiteral("enter update")));

            const auto run = RunTool({"instrument", "update", "--yes", "--json"});
            QCOMPARE(run.exitCode, 0);
            const QJsonObject json = run.Json();
            QCOMPARE(json.value("status").toString(), QStringLiteral("updated"));
            // The image's checksum must differ from the one read before and equal the one read
            // after the restart; toInteger keeps a value too wide for an int.
            const qint64 image = json.value("image").toObject().value("checksum").toInteger();
            QVERIFY(json.value("before").toObject().value("firmwareChecksum").toInteger() != image);
            QCOMPARE(json.value("after").toObject().value("firmwareChecksum").toInteger(), image);
            // Every block of the image was written.
            QCOMPARE(json.value("blocksWritten").toInteger(),
                     json.value("image").toObject().value("blocks").toInteger());
            // This waits for the simulator's verdict on the image it rebuilt from the words it
            // received.
            QVERIFY2(log.Text(kVerified).contains(kVerified), qPrintable(log.Text()));
            QVERIFY2(run.err.contains(QStringLiteral("Updating System Firmware... 100%")),
                     qPrintable(run.err));

            // A second run reads the new firmware and stops as current.
            QCOMPARE(RunTool({"instrument", "update", "--json"}).Json().value("status").toString(),
                     QStringLiteral("current"));
            sim.Stop();
        }
    }

    void anInstrumentInItsUpdateModeIsUpdatedWithoutAQuestion() {
        SimProcess sim;
        // update-mode starts the instrument already in its update mode, so no --yes is needed and
        // the text output starts with the firmware running after the update.
        QVERIFY(sim.Start(
            {"--product", "0x1608", "--scenario", "update-mode", "--param", "restart-ms=200"}));
        SimLog log(sim);
        const auto run = RunTool({"instrument", "update"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(QStringLiteral("updated: the instrument runs firmware 0x")),
                 qPrintable(run.out));
        QVERIFY(log.Text(kVerified).contains(kVerified));
    }

    void imagesFromHexFilesAndBrokenImages() {
        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "update-mode", "--param", "restart-ms=200"}));
        SimLog log(sim);
        // RX350_SOURCE_DIR is joined to the literal at compile time to locate the carried hex
        // files.
        const QString assets = QStringLiteral(RX350_SOURCE_DIR "/assets/firmware/");
        const QString broken = env_->path() + QStringLiteral("/broken.hex");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Text that is not Intel HEX is refused as an ARM program that cannot be opened.
        file.write("not an Intel HEX text\n");
        file.close();

        const auto badArm =
            RunTool({"instrument", "update", "--arm", broken, "--minimcu", assets + "minimcu.hex"});
        QCOMPARE(badArm.exitCode, 1);
        QVERIFY2(badArm.err.contains(QStringLiteral("打开ARM程序失败！")), qPrintable(badArm.err));
        // A text of nothing but its end record holds nothing to send.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(":00000001FF\n");
        file.close();
        const auto empty =
            RunTool({"instrument", "update", "--arm", broken, "--minimcu", assets + "minimcu.hex"});
        QCOMPARE(empty.exitCode, 1);
        // The file holds nothing at or above 0x08004000, so the tool has nothing to send and exits
        // 1.
        QVERIFY2(empty.err.contains(QStringLiteral("holds nothing from 0x08004000 on")),
                 qPrintable(empty.err));
        // The simulator's executable is no firmware file; passed as --program, it is refused as a
        // MiniMCU program with status failed.
        const auto noTable = RunTool(
            {"instrument", "update", "--program", QStringLiteral(RX350_SIM_PATH), "--json"});
        QCOMPARE(noTable.exitCode, 1);
        QCOMPARE(noTable.Json().value("status").toString(), QStringLiteral("failed"));
        QVERIFY2(noTable.err.contains(QStringLiteral("打开MiniMCU程序失败！")),
                 qPrintable(noTable.err));
        // None of the refused files reached the instrument.
        QVERIFY(!log.Text().contains(QStringLiteral("enter update")));

        // The carried files given by path update the instrument in its update mode.
        const auto run = RunTool({"instrument", "update", "--arm", assets + "arm_0608.hex",
                                  "--minimcu", assets + "minimcu.hex"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(log.Text(kVerified).contains(kVerified));
    }

    void textsThatDoNotFitOrNameTheOtherProductAreNotSent() {
        SimProcess sim;
        QVERIFY(sim.Start(
            {"--product", "0x0608", "--scenario", "update-mode", "--param", "restart-ms=200"}));
        SimLog log(sim);
        const QString assets = QStringLiteral(RX350_SOURCE_DIR "/assets/firmware/");
        // A carried text with one more record before its end record.
        const auto withRecord = [&](const QString& name, const std::string& record) {
            QFile in(assets + name);
            // An empty path from either open failure is caught by the check after both calls.
            if (!in.open(QIODevice::ReadOnly)) return QString();
            QByteArray text = in.readAll();
            // Inserting before ':00000001FF' keeps the end record last.
            text.insert(text.indexOf(":00000001FF"), record.c_str());
            const QString path = env_->path() + QLatin1Char('/') + name;
            QFile out(path);
            if (!out.open(QIODevice::WriteOnly)) return QString();
            out.write(text);
            return path;
        };
        const QString armPast =
            withRecord("arm_0608.hex", testing::HexRecord(4, 0, {0x08, 0x08}) +
                                           testing::HexRecord(0, 0x0010, {1, 2}));
        // Of the two bytes at 0x07FF and 0x0800, the message counts one outside the MiniMCU block,
        // so only 0x0800 falls past its end.
        const QString miniPast = withRecord("minimcu.hex", testing::HexRecord(0, 0x07FF, {1, 2}));
        QVERIFY(!armPast.isEmpty() && !miniPast.isEmpty());

        const auto arm = RunTool({"instrument", "update", "--arm", armPast, "--minimcu",
                                  assets + "minimcu.hex", "--json"});
        QCOMPARE(arm.exitCode, 1);
        QCOMPARE(arm.Json().value("status").toString(), QStringLiteral("failed"));
        QVERIFY2(arm.err.contains(QStringLiteral("打开ARM程序失败！ (") + armPast +
                                  QStringLiteral(" holds 2 data bytes outside the flash image "
                                                 "0x08000000-0x0807FFFF, the first at "
                                                 "0x08080010)")),
                 qPrintable(arm.err));
        const auto mini = RunTool(
            {"instrument", "update", "--arm", assets + "arm_0608.hex", "--minimcu", miniPast});
        QCOMPARE(mini.exitCode, 1);
        QVERIFY2(mini.err.contains(QStringLiteral("打开MiniMCU程序失败！ (") + miniPast +
                                   QStringLiteral(" holds 1 data byte outside the MiniMCU block")),
                 qPrintable(mini.err));

        // The ARM program for 0x1608 is offered to a 0x0608 instrument.
        const QStringList otherProduct = {
            "instrument",           "update", "--arm", assets + "arm_1608.hex", "--minimcu",
            assets + "minimcu.hex", "--json"};
        const auto refused = RunTool(otherProduct);
        QCOMPARE(refused.exitCode, 1);
        const QJsonObject json = refused.Json();
        QCOMPARE(json.value("status").toString(), QStringLiteral("wrong-product"));
        // Even when refused, the document describes both the instrument as read and the image.
        QVERIFY(json.contains("before") && json.contains("image"));
        QVERIFY2(refused.err.contains(
                     QStringLiteral("the ARM program is for USB product 0x1608, the instrument is "
                                    "0x0608; give --force to flash it anyway (nothing was sent)")),
                 qPrintable(refused.err));
        QVERIFY(!log.Text().contains(QStringLiteral("enter update")));

        // --force sends the program anyway with a warning, and the simulator then verifies it.
        const auto forced = RunTool(QStringList(otherProduct) << "--force");
        QCOMPARE(forced.exitCode, 0);
        QCOMPARE(forced.Json().value("status").toString(), QStringLiteral("updated"));
        QVERIFY2(forced.err.contains(QStringLiteral("warning: the ARM program is for USB product "
                                                    "0x1608")),
                 qPrintable(forced.err));
        QVERIFY(log.Text(QStringLiteral("firmware verified")).contains("firmware verified"));
    }

    void anInstrumentThatLeavesDuringTheTransferFailsTheUpdate() {
        SimProcess sim;
        // The simulator leaves the bus during the transfer, as set by its parameter, and the
        // update fails with exit 1.
        QVERIFY(sim.Start({"--scenario", "firmware-outdated", "--param", "depart-after-blocks=3"}));
        const auto run = RunTool({"instrument", "update", "--yes", "--json"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.Json().value("status").toString(), QStringLiteral("failed"));
        QVERIFY2(run.err.contains(
                     QStringLiteral("更新失败,连接仪器失败! (the transfer broke off after")),
                 qPrintable(run.err));
        // Counted is what the instrument took, never what a buffer accepted after it left (a
        // block taken in the instant it leaves may go uncounted: nothing tells it apart).
        const qint64 written = run.Json().value("blocksWritten").toInteger();
        QVERIFY2(written == 2 || written == 3, qPrintable(QString::number(written)));
    }

    void blocksWrittenCountsWhatAStalledInstrumentTook() {
        SimProcess sim;
        QVERIFY(sim.Start(
            {"--scenario", "paced", "--param", "pace-us=2000", "--param", "firmware-checksum=1"}));
        SimLog log(sim);
        QProcess tool;
        tool.start(QStringLiteral(RX350_TOOL_PATH), {"instrument", "update", "--yes", "--json"});
        // This waits until block 3 is logged, so at least three blocks were taken before the stop.
        QVERIFY(log.Text(QStringLiteral("firmware block 3 ")).contains("firmware block 3 "));
        const auto pid = static_cast<pid_t>(sim.process().processId());
        ::kill(pid, SIGSTOP);  // attached, but takes nothing more
        // The tool must give up on the stopped instrument on its own; kToolEndsMs only guards
        // against a hang.
        QVERIFY(tool.waitForFinished(kToolEndsMs));
        // Stopped long since, the simulator has logged every block it took.
        const int taken = static_cast<int>(log.Text().count(QStringLiteral("firmware block ")));
        ::kill(pid, SIGCONT);
        const QJsonObject json = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        QCOMPARE(json.value("status").toString(), QStringLiteral("failed"));
        // What it took, not the block whose reports only reached a buffer when it stopped; at
        // most the block taken in the instant it stopped goes uncounted.
        QVERIFY(taken >= 3);
        const qint64 written = json.value("blocksWritten").toInteger();
        QVERIFY2(written <= taken && written >= taken - 1,
                 qPrintable(QStringLiteral("%1 written, %2 taken").arg(written).arg(taken)));
    }

    void afterARestartOnlyTheSameInstrumentIsContinuedWith() {
        // The first instrument restarts into its update mode and stays away 3 s; meanwhile a
        // second one, current and with another serial number, is the one on the bus.
        SimProcess first, second;
        QVERIFY(first.Start({"--product", "0x1608", "--scenario", "firmware-outdated", "--param",
                             "restart-ms=3000"}));
        SimLog log(first);
        QProcess tool;
        // The tool runs in the background while the instruments are swapped under it.
        tool.start(QStringLiteral(RX350_TOOL_PATH), {"instrument", "update", "--yes", "--json"});
        // Off the bus (this line comes after it detached), so the second one can take its name.
        QVERIFY(log.Text(QStringLiteral("restarting: off the bus"))
                    .contains(QStringLiteral("restarting: off the bus")));
        QVERIFY(second.Start({"--product", "0x1608"}));
        // The identity gives the second simulator a serial number other than the first one's.
        second.Send(QStringLiteral("identity 4242 105 201 312"));
        QVERIFY(tool.waitForFinished(kToolEndsMs));
        const QJsonObject json = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        // The tool refuses to continue with the instrument that answered, and exits 1 as failed.
        QCOMPARE(tool.exitCode(), 1);
        QCOMPARE(json.value("status").toString(), QStringLiteral("failed"));
        // Standard error is read only inside this check, so on failure the JSON message is printed
        // instead.
        QVERIFY2(QString::fromUtf8(tool.readAllStandardError())
                     .contains(QStringLiteral("another instrument answered after the restart")),
                 qPrintable(json.value("message").toString()));
    }

    void anInstrumentNamedByDeviceIsFollowedToWhereItComesBack() {
        // The instrument named by --device comes back from each restart under another name, as
        // a hidraw node may take another number (in the hidraw bed every plug-in does); a second
        // instrument stays on the bus all along and must be left alone.
        SimProcess other, named;
        QVERIFY(other.Start({"--product", "0x1608", "--name", "other.hid"}));
        // The other simulator's serial is changed so that serial: selects only the named one; with
        // equal serials the update would be refused as ambiguous, as the earlier test shows.
        other.Send(QStringLiteral("identity 4242 105 201 312"));
        QVERIFY(named.Start({"--product", "0x1608", "--scenario", "firmware-outdated", "--name",
                             "named.hid", "--param", "restart-name=named-again.hid"}));
        SimLog otherLog(other), log(named);
        // The named simulator keeps the default serial, so selecting by it follows that simulator
        // through its restarts.
        const QString serial = QString::number(sim::kDefaultSerialNumber);
        const auto run = RunTool({"instrument", "update", "--yes", "--json", "--device",
                                  QStringLiteral("serial:") + serial});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QJsonObject json = run.Json();
        QCOMPARE(json.value("status").toString(), QStringLiteral("updated"));
        QCOMPARE(json.value("after").toObject().value("serialNumber").toInteger(),
                 qint64{sim::kDefaultSerialNumber});
        // The tool reports that it found the instrument again under its new name.
        QVERIFY(run.err.contains(QStringLiteral("the instrument came back as")));
        QVERIFY(log.Text(kVerified).contains(kVerified));
        // The other simulator never entered its update mode.
        QVERIFY(!otherLog.Text().contains(QStringLiteral("update mode")));
    }

    // The two rows are a simulator that stays on the bus and answers after the update, and one
    // that stays and then falls silent.
    void anInstrumentThatStaysOnTheBusIsConfirmedInPlace_data() {
        QTest::addColumn<QString>("stay");
        QTest::addColumn<QString>("status");
        QTest::newRow("answers") << QStringLiteral("stay-after-update=1") << "updated";
        QTest::newRow("then silent") << QStringLiteral("stay-after-update=2") << "not-confirmed";
    }
    void anInstrumentThatStaysOnTheBusIsConfirmedInPlace() {
        QFETCH(QString, stay);
        QFETCH(QString, status);
        SimProcess sim;
        QVERIFY(
            sim.Start({"--product", "0x0608", "--param", "firmware-checksum=1", "--param", stay}));
        SimLog log(sim);
        QProcess tool;
        tool.start(QStringLiteral(RX350_TOOL_PATH),
                   {"instrument", "update", "--yes", "--json", "--restart-timeout", "1"});
        QVERIFY(log.Text(kVerified).contains(kVerified));
        QVERIFY(tool.waitForFinished(kToolEndsMs));
        const QJsonObject json = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        const QString err = QString::fromUtf8(tool.readAllStandardError());
        QCOMPARE(json.value("status").toString(), status);
        // Neither row may be reported as a failed connection.
        QVERIFY2(!err.contains(QStringLiteral("连接仪器失败")), qPrintable(err));
        // Only a confirmed update exits 0; not-confirmed exits 1.
        QCOMPARE(tool.exitCode(), status == QLatin1String("updated") ? 0 : 1);
    }

    void absentInstrumentAndBadOptions() {
        // With no simulator, the result is absent with exit 2.
        const auto absent = RunTool({"instrument", "update", "--yes", "--json"});
        QCOMPARE(absent.exitCode, 2);
        QCOMPARE(absent.Json().value("status").toString(), QStringLiteral("absent"));
        // --arm given alone is a usage error, 64.
        QCOMPARE(RunTool({"instrument", "update", "--arm", "a.hex"}).exitCode, 64);
        // A --program file that does not exist fails with exit 1, not as a usage error.
        QCOMPARE(RunTool({"instrument", "update", "--program", env_->path() + "/none"}).exitCode,
                 1);
    }
};

// Runs the tests with a console application object and no GUI.
QTEST_GUILESS_MAIN(ToolUpdateTest)
#include "tool_update_test.moc"
