/*
 * Keeps one list of HID devices drawn from two sources, the hidraw nodes that ListHidrawDevices
 * reports and the socket files of the virtual bus directory, and emits deviceChange when that list
 * changes. Inotify on /dev and on the bus directory, a lost-device event posted by a reader
 * thread, and retry timers all lead to a single-shot timer that runs Rescan. Each scan builds a
 * new list that reuses the objects of devices still present, so pointer comparison shows what
 * changed. Virtual connections pass through three path-keyed maps: pending_ while the descriptor
 * is awaited, slow_ for backoff after a timeout, and refused_ for files that broke the bus rules,
 * each tied to the file's inode.
 */
#include "instrument/hid_controller.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>

#include "instrument/hid_hidraw.h"
#include "instrument/hid_virtual_bus.h"
#include "instrument/hid_virtual_device.h"
#include "system/thread_handover.h"

namespace rx350::platform {

namespace {

// A device that connects but sends no descriptor within kConnectTimeoutMs is tried again after
// these, doubling.
constexpr int kFirstSlowRetryMs = 1000;
// With doubling from kFirstSlowRetryMs the waits run 1000, 2000, 4000, 8000, 16000 ms, and then
// 30000 ms once 32000 is capped.
constexpr int kLastSlowRetryMs = 30000;
// A .hid file that does not accept a connection yet is tried again, less and less often.
constexpr int kFirstRetryMs = 100;
// Rescan doubles this delay after each scan that finds a file not ready: 100, 200, 400, 800, 1600,
// then 2000 ms from there on.
constexpr int kLastRetryMs = 2000;
// Enumeration period for real devices when /dev cannot be watched.
constexpr int kHardwarePollMs = 1000;

}  // namespace

void HidDevice::NotifyLost() {
    // The exchange lets only the first caller that finds the device gone run onLost_, even when a
    // read and a write both fail.
    if (!lost_.exchange(true, std::memory_order_acq_rel) && onLost_) onLost_();
}

HidController::HidController(QObject* parent) : QObject(parent) {
    rescanTimer_ = new QTimer(this);
    rescanTimer_->setSingleShot(true);
    connect(rescanTimer_, &QTimer::timeout, this, &HidController::Rescan);
    WatchHardware();
    WatchBus();
    // The first list is built in a local vector while devices_ is still empty, so every device
    // found here is a new object.
    std::vector<std::shared_ptr<HidDevice>> first;
    bool refused = false;
    ScanHardware(first);
    // The instruments already there are found before the window shows.
    ScanVirtual(first, &refused, kConnectTimeoutMs);
    devices_ = std::move(first);
    // Only a virtual file that is not yet ready sets this flag; the look is repeated after the
    // initial 100 ms.
    if (refused) ScheduleRescan(retryDelayMs_);
}

HidController::~HidController() {
    for (auto& device : devices_) {
        // Clearing onLost_ stops a device object that outlives the controller through another
        // shared_ptr from posting to it.
        device->pluggedIn_.store(false, std::memory_order_release);
        device->onLost_ = nullptr;
    }
    devices_.clear();
    for (auto& [name, entry] : pending_) {
        // Each notifier is destroyed before its descriptor is closed, the same order used in
        // ConnectVirtual.
        entry.notifier.reset();
        close(entry.fd);
    }
    if (busInotify_ >= 0) close(busInotify_);
    if (devInotify_ >= 0) close(devInotify_);
}

void HidController::Report(const QString& problem) {
    // Problems are kept once each, by exact text, so a repeated failure is logged only once.
    if (problems_.contains(problem)) return;
    problems_ << problem;
    qWarning("HID: %s", qPrintable(problem));
}

void HidController::WatchHardware() {
    devInotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (devInotify_ >= 0 &&
        inotify_add_watch(devInotify_, "/dev", IN_CREATE | IN_DELETE | IN_ATTRIB) >= 0) {
        devNotifier_ = new QSocketNotifier(devInotify_, QSocketNotifier::Read, this);
        connect(devNotifier_, &QSocketNotifier::activated, this,
                [this] { DrainInotify(devInotify_); });
        return;
    }
    // When /dev cannot be watched, a repeating timer rescans every kHardwarePollMs instead.
    if (devInotify_ >= 0) close(devInotify_);
    devInotify_ = -1;
    hardwarePollTimer_ = new QTimer(this);
    hardwarePollTimer_->setInterval(kHardwarePollMs);
    connect(hardwarePollTimer_, &QTimer::timeout, this, &HidController::Rescan);
    hardwarePollTimer_->start();
}

void HidController::WatchBus() {
    busDir_ = vhid::BusDirectory();
    std::string reason;
    busUsable_ = vhid::PrepareBusDirectory(busDir_, &reason, &busRefusal_);
    if (!busUsable_) {
        Report(QStringLiteral("virtual HID bus refused, no virtual device is used: %1")
                   .arg(QString::fromStdString(reason)));
        return;
    }
    busInotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (busInotify_ < 0 || inotify_add_watch(busInotify_, busDir_.c_str(),
                                             IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                                 IN_DELETE_SELF) < 0) {
        Report(QStringLiteral("the virtual HID bus %1 cannot be watched")
                   .arg(QString::fromStdString(busDir_)));
        return;
    }
    busNotifier_ = new QSocketNotifier(busInotify_, QSocketNotifier::Read, this);
    connect(busNotifier_, &QSocketNotifier::activated, this, [this] { DrainInotify(busInotify_); });
}

// Reads until the non-blocking descriptor has nothing left; an event takes its fixed header plus
// event->len bytes of name. Every bus event counts, but only /dev names that start with "hidraw"
// do.
void HidController::DrainInotify(int fd) {
    alignas(inotify_event) char buffer[4096];
    bool relevant = false;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t pos = 0; pos < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
            const std::string name = event->len ? event->name : "";
            if (fd == busInotify_) {
                relevant = true;
            } else if (name.rfind("hidraw", 0) == 0) {
                relevant = true;
                // A permission change on a hidraw node makes the next Rescan clear earlier open
                // failures so they are tried again.
                if (event->mask & IN_ATTRIB) hardwareAccessPending_ = true;
            }
            pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    // Events come in bunches (create, then permissions); one look after them is enough.
    if (relevant) ScheduleRescan(20);
}

void HidController::ScheduleRescan(int delayMs) {
    // The earlier deadline always wins: with 50 ms left, a request for 200 ms is dropped, while
    // one for 20 ms restarts the timer at 20 ms.
    if (rescanTimer_->isActive() && rescanTimer_->remainingTime() <= delayMs) return;
    rescanTimer_->start(delayMs);
}

void HidController::ScanHardware(std::vector<std::shared_ptr<HidDevice>>& next) {
    for (const HidrawListing& listing : ListHidrawDevices()) {
        // A lost hardware device is not reused, so a new object is made for the same path.
        auto same = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) {
            return !d->IsVirtual() && d->Path() == listing.path && !d->Lost();
        });
        if (same != devices_.end()) {
            next.push_back(*same);
            continue;
        }
        auto device = std::make_shared<HidrawDevice>(listing.path, listing.vendorId,
                                                     listing.productId, listing.strings);
        WatchForLoss(*device);
        next.push_back(std::move(device));
    }
}

