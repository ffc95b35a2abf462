// The connection to the instrument: finding and owning it, the reader thread, the command
// channel and the synchronous exchange. No widgets: the window and the command-line tool both
// use it. Everything here runs on the thread that created the link (the user-interface
// thread), except the reader thread's side described in reader_thread.h.
//
// How the window uses it:
//   * HandleDeviceChange() on every device-change event (the signal deviceChange(), and once
//     when the window binds itself); it returns what the status bar should show.
//   * EnablePosting() once the window can take messages; reports read before are dropped.
//   * SetMessageHandler(): called for every complete asynchronous message, on this thread,
//     with a payload pointer that is valid during the call only.
//   * SendCommand() / Exchange() (or SetSyncMode + WaitForMessage) to talk to the instrument.
#pragma once

#include <QObject>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/protocol/framing.h"
#include "core/protocol/instrument_error.h"
#include "instrument/reader_thread.h"

class QEventLoop;

namespace rx350::platform {
class HidController;
class HidDevice;
class InstanceLock;
}  // namespace rx350::platform

namespace rx350::link {

enum class ConnectionState {
    NotConnected,  // no instrument checked out
    Owned,         // checked out, "QVX" held, reader thread running
    Occupied,      // checked out, but another running copy holds "QVX": no reader thread
};

struct DeviceChangeOutcome {
    // The instrument in hand had departed and was released (reader thread, lock and device).
    bool released = false;
    // A check-out was attempted. False when the instrument in hand is still there: the event
    // then changes nothing, not even the status bar.
    bool checkOutTried = false;
    ConnectionState state = ConnectionState::NotConnected;
};

// Time-out of the synchronous exchanges of settings and device information.
constexpr uint32_t kExchangeTimeoutMs = 5000;

class InstrumentLink : public QObject {
    Q_OBJECT
public:
    using MessageHandler =
        std::function<void(uint32_t type, const uint8_t* payload, uint32_t length)>;

    explicit InstrumentLink(QObject* parent = nullptr);
    // Stops the reader thread and gives the device back before anything else goes.
    ~InstrumentLink() override;

    // Release, check-out and ownership, in that order. The first call sets up the HID
    // controller, which enumerates every attached device.
    DeviceChangeOutcome HandleDeviceChange();
    // Vendor 0x1130, product 0x0608 or 0x1608, input report length 65 without report IDs (read
    // only when the identifiers match).
    static bool IsInstrument(platform::HidDevice& device);
    // Limits check-out to the device at `path` (empty: the first instrument of the list), for a
    // caller that was told which of several instruments to use.
    void SetDevicePath(std::string path) { devicePath_ = std::move(path); }
    // With a device path set: also takes an instrument at a path that was not on the bus at
    // this call, and keeps to that path from then on. A hidraw node may come back under another
    // number after the instrument restarts; whoever goes on with it must confirm by its serial
    // that it is the same instrument.
    void FollowDeviceAcrossRestarts();
    const std::string& DevicePath() const { return devicePath_; }

