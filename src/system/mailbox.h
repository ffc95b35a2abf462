// Hands work from one thread to another: closures go into a queue under a mutex, and a bare
// event wakes the receiving thread for each, which runs them in order. The queue's mutex carries
// what the closures hold from thread to thread, so ThreadSanitizer sees the hand-over; the event
// itself carries nothing.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace rx350::platform {

class Mailbox final : public QObject {
public:
    // Work posted here runs on the thread this object lives on (see QObject::moveToThread).
    explicit Mailbox(QObject* parent = nullptr);
    ~Mailbox() override;

    // Any thread. `work` runs later on this object's thread; dropped if this object goes first.
    void Post(std::function<void()> work);
    // Any thread. Drops what waits and refuses what comes from now on.
    void Close();

protected:
    bool event(QEvent* event) override;

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool wakePending_ = false;  // a wake-up event is posted and not yet taken
    bool closed_ = false;
};

}  // namespace rx350::platform