std::unique_ptr<VirtualHidDevice> HidController::ConnectVirtual(const std::string& path,
                                                                unsigned long long inode,
                                                                int waitMs, bool* notReady) {
    const auto now = std::chrono::steady_clock::now();
    // While a slow device's file keeps its inode, its retry time is kept; the caller is not told
    // the file is unready, and a rescan is set for the retry time.
    if (const auto slow = slow_.find(path);
        slow != slow_.end() && slow->second.inode == inode && now < slow->second.retryAt) {
        ScheduleRescan(static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(slow->second.retryAt - now).count()));
        return nullptr;
    }
    auto pending = pending_.find(path);
    // A pending connection made to a file that has since been replaced is dropped before a new one
    // starts.
    if (pending != pending_.end() && pending->second.inode != inode) {
        pending->second.notifier.reset();  // before its descriptor closes
        close(pending->second.fd);
        pending_.erase(pending);
        pending = pending_.end();
    }
    bool brokeRules = false;
    std::string problem;
    if (pending == pending_.end()) {
        PendingConnect fresh;
        fresh.fd = VirtualHidDevice::BeginConnect(path, &fresh.inode, &brokeRules, &problem);
        if (fresh.fd < 0) {
            if (!problem.empty()) Report(QString::fromStdString(problem));
            // The inode recorded is the one the caller found with lstat, so only a replaced file
            // is tried again.
            if (brokeRules)
                refused_[path] = inode;
            else
                *notReady = true;
            return nullptr;
        }
        fresh.deadline = now + std::chrono::milliseconds(kConnectTimeoutMs);
        pending = pending_.emplace(path, std::move(fresh)).first;
    }
    PendingConnect& connecting = pending->second;
    std::unique_ptr<VirtualHidDevice> device =
        VirtualHidDevice::FinishConnect(connecting.fd, path, connecting.inode, waitMs, &brokeRules);
    // The pending entry ends here when a device came or no descriptor is left to wait on; a
    // success also clears the backoff kept for the path.
    if (device || connecting.fd < 0) {
        connecting.notifier.reset();  // before its descriptor closes (or moves to the device)
        if (connecting.fd >= 0) close(connecting.fd);
        pending_.erase(pending);
        if (device) slow_.erase(path);
        if (brokeRules) refused_[path] = inode;
        if (!device && !brokeRules) *notReady = true;
        return device;
    }
    if (std::chrono::steady_clock::now() >= connecting.deadline) {
        // Connected, but no descriptor within the time: try again later, less and less often.
        connecting.notifier.reset();
        close(connecting.fd);
        pending_.erase(pending);
        SlowDevice& slow = slow_[path];
        // On the same inode the wait doubles up to the cap; a new file, or a first timeout, starts
        // again at kFirstSlowRetryMs.
        slow.backoffMs = slow.inode == inode ? std::min(slow.backoffMs * 2, kLastSlowRetryMs)
                                             : kFirstSlowRetryMs;
        slow.inode = inode;
        slow.retryAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(slow.backoffMs);
        ScheduleRescan(slow.backoffMs);
        return nullptr;
    }
    if (!connecting.notifier) {
        connecting.notifier =
            std::make_unique<QSocketNotifier>(connecting.fd, QSocketNotifier::Read);
        // All pending notifiers are switched off until the scan, so a descriptor that stays
        // readable does not fire again and again; each scan switches its own back on.
        connect(connecting.notifier.get(), &QSocketNotifier::activated, this, [this] {
            for (auto& [name, entry] : pending_)
                if (entry.notifier) entry.notifier->setEnabled(false);
            ScheduleRescan(0);
        });
    }
    connecting.notifier->setEnabled(true);
    // A rescan at the deadline makes sure a silent device is still timed out.
    ScheduleRescan(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                        connecting.deadline - std::chrono::steady_clock::now())
                                        .count()));  // its deadline
    return nullptr;
}

