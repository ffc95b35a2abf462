/*
 * Runs every instrument operation on one session thread that owns the InstrumentLink, and carries
 * results back to the window through a second mailbox. The window queues operations with Post;
 * each Post wakes Pump on the session thread, which runs one queued operation at a time through
 * RunOne and posts the next wake-up when that operation finishes. Operations reach the session
 * through OperationControl, which can mark a step uninterruptible, wait in a nested loop for the
 * instrument to restart, or hold the operation open until a given message type arrives. Device
 * changes and messages from the link are handled on the session thread, deferred while an
 * operation runs, and mirrored to the window as state_, productId_ and callbacks. Stop drops the
 * queue and has the session thread tear the link down before the thread is joined.
 */
#include "instrument/instrument_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <utility>

#include "core/protocol/protocol.h"
#include "system/mailbox.h"

namespace rx350::link {

bool OperationControl::Stopping() const {
    return session_.stoppingFlag_.load(std::memory_order_acquire);
}

void OperationControl::Reply(std::function<void()> work) const {
    session_.ReplyToWindow(std::move(work));
}

// Stop reads this flag under the same mutex. Either Stop sees it and lets the step finish without
// RequestStop, or the step is refused because stopping has begun.
bool OperationControl::BeginUninterruptible() {
    std::lock_guard<std::mutex> lock(session_.mutex_);
    if (session_.stopping_) return false;
    session_.uninterruptible_ = true;
    return true;
}

void OperationControl::EndUninterruptible() {
    std::lock_guard<std::mutex> lock(session_.mutex_);
    session_.uninterruptible_ = false;
}

// Lets an operation take the device changes that HandleDeviceChange only flagged while the
// operation ran; the window is told the same way as outside an operation.
DeviceChangeOutcome OperationControl::TakeDeviceChanges() {
    session_.deviceChangeWaiting_ = false;
    const DeviceChangeOutcome outcome = session_.link_->HandleDeviceChange();
    session_.TellConnection(outcome);
    return outcome;
}

// Returns true only when the instrument was released and then checked out again as Owned; *left
// reports whether it was released at all. The loop also ends when the instrument comes back
// Occupied, on Stop, or after timeoutMs, checked every 10 ms.
bool OperationControl::WaitForRestart(int timeoutMs, bool* left) {
    // The session thread's own loop, inside an operation: device changes and reports are taken,
    // the next operation still waits (Pump skips while one runs).
    bool released = false;
    ConnectionState state = ConnectionState::Owned;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (session_.deviceChangeWaiting_) {
            const DeviceChangeOutcome outcome = TakeDeviceChanges();
            released = released || outcome.released;
            if (outcome.checkOutTried) state = outcome.state;
        }
        // Released with NotConnected means the instrument is still gone, so the wait goes on.
        // Released with an Owned or Occupied check-out means it is back.
        if ((released && state != ConnectionState::NotConnected) || Stopping() ||
            clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    poll.start(10);
    loop.exec();
    if (left != nullptr) *left = released;
    return released && state == ConnectionState::Owned && !Stopping();
}

// After the operation returns, RunOne sees hold_ and leaves the busy count and the next Pump to
// EndHold. EndHold runs on a message of `type`, on the timer, on a departure or at teardown.
void OperationControl::HoldUntilMessage(uint32_t type, int timeoutMs,
                                        std::function<void(HoldEnd)> ended) {
    InstrumentSession& s = session_;
    s.hold_ = std::make_unique<InstrumentSession::Hold>();
    s.hold_->type = type;
    s.hold_->ended = std::move(ended);
    s.holdTimer_->start(timeoutMs);
}

InstrumentSession::InstrumentSession(std::unique_ptr<InstrumentLink> link, QObject* parent)
    : QObject(parent),
      link_(std::move(link)),
      windowBox_(std::make_unique<platform::Mailbox>()),
      control_(*this) {
    // The thread, the session mailbox, the link and the hold timer are moved to the new thread
    // before it starts. Their events and the connected lambdas, whose context object is
    // sessionBox_, then run there.
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("instrument session"));
    sessionBox_ = new platform::Mailbox;
    sessionBox_->moveToThread(thread_);
    link_->moveToThread(thread_);
    holdTimer_ = new QTimer;
    holdTimer_->setSingleShot(true);
    holdTimer_->moveToThread(thread_);
    QObject::connect(holdTimer_, &QTimer::timeout, sessionBox_,
                     [this] { EndHold(OperationControl::HoldEnd::TimedOut); });
    // The link's events (device changes, reports) come to it on the session thread.
    QObject::connect(link_.get(), &InstrumentLink::deviceChange, sessionBox_,
                     [this] { HandleDeviceChange(); });
    QObject::connect(link_.get(), &InstrumentLink::accessProblemsFound, sessionBox_, [this] {
        const QStringList paths = link_->TakeAccessProblems();
        ReplyToWindow([this, paths] {
            if (onAccessProblems) onAccessProblems(paths);
        });
    });
    // The handler runs where the link handles its events, which is now the session thread.
    link_->SetMessageHandler([this](uint32_t type, const uint8_t* payload, uint32_t length) {
        HandleMessage(type, payload, length);
    });
    thread_->start();
}

InstrumentSession::~InstrumentSession() {
    Stop();
}

DeviceChangeOutcome InstrumentSession::Start() {
    DeviceChangeOutcome outcome;
    uint16_t productId = 0;
    // Blocks the calling thread until the first check-out is done, so state_ and productId_ can be
    // set directly here rather than through the window mailbox.
    RunAndWait([&](InstrumentLink& link) {
        outcome = link.HandleDeviceChange();
        productId = link.ActiveProductId();
        link.EnablePosting();
    });
    state_ = outcome.state;
    productId_ = productId;
    return outcome;
}

void InstrumentSession::Post(Operation op) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(op));
    }
    // pending_ is raised on the posting thread and lowered only in replies to the window. With the
    // window posting, two posts give 2, and onBusy(false) fires only after both operations end.
    if (pending_++ == 0 && onBusy) onBusy(true);
    sessionBox_->Post([this] { Pump(); });
}

