// What only the hidraw backend has, against rx350-sim plugged in by the umockdev test bed: plug
// and unplug of a node, a new node number on replug, reports queued at the unplug, a node the
// user may not open, descriptors of other shapes, writes to an instrument that takes its time,
// and a burst at the instrument's 1 ms pace.
#include <linux/capability.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <cstring>
#include <memory>

#include "core/base/le_bytes.h"
#include "core/protocol/framing.h"
#include "core/protocol/protocol.h"
#include "hidraw/hidraw_bed.h"
#include "instrument/hid_controller.h"
#include "instrument/hid_hidraw.h"
#include "instrument/instrument_link.h"
#include "support/bare_link.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "support/tool_process.h"
#include "ui/frame/main_window.h"

using namespace rx350;
using testing::BareLink;
using testing::HidrawBed;
using testing::SimProcess;

namespace {

const QString kConnected = QStringLiteral("仪器已连接");
const QString kNotConnected = QStringLiteral("仪器未连接");
const uint8_t kStartTest[2] = {0x20, 0x20};

std::unique_ptr<TfmMain> MakeWindow() {
    return std::make_unique<TfmMain>(std::make_unique<link::InstrumentLink>());
}

// The main thread opens nodes (the check-out runs there). Without these capabilities even root
// meets the node's permissions, as an ordinary user does.
class WithoutFileCapabilities {
public:
    WithoutFileCapabilities() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutFileCapabilities() { syscall(SYS_capset, &header_, saved_); }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};

}  // namespace

class HidrawBackendTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        env_ = std::make_unique<testing::TestEnvironment>();
        // A window's timer may find that a test program carries no firmware images; the box
        // that says so must not wait for a click.
        notices_ = std::make_unique<testing::RecordingNotices>();
        bed_ = HidrawBed::Get();
        QVERIFY(bed_);
        bed_->SetQuirks({});
        bed_->SetFramePeriodUs(1000);
    }
    void cleanup() {
        bed_->SetQuirks({});
        notices_.reset();
        env_.reset();
    }

    void plugUnplugAndReplugUnderANewNodeNumber() {
        auto w = MakeWindow();
        QCOMPARE(w->spSkinStatusPanel2->text(), kNotConnected);
        std::string first;
        {
            SimProcess sim;
            QVERIFY(sim.Start());
            QTRY_COMPARE_WITH_TIMEOUT(w->spSkinStatusPanel2->text(), kConnected, 3000);
            first = testing::OnLink(
                *w, [](link::InstrumentLink& l) { return l.ActiveDevice()->Path(); });
            QVERIFY(QString::fromStdString(first).startsWith("/dev/hidraw"));
            // The instrument answers over the node: a whole test.
            QVERIFY(w->SendCommand(link::CMD_START_TEST, kStartTest, 2));
            QTRY_COMPARE_WITH_TIMEOUT(w->CurrentResult.HasResult(), uint8_t(1), 3000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(w->spSkinStatusPanel2->text(), kNotConnected, 3000);
        QVERIFY(!w->HasReaderThread());

        SimProcess again;
        QVERIFY(again.Start());
        QTRY_COMPARE_WITH_TIMEOUT(w->spSkinStatusPanel2->text(), kConnected, 3000);
        QVERIFY(testing::OnLink(
                    *w, [](link::InstrumentLink& l) { return l.ActiveDevice()->Path(); }) != first);
    }

    void instrumentsAreFoundByTheirSerialUnderANewNodeNumber() {
        SimProcess first;
        QVERIFY(first.Start({"--name", "a.hid"}));
        auto second = std::make_unique<SimProcess>();
        QVERIFY(second->Start({"--name", "b.hid"}));
        second->Send(QStringLiteral("identity 222 100 100 100"));

        const auto list = testing::RunTool({"instrument", "list", "--json"});
        QCOMPARE(list.exitCode, 0);
        QString before;
        for (const QJsonValue& d : list.Json().value("devices").toArray()) {
            const QJsonObject device = d.toObject();
            QCOMPARE(device.value("backend").toString(), QStringLiteral("hidraw"));
            // The test bed's USB device gives these texts, as a real one gives its own.
            const QJsonObject usb = device.value("usb").toObject();
            QCOMPARE(usb.value("manufacturer").toString(), QStringLiteral("RX"));
            QCOMPARE(usb.value("product").toString(), QStringLiteral("RX-350"));
            QVERIFY(usb.value("serialNumber").toString().startsWith("RX1"));
            if (device.value("serialNumber").toInt() == 222)
                before = device.value("path").toString();
        }
        QVERIFY(before.startsWith("/dev/hidraw"));
        const auto text = testing::RunTool({"instrument", "list"});
        QVERIFY2(text.out.contains("USB: manufacturer \"RX\", product \"RX-350\", serial \"RX1"),
                 qPrintable(text.out));

        // Replugged, it comes back under another node; its serial still finds it.
        second.reset();
        QVERIFY(bed_->WaitUntilUnplugged("b.hid"));
        second = std::make_unique<SimProcess>();
        QVERIFY(second->Start({"--name", "b.hid"}));
        second->Send(QStringLiteral("identity 222 100 100 100"));
        const auto info =
            testing::RunTool({"instrument", "info", "--json", "--device", "serial:222"});
        QCOMPARE(info.exitCode, 0);
        QCOMPARE(info.Json().value("info").toObject().value("serialNumber").toInt(), 222);
        const QString after = info.Json().value("device").toObject().value("path").toString();
        QVERIFY(after.startsWith("/dev/hidraw"));
        QVERIFY(after != before);
    }

    void aNodeFoundGoneByTheReaderIsReleasedWithoutAWordFromDev() {
        // Nothing changes in /dev: only the reader's failed read tells of the departure.
        HidrawBed::Quirks quirks;
        quirks.leaveNode = true;
        bed_->SetQuirks(quirks);
        SimProcess sim;
        QVERIFY(sim.Start());
        auto w = MakeWindow();
        QCOMPARE(w->spSkinStatusPanel2->text(), kConnected);
        sim.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(w->spSkinStatusPanel2->text(), kNotConnected, 3000);
        QVERIFY(!w->HasReaderThread());
    }

    void reportsQueuedBeforeTheUnplugAreStillRead() {
        SimProcess sim;
        QVERIFY(sim.Start());
        const std::string node = bed_->WaitForNode("rx350.hid");
        platform::HidrawDevice device(node, link::kInstrumentVendorId, link::kInstrumentProductId);
        QCOMPARE(device.InputReportLength(), link::kReportSize);
        // One message of three reports waits in the node's queue when the instrument goes.
        sim.Send("message 5 " + QString("AB").repeated(120));
        QVERIFY(bed_->WaitForQueued("rx350.hid", 3));
        sim.Send("depart");
        QVERIFY(bed_->WaitUntilUnplugged("rx350.hid"));

        const int cancel = eventfd(0, EFD_CLOEXEC);
        uint8_t report[link::kReportSize];
        int read = 0;
        while (device.ReadReport(report, sizeof report, cancel) == platform::ReadResult::Report)
            ++read;
        close(cancel);
        QCOMPARE(read, 3);
        QVERIFY(device.Lost());
    }

    void aNodeTheUserMayNotOpenBringsTheNoticeAndStaysNotConnected() {
        testing::RecordingNotices notices;
        HidrawBed::Quirks quirks;
        // Another user's node with mode 0600; a user who cannot give a node away gets one of
        // mode 0 instead.
        quirks.nodeMode = getuid() == 0 ? 0600 : 0;
        quirks.nodeOwner = getuid() == 0 ? 65534 : 0;
        bed_->SetQuirks(quirks);
        WithoutFileCapabilities ordinaryUser;
        auto w = MakeWindow();
        SimProcess sim;
        QVERIFY(sim.Start());
        QTest::qWait(1000);
        QVERIFY(notices.notices.isEmpty());  // udev may still be granting access
        QTRY_COMPARE_WITH_TIMEOUT(notices.notices.size(), 1, 3000);
        QVERIFY(notices.notices[0].contains("70-rx350.rules"));
        QVERIFY(notices.notices[0].contains("/dev/hidraw"));
        QCOMPARE(w->spSkinStatusPanel2->text(), kNotConnected);
        QVERIFY(!w->HasReaderThread());
    }

    void descriptorsOfOtherShapes_data() {
        QTest::addColumn<bool>("reportIds");
        QTest::addColumn<int>("descriptorSize");
        QTest::addColumn<QStringList>("simArguments");
        QTest::addColumn<bool>("instrument");
        QTest::newRow("the instrument's") << false << 0 << QStringList() << true;
        QTest::newRow("the largest the kernel keeps") << false << 4096 << QStringList() << true;
        QTest::newRow("with report IDs") << true << 0 << QStringList() << false;
        QTest::newRow("63-byte input reports")
            << false << 0 << QStringList{"--input-length", "64"} << false;
        QTest::newRow("65-byte input reports")
            << false << 0 << QStringList{"--input-length", "66"} << false;
    }
    void descriptorsOfOtherShapes() {
        QFETCH(bool, reportIds);
        QFETCH(int, descriptorSize);
        QFETCH(QStringList, simArguments);
        QFETCH(bool, instrument);
        HidrawBed::Quirks quirks;
        quirks.reportIds = reportIds;
        quirks.descriptorSize = descriptorSize;
        bed_->SetQuirks(quirks);
        SimProcess sim;
        QVERIFY(sim.Start(simArguments));
        auto w = MakeWindow();
        QCOMPARE(w->spSkinStatusPanel2->text(), instrument ? kConnected : kNotConnected);
    }

    void aSlowInstrumentIsWaitedForAndAStalledOneFailsTheCommandOnce() {
        SimProcess sim;
        QVERIFY(sim.Start());
        BareLink bare;
        QVERIFY(bare.link.HasReaderThread());
        const std::vector<uint8_t> block(300, 0x5A);
        const int reports = link::CommandReportCount(300);
        HidrawBed::Quirks quirks;

        // The instrument takes each report only after 150 ms: slow, but taking them.
        quirks.writeDelayMs = 150;
        bed_->SetQuirks(quirks);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(bare.link.SendCommand(link::CMD_PROTOCOL_TEST, block.data(), 300));
        QVERIFY(clock.elapsed() >= reports * 150 - 50);

        // It takes nothing: usbhid gives the first report up (its 5 s, shortened here), and
        // the command fails then, not once per report.
        quirks.writeDelayMs = 60000;
        quirks.writeTimeoutMs = 300;
        bed_->SetQuirks(quirks);
        const uint64_t timedOut = bed_->TimedOutWrites();
        const link::Outcome<> stalled =
            bare.link.SendCommand(link::CMD_PROTOCOL_TEST, block.data(), 300);
        QVERIFY(!stalled);
        QCOMPARE(stalled.error().fault, link::Fault::WriteFailed);
        QCOMPARE(bed_->TimedOutWrites() - timedOut, uint64_t{1});

        // The next command starts afresh and gets its answer.
        bed_->SetQuirks({});
        bare.messages.clear();
        QVERIFY(bare.link.SendCommand(link::CMD_START_TEST, kStartTest, 2));
        QTRY_VERIFY_WITH_TIMEOUT(!bare.messages.isEmpty(), 3000);
    }

    // Whether the reader keeps up depends on the machine giving it the CPU within the node's 63
    // reports, so that is a figure this prints (scripts/hidraw-burst.sh runs it long). What
    // the test holds is what the program controls: nothing is lost or reordered on its own
    // path, so every message missing is one that a report dropped by the node's queue broke
    // (a dropped report breaks at most two messages), and with no drop none is missing.
    void aBurstLosesNothingBeyondWhatTheNodesQueueDropped() {
        const int reports = qEnvironmentVariableIntValue("RX350_HIDRAW_BURST") > 0
                                ? qEnvironmentVariableIntValue("RX350_HIDRAW_BURST")
                                : 2000;
        bool framePeriodSet = false;
        const int framePeriod =
            qEnvironmentVariableIntValue("RX350_HIDRAW_FRAME_US", &framePeriodSet);
        if (framePeriodSet) bed_->SetFramePeriodUs(framePeriod);
        SimProcess sim;
        QVERIFY(sim.Start());
        BareLink bare;
        QVERIFY(bare.link.HasReaderThread());
        const uint64_t droppedBefore = bed_->Dropped();
        QElapsedTimer clock;
        clock.start();
        sim.Send(QStringLiteral("burst %1").arg(reports));
        const int expected = reports / 2;
        // Until everything came, or nothing more came for a while.
        QElapsedTimer idle;
        idle.start();
        qsizetype seen = 0;
        while (bare.messages.size() < expected && idle.elapsed() < 1000) {
            QTest::qWait(20);
            if (bare.messages.size() != seen) {
                seen = bare.messages.size();
                idle.restart();
            }
        }
        const double seconds =
            (clock.elapsed() - (bare.messages.size() < expected ? 1000 : 0)) / 1000.0;
        const uint64_t dropped = bed_->Dropped() - droppedBefore;
        const long long lost = expected - bare.messages.size();
        qInfo(
            "hidraw burst: %d reports at a %d us frame: %.0f reports/s, %lld of %d messages "
            "lost, %llu reports dropped by the node's queue",
            reports, framePeriodSet ? framePeriod : 1000, 2.0 * bare.messages.size() / seconds,
            lost, expected, static_cast<unsigned long long>(dropped));
        uint32_t previous = 0;
        for (int i = 0; i < bare.messages.size(); ++i) {
            QCOMPARE(bare.messages[i].first, uint32_t{link::MSG_RAW_BYTES});
            const uint32_t number =
                core::ReadU32LE(reinterpret_cast<const uint8_t*>(bare.messages[i].second.data()));
            QVERIFY(i == 0 || number > previous);
            previous = number;
        }
        QVERIFY2(lost <= 2 * static_cast<long long>(dropped),
                 "messages were lost that no dropped report explains");
        if (dropped == 0) QCOMPARE(bare.messages.size(), expected);
    }

private:
    std::unique_ptr<testing::TestEnvironment> env_;
    std::unique_ptr<testing::RecordingNotices> notices_;
    HidrawBed* bed_ = nullptr;
};

QTEST_MAIN(HidrawBackendTest)
#include "hidraw_backend_test.moc"
