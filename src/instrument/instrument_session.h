// The instrument session: one thread that owns the link and runs the operations on the
// instrument one at a time, each as a plain sequential function (the same functions rx350-tool
// runs: instrument_operations.h, update_operation.h). The window posts operations and gets
// their outcomes, the instrument's messages and the connection's changes back on its own thread;
// it never waits for the instrument.
//
//   window thread                         session thread
//   Post(op) ──────── queue ────────────→ op(link, control)   one at a time, in order
//   replies, messages, connection ←────── control.Reply(...), the link's message handler
//
// Between operations the session thread runs its event loop: the link's device-change events
// and the reader's reports are taken then. While an operation runs they wait, so an operation
// stays with the instrument it began with: one that leaves ends its waits as Departed, and
// another that arrives is checked out only after the operation.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "instrument/instrument_link.h"

class QThread;
class QTimer;

namespace rx350::platform {
class Mailbox;
}

namespace rx350::link {

class InstrumentSession;

// What an operation may do besides talking to the instrument, on the session thread.
class OperationControl {
public:
    // True once the program is closing: the operation ends at its next safe point.
    bool Stopping() const;
    // Runs `work` on the window's thread after everything replied before it.
    void Reply(std::function<void()> work) const;
    // The steps from here to EndUninterruptible() must not be cut (a firmware transfer): the
    // window stays until they are done. False, changing nothing, when closing has begun.
    bool BeginUninterruptible();
    void EndUninterruptible();
    // Takes the device-change events that came while the operation ran and tells the window
    // (an operation that waits for the instrument to come back).
    DeviceChangeOutcome TakeDeviceChanges();
    // Waits until the instrument left and an instrument is owned again (it restarts), taking the
    // device changes meanwhile; false when it did not leave, did not come back within
    // `timeoutMs`, or the program is closing. `left` tells whether it left at all.
    bool WaitForRestart(int timeoutMs, bool* left = nullptr);
    // Keeps the next operation waiting until a message of `type` passed, `timeoutMs` ran out,
    // the instrument left or the program closes; then `ended` runs on the session thread.
    enum class HoldEnd { Message, TimedOut, Departed, Stopped };
    void HoldUntilMessage(uint32_t type, int timeoutMs, std::function<void(HoldEnd)> ended);

private:
    friend class InstrumentSession;
    explicit OperationControl(InstrumentSession& session) : session_(session) {}
    InstrumentSession& session_;
};

class InstrumentSession final : public QObject {
    Q_OBJECT
public:
    using Operation = std::function<void(InstrumentLink& link, OperationControl& control)>;

    // Takes `link` (no parent, not used yet) onto a thread of its own; from now on it is touched
    // only there.
    explicit InstrumentSession(std::unique_ptr<InstrumentLink> link, QObject* parent = nullptr);
    // Stop().
    ~InstrumentSession() override;

    // --- Window thread ---------------------------------------------------------------------
    // Called on the window's thread: the instrument's asynchronous messages, each connection
    // change (check-out attempts and releases), instruments that cannot be opened. Set them
    // before Start().
    std::function<void(uint32_t type, const QByteArray& payload)> onMessage;
    std::function<void(const DeviceChangeOutcome& outcome)> onConnection;
    std::function<void(const QStringList& paths)> onAccessProblems;
    // Called with true when an operation begins after a quiet spell, false when none runs or
    // waits any more.
    std::function<void(bool busy)> onBusy;

    // Checks out an attached instrument now (the window is being built: nothing else runs yet)
    // and, from now on, follows device changes and posts the instrument's messages.
    DeviceChangeOutcome Start();
    // Queues `op`; it runs after those queued before it. Nothing runs once Stop() began.
    void Post(Operation op);
    // Asks the session to take the device changes now (the window was told of one).
    void CheckDevices();
    // An operation runs or waits.
    bool Busy() const { return pending_ > 0; }
    // The running operation is in steps that must not be cut.
    bool Uninterruptible() const;
    // Drops the waiting operations, ends the running one at its next safe point (a wait in
    // progress at once), gives the instrument back and ends the thread. A step marked
    // uninterruptible is waited for. Nothing is sent to the instrument afterwards.
    void Stop();

    // What the connection was at the last change (window thread).
    ConnectionState State() const { return state_; }
    uint16_t ProductId() const { return productId_; }
    // Device-change events the session has taken so far (window thread).
    int DeviceChangesSeen() const { return deviceChangesSeen_; }

    // Runs `work` on the session thread and waits for it, behind the operations queued before.
    // For tests and tools only: the window never waits.
    void RunAndWait(const std::function<void(InstrumentLink& link)>& work);

private:
    friend class OperationControl;
    struct Hold {
        uint32_t type = 0;
        std::function<void(OperationControl::HoldEnd)> ended;
    };

    // Session thread.
    void TearDown();
    void Pump();
    void RunOne(Operation& op);
    void HandleDeviceChange();
    void HandleMessage(uint32_t type, const uint8_t* payload, uint32_t length);
    void EndHold(OperationControl::HoldEnd end);
    void TellConnection(const DeviceChangeOutcome& outcome);
    void ReplyToWindow(std::function<void()> work);

    std::unique_ptr<InstrumentLink> link_;
    QThread* thread_ = nullptr;
    // Lives on the session thread: runs what the window posts.
    platform::Mailbox* sessionBox_ = nullptr;
    // Lives on the window thread: runs replies.
    std::unique_ptr<platform::Mailbox> windowBox_;
    OperationControl control_;

    mutable std::mutex mutex_;
    std::deque<Operation> queue_;
    bool stopping_ = false;
    bool uninterruptible_ = false;
    std::atomic<bool> stoppingFlag_{false};

    // Session thread only.
    bool running_ = false;
    bool deviceChangeWaiting_ = false;
    bool tearDownWaiting_ = false;
    std::unique_ptr<Hold> hold_;
    QTimer* holdTimer_ = nullptr;

    // Window thread only.
    int pending_ = 0;
    ConnectionState state_ = ConnectionState::NotConnected;
    uint16_t productId_ = 0;
    int deviceChangesSeen_ = 0;
    bool stopped_ = false;
};

}  // namespace rx350::link