void InstrumentSession::CheckDevices() {
    sessionBox_->Post([this] { HandleDeviceChange(); });
}

bool InstrumentSession::Uninterruptible() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return uninterruptible_;
}

// Must not be called on the session thread, where the posted work could never run while this
// waits. The lambda captures locals by reference; they stay alive because this does not return
// before done is set.
void InstrumentSession::RunAndWait(const std::function<void(InstrumentLink& link)>& work) {
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    sessionBox_->Post([&] {
        work(*link_);
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
    // Replies the work posted are taken now, in order, before the caller goes on.
    QCoreApplication::sendPostedEvents(windowBox_.get());
}

// Runs once; later calls, including the destructor's, return at once. Queued operations are
// destroyed unrun when `dropped` leaves scope.
void InstrumentSession::Stop() {
    if (stopped_) return;
    stopped_ = true;
    std::deque<Operation> dropped;
    bool waitForStep = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        waitForStep = uninterruptible_;
    }
    stoppingFlag_.store(true, std::memory_order_release);
    windowBox_->Close();
    // A step that must not be cut (a transfer) goes on to its end; anything else stops at once.
    if (!waitForStep) link_->RequestStop();
    sessionBox_->Post([this] { TearDown(); });
    // The session thread ends only when TearDown quits its loop, so the mailbox and thread are
    // deleted after the link is gone.
    thread_->wait();
    delete sessionBox_;
    sessionBox_ = nullptr;
    delete thread_;
    thread_ = nullptr;
}

void InstrumentSession::TearDown() {
    // An operation that runs the session thread's own loop (waiting for a restart) may meet
    // this: it ends first, at its next safe point, and the link goes after it.
    if (running_) {
        tearDownWaiting_ = true;
        return;
    }
    // A held operation ends with Stopped, so its callback runs before the link goes.
    if (hold_) EndHold(OperationControl::HoldEnd::Stopped);
    link_->RequestStop();
    delete holdTimer_;
    holdTimer_ = nullptr;
    // The reader thread ends and the instrument is given back on the thread that owns them.
    link_.reset();
    QThread::currentThread()->quit();
}

void InstrumentSession::Pump() {
    // Posted once per operation; an operation that runs its own loop (waiting for a restart)
    // may meet the next wake-up: it waits its turn.
    if (running_ || hold_) return;
    Operation op;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A wake-up left over from a skipped Pump or arriving after Stop may find nothing to do.
        if (queue_.empty() || stopping_) return;
        op = std::move(queue_.front());
        queue_.pop_front();
    }
    RunOne(op);
}