    // Frames and writes one command. NotOwned, writing nothing, when no instrument is owned (no
    // device or no reader thread) or `length` is negative; WriteFailed when a report could not
    // be written (the instrument left or stopped taking reports): nothing of the command after
    // that report goes out.
    Outcome<> SendCommand(uint8_t command, const uint8_t* payload, int32_t length);
    // Waits up to `timeoutMs` for a complete message of `type` taken in synchronous mode and
    // copies its payload into `destination`; the value is the payload's length. A message of
    // another type, or one longer than `destinationSize`, is dropped and the wait goes on.
    // Departed at once when the reader thread has ended (the instrument left), NoAnswer when
    // the time ran out. While it waits, the thread either sleeps (the default) or, with
    // SetWaitKeepsEventsFlowing(true), runs the event loop so a window stays responsive.
    Outcome<uint32_t> WaitForMessage(uint32_t type, uint8_t* destination, uint32_t destinationSize,
                                     uint32_t timeoutMs);
    // The whole synchronous exchange: SyncMode on, Complete cleared, the command sent, the
    // wait, SyncMode off. NotOwned without a reader thread; Busy while another exchange waits
    // (possible only when waits keep events flowing).
    Outcome<uint32_t> Exchange(uint8_t command, const uint8_t* payload, int32_t length,
                               uint32_t answerType, uint8_t* destination, uint32_t destinationSize,
                               uint32_t timeoutMs = kExchangeTimeoutMs);
    // Waits run the event loop rather than sleeping. Only for a thread that must keep taking
    // its events while it waits; the window never waits (its instrument session does).
    void SetWaitKeepsEventsFlowing(bool on) { waitKeepsEventsFlowing_ = on; }
    // Any thread: a wait in progress ends at once with Cancelled, and from now on every wait
    // and every command does (the program is closing).
    void RequestStop();
    bool StopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
    // True while an exchange waits for its answer.
    bool ExchangeWaiting() const { return exchangeWaiting_; }
    // Sets or clears the reader thread's SyncMode (no effect without a reader thread).
    void SetSyncMode(bool on);

    bool HasReaderThread() const { return reader_ != nullptr; }
    ConnectionState State() const;
    // Product ID of the checked-out device; 0 when none.
    uint16_t ActiveProductId() const;
    const std::shared_ptr<platform::HidDevice>& ActiveDevice() const { return activeDevice_; }

    void SetMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }
    // Reports read from now on are posted to this thread ("the window handle is recorded").
    void EnablePosting();

    TFrameAssembler& AsyncAssembler() { return *asyncAssembler_; }
    TFrameAssembler& SyncAssembler() { return *shared_->syncAssembler; }
    // Slot of the next read in the report ring, 0..3999.
    int ReportRingIndex() const { return shared_->RingIndex(); }

    // The controller (set up on first use).
    platform::HidController& Controller();
    // Device paths of instruments that were found but still could not be opened a moment
    // later (a new node gets its permissions shortly after it appears), each once; taken by
    // the caller when accessProblemsFound() was emitted.
    QStringList TakeAccessProblems();

signals:
    // The set of HID devices changed; the window answers with HandleDeviceChange().
    void deviceChange();
    // TakeAccessProblems() has something for the operator.
    void accessProblemsFound();

protected:
    bool event(QEvent* event) override;

private:
    void Release();
    Outcome<uint32_t> TakeSyncMessage(uint32_t type, uint8_t* destination,
                                      uint32_t destinationSize);
    Outcome<uint32_t> WaitRunningEvents(uint32_t type, uint8_t* destination,
                                        uint32_t destinationSize, uint32_t timeoutMs);
    void HandleReports();
    void NoteAccessProblems();
    void ConfirmAccessProblems();

    std::unique_ptr<ReaderShared> shared_;
    std::unique_ptr<TFrameAssembler> asyncAssembler_;
    std::unique_ptr<platform::HidController> controller_;
    std::shared_ptr<platform::HidDevice> activeDevice_;
    std::unique_ptr<platform::InstanceLock> ownership_;
    std::unique_ptr<TDevInThread> reader_;
    MessageHandler messageHandler_;
    std::string devicePath_;
    std::optional<std::set<std::string>> pathsBeforeFollowing_;
    QStringList accessProblems_;
    QStringList reportedAccessPaths_;
    QStringList pendingAccessPaths_;
    bool handlingReports_ = false;
    bool waitKeepsEventsFlowing_ = false;
    std::atomic<bool> stopRequested_{false};
    bool exchangeWaiting_ = false;
    // The event loop of the wait in progress (waits that keep events flowing), quit when the
    // reader hands over a message or ends.
    QEventLoop* waitLoop_ = nullptr;
    // The report from which the asynchronous assembler starts afresh: the first one read after
    // a departed instrument's last report (none when all of those were handled at release).
    uint64_t asyncRestartAt_ = UINT64_MAX;
};

}  // namespace rx350::link
