// The instrument connection against rx350-sim on a private virtual bus: status texts, release
// on departure, the ownership lock, several instruments, refused devices and directories, the
// report ring and the synchronous mode.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "core/base/le_bytes.h"
#include "instrument/hid_controller.h"
#include "instrument/hid_virtual_bus.h"
#include "instrument/instrument_link.h"
#include "support/bare_link.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "system/instance_lock.h"
#include "ui/frame/main_window.h"
#include "ui/widgets/seven_segment.h"
#include "ui/widgets/text_colours.h"

using namespace rx350;
using testing::BareLink;
using testing::SimProcess;

namespace {

const QString kConnected = QStringLiteral("仪器已连接");
const QString kNotConnected = QStringLiteral("仪器未连接");
const QString kOccupied = QStringLiteral("仪器已被占用");

QColor PanelColour(TfmMain& w) {
    return rx350::platform::WantedTextColour(w.spSkinStatusPanel2);
}

std::unique_ptr<TfmMain> MakeWindow() {
    return std::make_unique<TfmMain>(std::make_unique<link::InstrumentLink>());
}

QString ActiveName(link::InstrumentLink* link) {
    if (!link->ActiveDevice()) return {};
    return testing::DeviceName(link->ActiveDevice()->Path());
}

bool OnHidraw() {
    return testing::TestBackend() == testing::Backend::Hidraw;
}

// A device on the bus played by the test itself, sending `first` as its descriptor and then
// `then` as its only input packet, for inputs that rx350-sim would never send.
class FakeDevice {
public:
    FakeDevice(const std::string& name, std::vector<uint8_t> first, std::vector<uint8_t> then) {
        const std::string path = std::string(qgetenv("RX350_HID_DIR").constData()) + "/" + name;
        listen_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listen_, 4);
        thread_ = std::thread([this, first, then] {
            for (;;) {
                const int host = accept(listen_, nullptr, nullptr);
                if (host < 0) return;
                send(host, first.data(), first.size(), MSG_NOSIGNAL);
                if (!then.empty()) send(host, then.data(), then.size(), MSG_NOSIGNAL);
                hosts_.push_back(host);
            }
        });
    }
    ~FakeDevice() {
        shutdown(listen_, SHUT_RDWR);
        thread_.join();
        close(listen_);
        for (int host : hosts_) close(host);
    }

private:
    int listen_ = -1;
    std::vector<int> hosts_;
    std::thread thread_;
};

std::vector<uint8_t> Descriptor(uint16_t inputLength) {
    std::vector<uint8_t> packet(platform::vhid::kDescriptorSize);
    platform::vhid::EncodeDescriptor({0x1130, 0x0608, inputLength, 65, 0}, packet.data());
    return packet;
}

}  // namespace

class LinkConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        env_ = std::make_unique<testing::TestEnvironment>();
        // The window's timer reads each instrument's identity and may check its firmware; a
        // test program carries no images, and the box that says so must not wait for a click.
        notices_ = std::make_unique<testing::RecordingNotices>();
    }
    void cleanup() {
        notices_.reset();
        env_.reset();
    }

    void aDeviceThatNeverSendsItsDescriptorDoesNotHoldTheWindowUp() {
#if defined(__SANITIZE_THREAD__)
        QSKIP(
            "measures how long the event loop stalls; ThreadSanitizer's slowdown makes that moot");
#endif
        if (OnHidraw()) QSKIP("a hidraw node always has its descriptor (the kernel read it)");
        // A suspended simulator: its socket takes connections, but nothing answers them.
        SimProcess sim;
        QVERIFY(sim.Start());
        const auto pid = static_cast<pid_t>(sim.process().processId());
        ::kill(pid, SIGSTOP);
        auto w = MakeWindow();
        // The rescans that follow must not block: the event loop keeps turning.
        QElapsedTimer clock, gap;
        clock.start();
        gap.start();
        qint64 longest = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { longest = std::max(longest, gap.restart()); });
        tick.start(10);
        while (clock.elapsed() < 4000) QTest::qWait(20);
        tick.stop();
        // A scan that waited for the descriptor would hold the loop for the controller's whole
        // wait each time it tries again (after 1 s, 3 s, ...); a busy machine's stalls are
        // shorter than that.
        QVERIFY2(longest < platform::HidController::kConnectTimeoutMs,
                 qPrintable(QString::number(longest)));
        QCOMPARE(w->spSkinStatusPanel2->text(), kNotConnected);
        // Woken, it is found on a later try.
        ::kill(pid, SIGCONT);
        QTRY_COMPARE_WITH_TIMEOUT(w->spSkinStatusPanel2->text(), kConnected, 12000);
    }

    void connectedWhenTheInstrumentIsThereAtStart() {
        SimProcess sim;
        QVERIFY(sim.Start());
        auto w = MakeWindow();
        QCOMPARE(w->spSkinStatusPanel2->text(), kConnected);
        QCOMPARE(PanelColour(*w), QColor(0x00, 0x80, 0x00));
        QVERIFY(w->HasReaderThread());
        QCOMPARE(testing::OnLink(*w, [](link::InstrumentLink& l) { return l.State(); }),
                 link::ConnectionState::Owned);
        QCOMPARE(testing::OnLink(*w, [](link::InstrumentLink& l) { return l.ActiveProductId(); }),
                 0x0608);
    }

    void notConnectedShowsRedAndALitZero() {
        auto w = MakeWindow();
        QCOMPARE(w->spSkinStatusPanel2->text(), kNotConnected);
        QCOMPARE(PanelColour(*w), QColor(0xFF, 0x00, 0x00));
        QCOMPARE(w->ssaOutputVoltage->Value(), 0.0);
        QVERIFY(!w->ssaOutputVoltage->PowerOff());
        QVERIFY(!w->HasReaderThread());
        const uint8_t payload[2] = {0x20, 0x20};
        QVERIFY(!w->SendCommand(link::CMD_START_TEST, payload, 2));
    }

    void unplugReleasesEverythingAndPluggingInAgainConnects() {
        SimProcess sim;
        QVERIFY(sim.Start({"--product", "0x1608"}));
        auto w = MakeWindow();
        QCOMPARE(w->spSkinStatusPanel2->text(), kConnected);
        QCOMPARE(testing::OnLink(*w, [](link::InstrumentLink& l) { return l.ActiveProductId(); }),
                 0x1608);
        w->DeviceInfo.SerialNumber = 1234;
        w->DeviceInfo.FirmwareVersion = 7;
        w->ssaOutputVoltage->SetValue(5.1);

        sim.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(w->spSkinStatusPanel2->text(), kNotConnected, 3000);
        QCOMPARE(PanelColour(*w), QColor(0xFF, 0x00, 0x00));
        QVERIFY(!w->HasReaderThread());
        QVERIFY(!testing::OnLink(*w, [](link::InstrumentLink& l) { return l.ActiveDevice(); }));
        QCOMPARE(w->ssaOutputVoltage->Value(), 0.0);
        const firmware::TDeviceInfo zero{};
        QVERIFY(std::memcmp(&w->DeviceInfo, &zero, sizeof zero) == 0);
        // The ownership lock was given back.
        QVERIFY(platform::InstanceLock::TryAcquire("QVX") != nullptr);

        SimProcess again;
        QVERIFY(again.Start());
        QTRY_COMPARE_WITH_TIMEOUT(w->spSkinStatusPanel2->text(), kConnected, 3000);
        QVERIFY(w->HasReaderThread());
    }

    void closingTheWindowDuringABurstStopsTheReaderFirst() {
        SimProcess sim;
        QVERIFY(sim.Start());
        auto w = MakeWindow();
        QVERIFY(w->HasReaderThread());
        sim.Send("burst 20000");
        QTest::qWait(50);  // reports are being read and dispatched
        w.reset();
        QTest::qWait(200);  // anything still posted must find nobody, not a dead window
        QVERIFY(platform::InstanceLock::TryAcquire("QVX") != nullptr);
    }

    void occupiedUntilTheDeviceDeparts() {
        auto other = platform::InstanceLock::TryAcquire("QVX");  // another running copy
        QVERIFY(other);
        SimProcess first;
        QVERIFY(first.Start({"--name", "a.hid"}));
        auto w = MakeWindow();
        QCOMPARE(w->spSkinStatusPanel2->text(), kOccupied);
        QCOMPARE(PanelColour(*w), QColor(0xFF, 0x00, 0x00));
        QVERIFY(!w->HasReaderThread());
        QCOMPARE(testing::OnLink(*w, [](link::InstrumentLink& l) { return l.State(); }),
                 link::ConnectionState::Occupied);
        const uint8_t payload[2] = {0x20, 0x20};
        QVERIFY(!w->SendCommand(link::CMD_START_TEST, payload, 2));

        // The other copy ends; a new device-change event (a second instrument arrives) does not
        // make this copy try again while its instrument stays plugged in.
        other.reset();
        const int changesBefore = w->Session()->DeviceChangesSeen();
        SimProcess second;
        QVERIFY(second.Start({"--name", "b.hid"}));
        QTRY_VERIFY_WITH_TIMEOUT((w->Session()->DeviceChangesSeen() - changesBefore) > 0, 3000);
        QCOMPARE(w->spSkinStatusPanel2->text(), kOccupied);
        QVERIFY(!w->HasReaderThread());

        // Its departure ends the occupied state, and the same event takes the second one.
        first.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(w->spSkinStatusPanel2->text(), kConnected, 3000);
        QCOMPARE(testing::OnLink(*w, [](link::InstrumentLink& l) { return ActiveName(&l); }),
                 QStringLiteral("b.hid"));
    }

    void theFirstOfTwoIsTakenAndItsDepartureTakesTheSecond() {
        if (OnHidraw()) QSKIP("hidraw lists its nodes in the order they were plugged in");
        SimProcess b, a;
        QVERIFY(b.Start({"--name", "b.hid"}));
        QVERIFY(a.Start({"--name", "a.hid", "--product", "0x1608"}));
        auto w = MakeWindow();
        QCOMPARE(testing::OnLink(*w, [](link::InstrumentLink& l) { return ActiveName(&l); }),
                 QStringLiteral("a.hid"));
        const int changesBefore = w->Session()->DeviceChangesSeen();
        a.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(
            testing::OnLink(*w, [](link::InstrumentLink& l) { return ActiveName(&l); }),
            QStringLiteral("b.hid"), 3000);
        QCOMPARE(w->spSkinStatusPanel2->text(), kConnected);
        QVERIFY(w->HasReaderThread());
        QCOMPARE((w->Session()->DeviceChangesSeen() - changesBefore), 1);
    }

    void devicesThatAreNotTheInstrumentAreRefused() {
        SimProcess shortReports, otherProduct, otherVendor;
        QVERIFY(shortReports.Start({"--name", "a.hid", "--input-length", "64"}));
        QVERIFY(otherProduct.Start({"--name", "b.hid", "--product", "0x0609"}));
        QVERIFY(otherVendor.Start({"--name", "c.hid", "--vendor", "0x1131"}));
        auto w = MakeWindow();
        QCOMPARE(testing::OnLink(
                     *w, [](link::InstrumentLink& l) { return l.Controller().Devices().size(); }),
                 size_t{3});
        QCOMPARE(w->spSkinStatusPanel2->text(), kNotConnected);
        QVERIFY(!w->HasReaderThread());
    }

    void messagesOfEveryLengthArriveWholeAndInTheOrderSent() {
        // Short, around one report and over several (the 172-byte result record), each
        // with bytes of its own, sent by the instrument one right after another.
        SimProcess sim;
        QVERIFY(sim.Start());
        BareLink bare;
        QList<QPair<uint32_t, QByteArray>> sent;
        for (const int length : {1, 4, 50, 56, 57, 58, 59, 60, 63, 64, 65, 120, 172}) {
            QByteArray bytes(length, Qt::Uninitialized);
            for (int i = 0; i < length; ++i) bytes[i] = static_cast<char>(length + 7 * i);
            const uint32_t type = sent.size() % 2 ? link::MSG_TEXT : link::MSG_RAW_BYTES;
            sent.append({type, bytes});
            sim.Send(QStringLiteral("message %1 %2").arg(type).arg(QString(bytes.toHex())));
        }
        QTRY_COMPARE_WITH_TIMEOUT(bare.messages.size(), sent.size(), 5000);
        QCOMPARE(bare.messages, sent);
    }

    void theRingWrapsAndKeepsItsPlaceAcrossAReconnection() {
        if (OnHidraw())
            QSKIP(
                "the ring is the same over both backends; over hidraw a long burst also "
                "depends on the kernel's queue of 63 reports");
        auto sim = std::make_unique<SimProcess>();
        QVERIFY(sim->Start());
        BareLink bare;
        QCOMPARE(bare.link.ReportRingIndex(), 0);
        sim->Send("burst 4010");  // 2005 messages of two reports each
        QTRY_COMPARE_WITH_TIMEOUT(bare.messages.size(), 2005, 10000);
        QCOMPARE(bare.link.ReportRingIndex(), 10);
        for (int i = 0; i < bare.messages.size(); ++i)
            QCOMPARE(core::ReadU32LE(
                         reinterpret_cast<const uint8_t*>(bare.messages[i].second.constData())),
                     uint32_t(i));

        sim->Stop();
        QTRY_VERIFY_WITH_TIMEOUT(!bare.link.HasReaderThread(), 3000);
        sim = std::make_unique<SimProcess>();
        QVERIFY(sim->Start());
        QTRY_VERIFY_WITH_TIMEOUT(bare.link.HasReaderThread(), 3000);
        QCOMPARE(bare.link.ReportRingIndex(), 10);
        sim->Send("voltage 5000");
        QTRY_COMPARE_WITH_TIMEOUT(bare.messages.size(), 2006, 3000);
        QCOMPARE(bare.link.ReportRingIndex(), 12);
    }

    void aBurstWhileTheWindowIsBusyLosesNothing() {
        if (OnHidraw())
            QSKIP(
                "over hidraw the kernel's queue of 63 reports decides, not the ring "
                "(hidraw.hidraw_backend_test)");
        SimProcess sim;
        QVERIFY(sim.Start());
        BareLink bare;
        sim.Send("burst 20000");
        // The user-interface thread is busy elsewhere: the ring fills and the reader must wait
        // instead of reading over slots that were not handled yet.
        QThread::msleep(1500);
        QTRY_COMPARE_WITH_TIMEOUT(bare.messages.size(), 10000, 20000);
        for (int i = 0; i < bare.messages.size(); ++i) {
            QCOMPARE(bare.messages[i].first, uint32_t{link::MSG_RAW_BYTES});
            QCOMPARE(core::ReadU32LE(
                         reinterpret_cast<const uint8_t*>(bare.messages[i].second.constData())),
                     uint32_t(i));
        }
    }

    void anExchangeDoesNotWaitForAFullRing() {
        if (OnHidraw()) QSKIP("at hidraw's 1 ms pace the ring does not fill in 1.5 s");
        SimProcess sim;
        QVERIFY(sim.Start());
        BareLink bare;
        sim.Send("burst 20000");
        QThread::msleep(1500);  // the ring is full and the reader waits for the window
        const uint8_t payload[2] = {0x20, 0x20};
        uint8_t none[1];
        QVERIFY(bare.link.Exchange(link::CMD_START_TEST, payload, 2, link::MSG_TEST_STARTED, none,
                                   0, 5000));
        // What the ring held is still delivered, in order.
        QTRY_VERIFY_WITH_TIMEOUT(bare.messages.size() >= 2000, 5000);
        for (int i = 0; i < 2000; ++i)
            QCOMPARE(core::ReadU32LE(
                         reinterpret_cast<const uint8_t*>(bare.messages[i].second.constData())),
                     uint32_t(i));
    }

    void synchronousModePostsNothingAndKeepsTheRingStill() {
        SimProcess sim;
        QVERIFY(sim.Start());
        BareLink bare;
        const int index = bare.link.ReportRingIndex();
        bare.link.SetSyncMode(true);
        bare.link.SyncAssembler().Complete = false;
        sim.Send("text not this one");
        sim.Send("voltage 4321");
        uint8_t voltage[4] = {};
        const auto voltageTaken =
            bare.link.WaitForMessage(link::MSG_OUTPUT_VOLTAGE, voltage, sizeof voltage, 3000);
        QVERIFY(voltageTaken.ok());
        QCOMPARE(*voltageTaken, 4u);
        QCOMPARE(core::ReadI32LE(voltage), 4321);
        // An answer longer than the destination is refused and the wait goes on to its end.
        sim.Send("raw 01 02 03 04 05");
        uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        QVERIFY(!bare.link.WaitForMessage(link::MSG_RAW_BYTES, small, sizeof small, 500));
        QCOMPARE(small[0], uint8_t{0xEE});
        // Reports come in order: once a later message is taken, the refused one is gone too.
        sim.Send("text sentinel");
        uint8_t text[64];
        QVERIFY(bare.link.WaitForMessage(link::MSG_TEXT, text, sizeof text, 5000));
        bare.link.SetSyncMode(false);
        QTest::qWait(100);
        QCOMPARE(bare.link.ReportRingIndex(), index);
        QVERIFY(bare.messages.isEmpty());

        // The whole exchange: the first answer of a test is taken synchronously, the rest of
        // the test arrives through the dispatcher.
        const uint8_t payload[2] = {0x20, 0x20};
        uint8_t none[1];
        const auto started = bare.link.Exchange(link::CMD_START_TEST, payload, 2,
                                                link::MSG_TEST_STARTED, none, 0, 3000);
        QVERIFY(started.ok());
        QCOMPARE(*started, 0u);
        QTRY_COMPARE_WITH_TIMEOUT(bare.messages.size(), 4, 3000);
        QCOMPARE(bare.messages.last().first, uint32_t{link::MSG_TEST_RESULT});
    }

    void aSilentInstrumentTimesOutAndAnExchangeWithoutReaderFailsAtOnce() {
        BareLink alone;
        uint8_t buffer[88];
        QElapsedTimer clock;
        clock.start();
        const auto unowned =
            alone.link.Exchange(link::CMD_READ_SETTINGS, buffer, 1, link::MSG_SETTINGS, buffer, 88);
        QVERIFY(!unowned);
        QCOMPARE(unowned.error().fault, link::Fault::NotOwned);
        QVERIFY(clock.elapsed() < link::kExchangeTimeoutMs);  // not the wait for an answer

        SimProcess sim;
        QVERIFY(sim.Start({"--scenario", "silent"}));
        QTRY_VERIFY_WITH_TIMEOUT(alone.link.HasReaderThread(), 3000);
        clock.restart();
        QVERIFY(!alone.link.Exchange(link::CMD_START_TEST, buffer, 2, link::MSG_TEST_STARTED,
                                     buffer, 88, 300));
        QVERIFY(clock.elapsed() >= 290);
    }

    void aDepartureDuringAnExchangeEndsTheWaitAndReleases() {
        SimProcess sim;
        QVERIFY(
            sim.Start({"--scenario", "depart-on", "--param", "command=6", "--param", "after=100"}));
        BareLink bare;
        uint8_t settings[88];
        const uint8_t request = 0x20;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!bare.link.Exchange(link::CMD_READ_SETTINGS, &request, 1, link::MSG_SETTINGS,
                                    settings, 88));
        QVERIFY2(clock.elapsed() < 2500,
                 "the wait should end with the reader, not at the time-out");
        QTRY_VERIFY_WITH_TIMEOUT(!bare.link.ActiveDevice(), 3000);
        QVERIFY(!bare.link.HasReaderThread());
    }

    void aBusDirectoryOpenToOthersOrOfAnotherOwnerIsRefused() {
        if (OnHidraw()) QSKIP("the instrument is on hidraw, not on the refused bus");
        SimProcess sim;
        QVERIFY(sim.Start());
        const QByteArray bus = qgetenv("RX350_HID_DIR");
        QCOMPARE(chmod(bus.constData(), 0750), 0);
        {
            BareLink bare;
            QVERIFY(bare.link.Controller().Devices().empty());
            QCOMPARE(bare.link.State(), link::ConnectionState::NotConnected);
            QCOMPARE(bare.link.Controller().Problems().size(), 1);
            QVERIFY(bare.link.Controller().Problems()[0].contains("open to other users"));
        }
        QCOMPARE(chmod(bus.constData(), 0700), 0);
        RX350_REQUIRE_OR_SKIP(getuid() == 0, "changing the owner needs root");
        QCOMPARE(chown(bus.constData(), 65534, 65534), 0);
        {
            BareLink bare;
            QVERIFY(bare.link.Controller().Devices().empty());
            QVERIFY(bare.link.Controller().Problems().value(0).contains("another user"));
        }
        QCOMPARE(chown(bus.constData(), 0, 0), 0);
    }

    void aDeviceOfAnotherUserIsNotUsed() {
        RX350_REQUIRE_OR_SKIP(getuid() == 0, "playing another user needs root");
        const std::string path = std::string(qgetenv("RX350_HID_DIR").constData()) + "/foreign.hid";
        int ready[2];
        QCOMPARE(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            // Bound here, listening as another user: the peer credentials are that user's.
            const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path.c_str());
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
                _exit(1);
            if (listen(fd, 4) != 0) _exit(1);
            [[maybe_unused]] auto n = write(ready[1], "x", 1);
            for (;;) {
                const int host = accept(fd, nullptr, nullptr);
                platform::vhid::Descriptor d{0x1130, 0x0608, 65, 65, 0};
                uint8_t packet[16];
                platform::vhid::EncodeDescriptor(d, packet);
                [[maybe_unused]] auto m = send(host, packet, sizeof packet, MSG_NOSIGNAL);
            }
        }
        char x;
        QCOMPARE(read(ready[0], &x, 1), ssize_t{1});
        {
            BareLink bare;
            QVERIFY(bare.link.Controller().Devices().empty());
            QCOMPARE(bare.link.State(), link::ConnectionState::NotConnected);
            QVERIFY(bare.link.Controller().Problems().value(0).contains("another user"));
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
    }

    void aBadDescriptorOrAWrongSizedReportEndsTheConnection() {
        std::vector<uint8_t> badMagic = Descriptor(65);
        badMagic[0] = 'X';
        std::vector<uint8_t> badVersion = Descriptor(65);
        badVersion[4] = 2;
        std::vector<uint8_t> shortDescriptor = Descriptor(65);
        shortDescriptor.pop_back();
        FakeDevice a("a.hid", badMagic, {}), b("b.hid", badVersion, {}),
            c("c.hid", shortDescriptor, {});
        {
            BareLink bare;
            QVERIFY(bare.link.Controller().Devices().empty());
        }
        // An instrument whose first report is 10 bytes long: the connection ends, the device
        // departs, and the program goes on without it.
        FakeDevice d("d.hid", Descriptor(65), std::vector<uint8_t>(10, 0xAA));
        BareLink bare;
        QTRY_COMPARE_WITH_TIMEOUT(bare.link.State(), link::ConnectionState::NotConnected, 3000);
        QVERIFY(bare.messages.isEmpty());
    }

private:
    std::unique_ptr<testing::TestEnvironment> env_;
    std::unique_ptr<testing::RecordingNotices> notices_;
};

QTEST_MAIN(LinkConnectionTest)
#include "link_connection_test.moc"
