#include "instrument/instrument_link.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <utility>

#include "instrument/hid_controller.h"
#include "system/instance_lock.h"
#include "system/thread_handover.h"

namespace rx350::link {

namespace {

// The lock that marks the running copy that owns the instrument.
constexpr char kOwnershipLockName[] = "QVX";
// Reports handled per notification before the event loop gets a turn again.
constexpr int kReportsPerNotification = 512;
// How long an instrument that cannot be opened gets before the operator is told: udev gives a
// new node its permissions a moment after it appears.
constexpr int kAccessGraceMs = 1500;

}  // namespace

InstrumentLink::InstrumentLink(QObject* parent)
    : QObject(parent),
      shared_(std::make_unique<ReaderShared>()),
      asyncAssembler_(std::make_unique<TFrameAssembler>()) {
    shared_->notifyTarget = this;
}

InstrumentLink::~InstrumentLink() {
    if (reader_) {
        reader_->Terminate();
        reader_->WaitFor();
        reader_.reset();
    }
    if (activeDevice_) activeDevice_->SetReading(false);
    ownership_.reset();
    if (controller_ && activeDevice_) controller_->CheckIn(activeDevice_);
    activeDevice_.reset();
    controller_.reset();
}

platform::HidController& InstrumentLink::Controller() {
    if (!controller_) {
        controller_ = std::make_unique<platform::HidController>();
        connect(controller_.get(), &platform::HidController::deviceChange, this,
                &InstrumentLink::deviceChange);
    }
    return *controller_;
}

bool InstrumentLink::IsInstrument(platform::HidDevice& device) {
    if (device.VendorId() != kInstrumentVendorId) return false;
    if (device.ProductId() != kInstrumentProductId && device.ProductId() != kInstrumentProductId2)
        return false;
    // A device whose reports carry an ID of their own could not take the instrument's reports,
    // which begin with ID 0, whatever their length.
    return device.InputReportLength() == kReportSize && !device.UsesReportIds();
}

void InstrumentLink::Release() {
    if (reader_) {
        reader_->Terminate();
        reader_->WaitFor();
        reader_.reset();
    }
    ownership_.reset();
    activeDevice_->SetReading(false);
    Controller().CheckIn(activeDevice_);
    activeDevice_.reset();
    // A message that the departed instrument cut off must not swallow the first reports of the
    // next one. The reader has ended, so the synchronous assembler is ours to reset; the
    // asynchronous one starts afresh behind the reports of the departed instrument still waiting.
    shared_->syncAssembler->State = 0;
    const uint64_t end = shared_->produced.load(std::memory_order_acquire);
    if (shared_->handled.load(std::memory_order_acquire) >= end)
        asyncAssembler_->State = 0;
    else
        asyncRestartAt_ = end;
}

void InstrumentLink::FollowDeviceAcrossRestarts() {
    std::set<std::string> paths;
    for (const auto& device : Controller().Devices()) paths.insert(device->Path());
    pathsBeforeFollowing_ = std::move(paths);
}

DeviceChangeOutcome InstrumentLink::HandleDeviceChange() {
    platform::HidController& controller = Controller();
    DeviceChangeOutcome outcome;
    if (activeDevice_ && !activeDevice_->IsPluggedIn()) {
        Release();
        outcome.released = true;
    }
    if (activeDevice_) {
        outcome.state = State();
        return outcome;
    }

    outcome.checkOutTried = true;
    activeDevice_ = controller.CheckOutByCallback([this](platform::HidDevice& device) {
        const std::string& path = device.Path();
        const bool allowed = devicePath_.empty() || path == devicePath_ ||
                             (pathsBeforeFollowing_ && !pathsBeforeFollowing_->contains(path));
        return allowed && IsInstrument(device);
    });
    if (activeDevice_ && !devicePath_.empty()) devicePath_ = activeDevice_->Path();
    if (!activeDevice_) {
        NoteAccessProblems();
        outcome.state = ConnectionState::NotConnected;
        return outcome;
    }

    std::string lockError;
    ownership_ = platform::InstanceLock::TryAcquire(kOwnershipLockName, &lockError);
    if (!ownership_) {
        // Held by another copy, or the lock cannot be made safely: either way this copy must
        // not talk to the instrument. The device stays checked out until it departs.
        if (!lockError.empty()) qWarning("instrument ownership lock: %s", lockError.c_str());
        outcome.state = ConnectionState::Occupied;
        return outcome;
    }
    activeDevice_->SetReading(true);
    reader_ = std::make_unique<TDevInThread>(*shared_, activeDevice_);
    outcome.state = ConnectionState::Owned;
    return outcome;
}

void InstrumentLink::NoteAccessProblems() {
    const bool waiting = !pendingAccessPaths_.isEmpty();
    for (const auto& device : controller_->Devices()) {
        if (device->IsVirtual() || device->AccessError().empty()) continue;
        if (device->VendorId() != kInstrumentVendorId ||
            (device->ProductId() != kInstrumentProductId &&
             device->ProductId() != kInstrumentProductId2))
            continue;
        const QString path = QString::fromStdString(device->Path());
        if (reportedAccessPaths_.contains(path) || pendingAccessPaths_.contains(path)) continue;
        pendingAccessPaths_ << path;
    }
    if (!waiting && !pendingAccessPaths_.isEmpty())
        QTimer::singleShot(kAccessGraceMs, this, &InstrumentLink::ConfirmAccessProblems);
}

void InstrumentLink::ConfirmAccessProblems() {
    bool nowOpen = false;
    for (const QString& path : std::exchange(pendingAccessPaths_, {})) {
        for (const auto& device : controller_->Devices()) {
            if (device->Path() != path.toStdString() || device->IsCheckedOut()) continue;
            device->RetryAccess();
            device->InputReportLength();
            if (device->AccessError().empty()) {
                nowOpen = true;
            } else {
                reportedAccessPaths_ << path;
                accessProblems_ << path;
            }
        }
    }
    if (!accessProblems_.isEmpty()) emit accessProblemsFound();
    if (nowOpen && !activeDevice_) emit deviceChange();
}

QStringList InstrumentLink::TakeAccessProblems() {
    QStringList taken;
    taken.swap(accessProblems_);
    return taken;
}

ConnectionState InstrumentLink::State() const {
    if (!activeDevice_) return ConnectionState::NotConnected;
    return reader_ ? ConnectionState::Owned : ConnectionState::Occupied;
}

uint16_t InstrumentLink::ActiveProductId() const {
    return activeDevice_ ? activeDevice_->ProductId() : 0;
}

void InstrumentLink::RequestStop() {
    stopRequested_.store(true, std::memory_order_release);
    shared_->NotifySync();
}

Outcome<> InstrumentLink::SendCommand(uint8_t command, const uint8_t* payload, int32_t length) {
    if (StopRequested()) return Fault::Cancelled;
    if (length < 0 || !activeDevice_ || !reader_) return Fault::NotOwned;
    const bool written = FrameCommand(
        command, payload, static_cast<uint32_t>(length), [this](const uint8_t* report) {
            return activeDevice_ && reader_ && activeDevice_->WriteReport(report, kReportSize);
        });
    // The command counts as sent once the instrument took it, not when a buffer accepted it.
    if (written && activeDevice_ && activeDevice_->WaitUntilTaken()) return {};
    return activeDevice_ && activeDevice_->IsPluggedIn() && !activeDevice_->Lost()
               ? Fault::WriteFailed
               : Fault::Departed;
}

void InstrumentLink::SetSyncMode(bool on) {
    if (!reader_) return;
    reader_->SyncMode.store(on, std::memory_order_release);
    if (on)
        shared_->NotifyRing();
    else
        shared_->NotifySync();
}

Outcome<uint32_t> InstrumentLink::TakeSyncMessage(uint32_t type, uint8_t* destination,
                                                  uint32_t destinationSize) {
    TFrameAssembler& sync = *shared_->syncAssembler;
    for (;;) {
        std::unique_lock<std::mutex> lock(shared_->syncMutex);
        if (!sync.Complete.load(std::memory_order_acquire)) return Fault::NoAnswer;
        const bool take = sync.Type == type && sync.Length <= destinationSize;
        const uint32_t length = sync.Length;
        if (take && length > 0) std::memcpy(destination, sync.Data, length);
        sync.Complete.store(false, std::memory_order_release);
        lock.unlock();
        shared_->syncChanged.notify_all();
        if (take) return length;
    }
}

Outcome<uint32_t> InstrumentLink::WaitForMessage(uint32_t type, uint8_t* destination,
                                                 uint32_t destinationSize, uint32_t timeoutMs) {
    if (waitKeepsEventsFlowing_)
        return WaitRunningEvents(type, destination, destinationSize, timeoutMs);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    TFrameAssembler& sync = *shared_->syncAssembler;
    for (;;) {
        if (StopRequested()) return Fault::Cancelled;
        if (auto taken = TakeSyncMessage(type, destination, destinationSize)) return taken;
        // The reader has ended (the instrument is gone): no answer can come any more.
        if (!reader_ || reader_->Finished()) return Fault::Departed;
        std::unique_lock<std::mutex> lock(shared_->syncMutex);
        if (sync.Complete.load(std::memory_order_acquire) || StopRequested()) continue;
        if (shared_->syncChanged.wait_until(lock, deadline) == std::cv_status::timeout &&
            !sync.Complete.load(std::memory_order_acquire))
            return Fault::NoAnswer;
    }
}

Outcome<uint32_t> InstrumentLink::WaitRunningEvents(uint32_t type, uint8_t* destination,
                                                    uint32_t destinationSize, uint32_t timeoutMs) {
    // The reader posts a SyncNotifyEvent for every complete message and when it ends; the loop
    // also ends at the deadline. A departure handled meanwhile releases the reader.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool timedOut = false;
    connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    deadline.start(static_cast<int>(timeoutMs));
    QEventLoop* outer = std::exchange(waitLoop_, &loop);
    Outcome<uint32_t> outcome = Fault::NoAnswer;
    for (;;) {
        outcome = TakeSyncMessage(type, destination, destinationSize);
        if (outcome) break;
        if (!reader_ || reader_->Finished()) {
            outcome = Fault::Departed;
            break;
        }
        if (timedOut) break;
        loop.exec();
    }
    waitLoop_ = outer;
    return outcome;
}

Outcome<uint32_t> InstrumentLink::Exchange(uint8_t command, const uint8_t* payload, int32_t length,
                                           uint32_t answerType, uint8_t* destination,
                                           uint32_t destinationSize, uint32_t timeoutMs) {
    if (StopRequested()) return Fault::Cancelled;
    if (!reader_) return Fault::NotOwned;
    if (exchangeWaiting_) return Fault::Busy;
    exchangeWaiting_ = true;
    SetSyncMode(true);
    shared_->syncAssembler->Complete.store(false, std::memory_order_release);
    shared_->NotifySync();
    Outcome<uint32_t> answered = Fault::NoAnswer;
    if (const Outcome<> sent = SendCommand(command, payload, length); !sent)
        answered = sent.error();
    else
        answered = WaitForMessage(answerType, destination, destinationSize, timeoutMs);
    // Silence from an instrument that has meanwhile left is its departure.
    if (!answered && answered.error().fault == Fault::NoAnswer &&
        (!activeDevice_ || activeDevice_->Lost() || !activeDevice_->IsPluggedIn()))
        answered = Fault::Departed;
    SetSyncMode(false);
    exchangeWaiting_ = false;
    return answered;
}

void InstrumentLink::EnablePosting() {
    shared_->postingEnabled.store(true, std::memory_order_release);
}

bool InstrumentLink::event(QEvent* event) {
    platform::TakeOverAt(this);  // the reader thread posts here
    if (event->type() == SyncNotifyEvent::Type()) {
        if (waitLoop_ != nullptr) waitLoop_->quit();
        return true;
    }
    if (event->type() == ReportNotifyEvent::Type()) {
        HandleReports();
        return true;
    }
    return QObject::event(event);
}

void InstrumentLink::HandleReports() {
    // A handler that runs a nested event loop (a modal box) must not have its payload
    // overwritten under it: the reports wait in the ring until it returns.
    if (handlingReports_) {
        // This notification is used up without a report taken; let the reader post again, or
        // the reports behind it would wait for a notification that never comes.
        shared_->notifyPending.store(false);
        return;
    }
    handlingReports_ = true;
    shared_->notifyPending.store(false);
    for (int i = 0; i < kReportsPerNotification; ++i) {
        const uint64_t next = shared_->handled.load(std::memory_order_relaxed);
        if (next >= shared_->produced.load(std::memory_order_acquire)) break;
        if (next == asyncRestartAt_) {
            asyncAssembler_->State = 0;
            asyncRestartAt_ = UINT64_MAX;
        }
        asyncAssembler_->FeedReport(shared_->ring[next % kReportRingSlots] + 1);
        if (asyncAssembler_->Complete.load(std::memory_order_acquire)) {
            asyncAssembler_->Complete.store(false, std::memory_order_release);
            if (messageHandler_)
                messageHandler_(asyncAssembler_->Type, asyncAssembler_->Data,
                                asyncAssembler_->Length);
        }
        shared_->SlotHandled();
    }
    handlingReports_ = false;
    if (shared_->handled.load() < shared_->produced.load() &&
        !shared_->notifyPending.exchange(true))
        QCoreApplication::postEvent(
            this,
            new ReportNotifyEvent(static_cast<int>(shared_->handled.load() % kReportRingSlots)));
}

}  // namespace rx350::link