void HidController::WatchForLoss(HidDevice& device) {
    // Called on the reader thread: the controller looks again on its own thread.
    device.onLost_ = [this] {
        auto* lost = new QEvent(DeviceLostEvent());
        HandOverTo(this);
        QCoreApplication::postEvent(this, lost);
    };
}

void HidController::ScanVirtual(std::vector<std::shared_ptr<HidDevice>>& next, bool* notReady,
                                int waitMs) {
    if (!busUsable_) return;
    std::vector<std::string> names;
    // When the directory cannot be opened, the name list stays empty, so every refused entry is
    // forgotten and no virtual device is kept.
    if (DIR* dir = opendir(busDir_.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (vhid::IsDeviceFileName(entry->d_name)) names.emplace_back(entry->d_name);
        closedir(dir);
    }
    // The sorted names are what binary_search needs below, and they give the virtual devices a
    // stable order.
    std::sort(names.begin(), names.end());  // byte order of the file names
    std::erase_if(refused_, [&](const auto& entry) {
        return !std::binary_search(names.begin(), names.end(),
                                   entry.first.substr(busDir_.size() + 1));
    });
    for (const std::string& name : names) {
        const std::string path = busDir_ + "/" + name;
        struct stat st {};
        // lstat does not follow links, and a file removed since the listing is skipped.
        if (lstat(path.c_str(), &st) != 0) continue;
        const auto refused = refused_.find(path);
        if (refused != refused_.end() && refused->second == st.st_ino) continue;
        // The match needs the inode as well, so a replaced socket file gets a new connection and
        // object.
        auto same = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) {
            return d->IsVirtual() && d->Path() == path &&
                   static_cast<VirtualHidDevice&>(*d).Inode() == st.st_ino;
        });
        // A device that broke the protocol leaves the list and stays refused until its file is
        // replaced.
        if (same != devices_.end() && static_cast<VirtualHidDevice&>(**same).BrokeProtocol()) {
            refused_[path] = st.st_ino;
            continue;
        }
        if (same != devices_.end() && !(*same)->Lost()) {
            next.push_back(*same);
            continue;
        }
        std::unique_ptr<VirtualHidDevice> device =
            ConnectVirtual(path, st.st_ino, waitMs, notReady);
        if (!device) continue;
        WatchForLoss(*device);
        device->Watch(this);
        next.push_back(std::move(device));
    }
}

