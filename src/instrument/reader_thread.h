// The reader thread of the owned instrument and what it shares with the user-interface thread.
//
// Posting mode: each input report is read into the next slot of a 4000-slot ring, and the
// user-interface thread is told through a posted event; it feeds the slots, in order, to the
// asynchronous assembler. A slot is never read into again before the user-interface thread has
// handled it: under a burst the reader waits, so no report is overwritten or lost.
// Synchronous mode: the reader feeds the synchronous assembler itself and, once a message is
// complete, waits until the user-interface thread has taken it or left synchronous mode. The
// ring index does not move and nothing is posted. Reads of synchronous mode go to a buffer of
// their own, so an exchange never waits for the window to empty a full ring.
#pragma once

#include <QEvent>
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "core/protocol/framing.h"

namespace rx350::platform {
class HidDevice;
}

namespace rx350::link {

constexpr int kReportRingSlots = 4000;
// A reader that found the ring full goes on once this many slots are free again, rather than
// being woken for every single slot the user-interface thread hands back.
constexpr int kRingResumeSpace = 256;

// State shared by the reader thread and the user-interface thread, for the life of the link
// (the ring index and the assemblers survive reconnections).
struct ReaderShared {
    uint8_t ring[kReportRingSlots][kReportSize] = {};
    // Reports that advanced the ring index so far, and how many of them the user-interface
    // thread has handled (dropped reports count as handled at once). The ring index is
    // produced % 4000; the next slot to handle is handled % 4000.
    std::atomic<uint64_t> produced{0};
    std::atomic<uint64_t> handled{0};
    std::unique_ptr<TFrameAssembler> syncAssembler = std::make_unique<TFrameAssembler>();
    // Set once the window can take notifications; reports read before are dropped.
    std::atomic<bool> postingEnabled{false};
    // A notification is on its way and not yet handled; the reader posts no second one.
    std::atomic<bool> notifyPending{false};
    QObject* notifyTarget = nullptr;

    // The reader waits here while the ring is full.
    std::mutex ringMutex;
    std::condition_variable ringSpace;
    std::atomic<bool> readerWaitsForSpace{false};
    // Hand-over of a complete synchronous message, both ways.
    std::mutex syncMutex;
    std::condition_variable syncChanged;

    int RingIndex() const {
        return static_cast<int>(produced.load(std::memory_order_acquire) % kReportRingSlots);
    }
    // Called by the user-interface thread after it handled one slot.
    void SlotHandled();
    // Wakes whoever waits on the synchronous hand-over.
    void NotifySync();
    // Wakes a reader that waits for ring space (synchronous mode began, or it must stop).
    void NotifyRing();
};

// The event that tells the user-interface thread that reports wait in the ring. It carries the
// first slot not yet handled; the receiver handles every waiting slot from there, in order, so
// a burst costs one event rather than one per report.
class ReportNotifyEvent final : public QEvent {
public:
    explicit ReportNotifyEvent(int slot) : QEvent(Type()), slot_(slot) {}
    static QEvent::Type Type();
    int Slot() const { return slot_; }

private:
    int slot_;
};

// The event that tells the user-interface thread that the synchronous hand-over changed: a
// message is complete, or the reader ended. A wait that runs the event loop wakes on it.
class SyncNotifyEvent final : public QEvent {
public:
    SyncNotifyEvent() : QEvent(Type()) {}
    static QEvent::Type Type();
};

class TDevInThread {
public:
    // Starts reading `device` at once; SyncMode is off.
    TDevInThread(ReaderShared& shared, std::shared_ptr<platform::HidDevice> device);
    // Requests termination and waits for the end.
    ~TDevInThread();
    TDevInThread(const TDevInThread&) = delete;
    TDevInThread& operator=(const TDevInThread&) = delete;

    // Asks the thread to stop; it leaves a pending wait at once.
    void Terminate();
    // Waits until the thread has ended.
    void WaitFor();
    // True once the thread left its loop (stopped, or the device could not be read).
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

    std::atomic<bool> SyncMode{false};

private:
    void Execute();
    // Waits until the next read may go into the ring, or (with `orSyncMode`) until synchronous
    // mode is on. False when termination was requested.
    bool WaitForRingSpace(bool orSyncMode);

    ReaderShared& shared_;
    std::shared_ptr<platform::HidDevice> device_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    int cancelFd_ = -1;
    uint8_t syncReport_[kReportSize] = {};
    std::thread thread_;
};

}  // namespace rx350::link