void InstrumentSession::RunOne(Operation& op) {
    running_ = true;
    op(*link_, control_);
    running_ = false;
    // A teardown deferred while the operation ran its own loop runs now, and nothing else follows
    // it.
    if (tearDownWaiting_) return TearDown();
    // What the operation kept waiting is taken now.
    if (deviceChangeWaiting_) HandleDeviceChange();
    if (hold_) return;  // the operation ends when its hold does
    ReplyToWindow([this] {
        if (--pending_ == 0 && onBusy) onBusy(false);
    });
    sessionBox_->Post([this] { Pump(); });
}

void InstrumentSession::HandleDeviceChange() {
    // Counted on the window thread, even when the change itself is deferred.
    ReplyToWindow([this] { ++deviceChangesSeen_; });
    if (running_) {
        deviceChangeWaiting_ = true;
        return;
    }
    deviceChangeWaiting_ = false;
    const DeviceChangeOutcome outcome = link_->HandleDeviceChange();
    TellConnection(outcome);
    // A departure ends a hold at once rather than leaving it to its time-out.
    if (hold_ && outcome.released) EndHold(OperationControl::HoldEnd::Departed);
}

void InstrumentSession::TellConnection(const DeviceChangeOutcome& outcome) {
    // An event that changed nothing, with no release and no check-out tried, leaves the window
    // untouched.
    if (!outcome.released && !outcome.checkOutTried) return;
    // Read here on the session thread and carried by value, because the window reads only its own
    // copies.
    const uint16_t productId = link_->ActiveProductId();
    ReplyToWindow([this, outcome, productId] {
        if (outcome.checkOutTried) {
            state_ = outcome.state;
            productId_ = productId;
        } else if (outcome.released) {
            state_ = ConnectionState::NotConnected;
            productId_ = 0;
        }
        if (onConnection) onConnection(outcome);
    });
}

void InstrumentSession::HandleMessage(uint32_t type, const uint8_t* payload, uint32_t length) {
    // The payload pointer is valid only during this call, so the bytes are copied before they are
    // posted to the window.
    QByteArray bytes(reinterpret_cast<const char*>(payload), static_cast<qsizetype>(length));
    ReplyToWindow([this, type, bytes] {
        if (onMessage) onMessage(type, bytes);
    });
    if (hold_ && hold_->type == type) EndHold(OperationControl::HoldEnd::Message);
}

void InstrumentSession::EndHold(OperationControl::HoldEnd end) {
    if (!hold_) return;
    // hold_ is emptied before the callback, so a later timer, message or departure finds no hold
    // and returns; each hold reports one end only.
    const std::unique_ptr<Hold> hold = std::move(hold_);
    if (holdTimer_) holdTimer_->stop();
    if (hold->ended) hold->ended(end);
    ReplyToWindow([this] {
        if (--pending_ == 0 && onBusy) onBusy(false);
    });
    sessionBox_->Post([this] { Pump(); });
}

void InstrumentSession::ReplyToWindow(std::function<void()> work) {
    windowBox_->Post(std::move(work));
}

}  // namespace rx350::link