QEvent::Type HidController::DeviceLostEvent() {
    // The type is registered once, on the first call.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool HidController::event(QEvent* event) {
    TakeOverAt(this);  // reader threads post here
    if (event->type() == DeviceLostEvent()) {
        ScheduleRescan(0);
        return true;
    }
    return QObject::event(event);
}

void HidController::Rescan() {
    std::vector<std::shared_ptr<HidDevice>> next;
    bool refused = false;
    ScanHardware(next);
    ScanVirtual(next, &refused);
    bool accessRetry = false;
    if (hardwareAccessPending_) {
        hardwareAccessPending_ = false;
        // Only devices that are neither virtual nor checked out and that hold an open error are
        // reset.
        for (auto& device : next) {
            if (device->IsVirtual() || device->IsCheckedOut() || device->AccessError().empty())
                continue;
            device->RetryAccess();
            accessRetry = true;
        }
    }
    // The comparison is by object identity and order, so reused objects count as unchanged and any
    // new or missing one is a change.
    const bool changed = next != devices_;
    if (changed) {
        for (auto& device : devices_)
            if (std::find(next.begin(), next.end(), device) == next.end())
                device->pluggedIn_.store(false, std::memory_order_release);
        devices_ = std::move(next);
        // A change resets the not-ready backoff to its first step.
        retryDelayMs_ = kFirstRetryMs;
    }
    if (refused) {
        ScheduleRescan(retryDelayMs_);
        retryDelayMs_ = std::min(retryDelayMs_ * 2, kLastRetryMs);
    }
    // A reset of access errors is also announced, so listeners can ask those devices again.
    if (changed || accessRetry) emit deviceChange();
}

std::shared_ptr<HidDevice> HidController::CheckOutByCallback(
    const std::function<bool(HidDevice&)>& filter) {
    for (auto& device : devices_) {
        // Devices already checked out or no longer plugged in are never offered to the filter.
        if (device->checkedOut_ || !device->IsPluggedIn()) continue;
        if (filter(*device)) {
            device->checkedOut_ = true;
            return device;
        }
    }
    return nullptr;
}

void HidController::CheckIn(const std::shared_ptr<HidDevice>& device) {
    if (device) device->checkedOut_ = false;
}

}  // namespace rx350::platform
