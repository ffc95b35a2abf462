#include "system/mailbox.h"

#include <QCoreApplication>
#include <QEvent>

#include "system/thread_handover.h"

namespace rx350::platform {

namespace {

QEvent::Type WakeType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace

Mailbox::Mailbox(QObject* parent) : QObject(parent) {}

Mailbox::~Mailbox() {
    Close();
}

void Mailbox::Post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) return;
        queue_.push_back(std::move(work));
        if (wakePending_) return;
        wakePending_ = true;
    }
    auto* wake = new QEvent(WakeType());
    HandOverTo(this);
    QCoreApplication::postEvent(this, wake);
}

void Mailbox::Close() {
    std::deque<std::function<void()>> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
}

bool Mailbox::event(QEvent* event) {
    // The event was built by the posting thread: take over what it handed before reading it.
    TakeOverAt(this);
    if (event->type() != WakeType()) return QObject::event(event);
    // One piece of work per wake-up, the next one woken before it runs: work that opens a modal
    // box does not hold up what comes after it.
    std::function<void()> work;
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (queue_.empty()) {
            wakePending_ = false;
            return true;
        }
        work = std::move(queue_.front());
        queue_.pop_front();
        more = !queue_.empty();
        wakePending_ = more;
    }
    // The flag as it stood under the lock: a poster on another thread may be setting it now.
    if (more) {
        auto* wake = new QEvent(WakeType());
        HandOverTo(this);
        QCoreApplication::postEvent(this, wake);
    }
    work();
    return true;
}

}  // namespace rx350::platform
