/*
 * Runs one reader thread per owned device and wakes the threads that wait on it. Each loop waits
 * for ring space (or synchronous mode), reads one report, then hands it to the synchronous
 * assembler or posts it into the ring. The window thread advances `handled` through SlotHandled,
 * which wakes the reader once enough slots are free. Terminate stops the thread out of any
 * blocking read or wait, and the thread tells both waiters when it ends.
 */
#include "instrument/reader_thread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>

#include "instrument/hid_controller.h"
#include "system/thread_handover.h"

namespace rx350::link {

// Wakes the reader only when it waits and at least kRingResumeSpace slots are free, the same bound
// as mayGoOn. Example: produced 4000, handled reaching 256 leaves 3744 = 4000 - 256 outstanding,
// so the reader is woken.
void ReaderShared::SlotHandled() {
    const uint64_t done = handled.fetch_add(1) + 1;
    if (readerWaitsForSpace.load() &&
        produced.load() - done <= static_cast<uint64_t>(kReportRingSlots - kRingResumeSpace)) {
        // Notifying under the lock keeps the wake-up from falling between the reader's predicate
        // check and its wait.
        std::lock_guard<std::mutex> lock(ringMutex);
        ringSpace.notify_one();
    }
}

void ReaderShared::NotifyRing() {
    { std::lock_guard<std::mutex> lock(ringMutex); }
    ringSpace.notify_all();
}

void ReaderShared::NotifySync() {
    { std::lock_guard<std::mutex> lock(syncMutex); }
    syncChanged.notify_all();
}

QEvent::Type ReportNotifyEvent::Type() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type SyncNotifyEvent::Type() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {

void PostSyncNotify(QObject* target) {
    if (target == nullptr) return;
    auto* notify = new SyncNotifyEvent;
    platform::HandOverTo(target);  // after the event is built: it goes with the hand-over
    QCoreApplication::postEvent(target, notify);
}

}  // namespace

TDevInThread::TDevInThread(ReaderShared& shared, std::shared_ptr<platform::HidDevice> device)
    : shared_(shared), device_(std::move(device)) {
    // Terminate writes to this eventfd so a blocking ReadReport returns at once.
    cancelFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Execute(); });
}

TDevInThread::~TDevInThread() {
    Terminate();
    WaitFor();
    if (cancelFd_ >= 0) close(cancelFd_);
}

void TDevInThread::Terminate() {
    // The flag is set before the wake-ups, so every woken wait sees it in its predicate.
    terminated_.store(true, std::memory_order_release);
    const uint64_t one = 1;
    if (cancelFd_ >= 0) [[maybe_unused]]
        auto n = write(cancelFd_, &one, sizeof one);
    shared_.NotifyRing();
    shared_.NotifySync();
}

void TDevInThread::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

bool TDevInThread::WaitForRingSpace(bool orSyncMode) {
    auto hasSpace = [this] {
        return shared_.produced.load() - shared_.handled.load() <
               static_cast<uint64_t>(kReportRingSlots);
    };
    // Fast path without the lock; synchronous reads go to their own buffer, so a full ring need
    // not stop them.
    if (hasSpace() || (orSyncMode && SyncMode.load(std::memory_order_acquire))) return true;
    auto mayGoOn = [&] {
        return terminated_.load(std::memory_order_acquire) ||
               (orSyncMode && SyncMode.load(std::memory_order_acquire)) ||
               shared_.produced.load() - shared_.handled.load() <=
                   static_cast<uint64_t>(kReportRingSlots - kRingResumeSpace);
    };
    std::unique_lock<std::mutex> lock(shared_.ringMutex);
    // Set under the lock, so SlotHandled takes the lock only while the reader really waits.
    shared_.readerWaitsForSpace.store(true);
    shared_.ringSpace.wait(lock, mayGoOn);
    shared_.readerWaitsForSpace.store(false);
    return !terminated_.load(std::memory_order_acquire);
}

void TDevInThread::Execute() {
    while (!terminated_.load(std::memory_order_acquire)) {
        if (!WaitForRingSpace(true)) break;
        const uint64_t produced = shared_.produced.load(std::memory_order_relaxed);
        // The slot is chosen before the read, but `produced` advances only once the report is
        // kept.
        uint8_t* slot = shared_.ring[produced % kReportRingSlots];
        const bool syncRead = SyncMode.load(std::memory_order_acquire);
        // Woken for synchronous mode that ended at once: the ring may still be full.
        if (!syncRead &&
            produced - shared_.handled.load() >= static_cast<uint64_t>(kReportRingSlots))
            continue;
        uint8_t* target = syncRead ? syncReport_ : slot;
        const auto result = device_->ReadReport(target, kReportSize, cancelFd_);
        // A device that cannot be read any more ends the thread quietly; its departure
        // releases it.
        if (result != platform::ReadResult::Report) break;

        // Checked again: synchronous mode may have begun during a ring read, and that report then
        // goes to the assembler without using the slot.
        if (SyncMode.load(std::memory_order_acquire)) {
            TFrameAssembler& sync = *shared_.syncAssembler;
            sync.FeedReport(target + 1);
            if (sync.Complete.load(std::memory_order_acquire)) {
                shared_.NotifySync();
                PostSyncNotify(shared_.notifyTarget);
                std::unique_lock<std::mutex> lock(shared_.syncMutex);
                // Holds the reader until the window takes the message (clears Complete), leaves
                // synchronous mode or termination is asked.
                shared_.syncChanged.wait(lock, [&] {
                    return !sync.Complete.load(std::memory_order_acquire) ||
                           !SyncMode.load(std::memory_order_acquire) ||
                           terminated_.load(std::memory_order_acquire);
                });
            }
            continue;  // the ring index does not move
        }
        if (syncRead) {
            // Synchronous mode ended during the read: the report is posted like any other.
            if (!WaitForRingSpace(false)) break;
            std::memcpy(slot, syncReport_, kReportSize);
        }

        if (!shared_.postingEnabled.load(std::memory_order_acquire)) {
            // Nothing is outstanding before posting starts, so the drop counts as handled.
            shared_.produced.fetch_add(1);
            shared_.handled.fetch_add(1);
            continue;
        }
        shared_.produced.fetch_add(1);
        // Only the first report of a burst posts an event, carrying its slot.
        if (!shared_.notifyPending.exchange(true)) {
            auto* notify = new ReportNotifyEvent(static_cast<int>(produced % kReportRingSlots));
            platform::HandOverTo(shared_.notifyTarget);
            QCoreApplication::postEvent(shared_.notifyTarget, notify);
        }
    }
    // Finished is set before the wake-ups, so a woken exchange sees that no answer can come.
    finished_.store(true, std::memory_order_release);
    shared_.NotifySync();
    PostSyncNotify(shared_.notifyTarget);
    shared_.NotifySync();  // a waiting exchange need not wait for an answer that cannot come
}

}  // namespace rx350::link
