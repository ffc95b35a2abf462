#include "instrument/hid_virtual_device.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "instrument/hid_virtual_bus.h"

namespace rx350::platform {

namespace {
// The largest packet the bus carries; anything longer is a protocol error anyway.
constexpr size_t kMaxPacket = 4096;
}  // namespace

VirtualHidDevice::~VirtualHidDevice() {
    watch_.reset();
    if (fd_ >= 0) close(fd_);
}

std::unique_ptr<VirtualHidDevice> VirtualHidDevice::Connect(const std::string& path, int timeoutMs,
                                                            bool* refused, std::string* problem) {
    unsigned long long inode = 0;
    int fd = BeginConnect(path, &inode, refused, problem);
    if (fd < 0) return nullptr;
    auto device = FinishConnect(fd, path, inode, timeoutMs, refused);
    if (!device && fd >= 0) close(fd);
    return device;
}

int VirtualHidDevice::BeginConnect(const std::string& path, unsigned long long* inode,
                                   bool* refused, std::string* problem) {
    *refused = false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, path.c_str());
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return -1;
    *inode = st.st_ino;

    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A local connection is made at once or refused (a full backlog is tried again later).
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    if (!vhid::PeerHasUid(fd, getuid())) {
        if (problem) *problem = path + " is run by another user; it is not used";
        *refused = true;
        close(fd);
        return -1;
    }
    return fd;
}

std::unique_ptr<VirtualHidDevice> VirtualHidDevice::FinishConnect(int& fd, const std::string& path,
                                                                  unsigned long long inode,
                                                                  int timeoutMs, bool* refused) {
    *refused = false;
    const auto fail = [&fd]() -> std::unique_ptr<VirtualHidDevice> {
        close(fd);
        fd = -1;
        return nullptr;
    };
    pollfd in{fd, POLLIN, 0};
    const int ready = poll(&in, 1, timeoutMs);
    if (ready < 0) return fail();
    if (ready == 0) return nullptr;  // no descriptor yet
    uint8_t packet[kMaxPacket];
    const ssize_t n = recv(fd, packet, sizeof packet, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return nullptr;
    if (n <= 0) return fail();
    vhid::Descriptor descriptor;
    if (!vhid::DecodeDescriptor(packet, static_cast<size_t>(n), &descriptor) ||
        descriptor.inputLength == 0 || descriptor.inputLength > kMaxPacket ||
        descriptor.outputLength == 0 || descriptor.outputLength > kMaxPacket) {
        *refused = true;
        return fail();
    }

    std::unique_ptr<VirtualHidDevice> device(
        new VirtualHidDevice(path, descriptor.vendorId, descriptor.productId));
    device->fd_ = std::exchange(fd, -1);
    device->inputLength_ = descriptor.inputLength;
    device->outputLength_ = descriptor.outputLength;
    device->inode_ = inode;
    return device;
}

ReadResult VirtualHidDevice::ReadReport(uint8_t* report, int size, int cancelFd) {
    uint8_t packet[kMaxPacket];
    // A report already waiting is taken at once; the wait (on the device and the cancel
    // descriptor together) comes only when there is none, which halves the system calls of a burst.
    bool wait = false;
    for (;;) {
        if (Lost()) return ReadResult::Gone;
        if (wait) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {cancelFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return ReadResult::Gone;
            }
            if (fds[1].revents & POLLIN) return ReadResult::Stopped;
            if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        }
        const ssize_t n = recv(fd_, packet, sizeof packet, MSG_DONTWAIT);
        wait = n < 0;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        // End of file, an error, or a packet of the wrong length (a protocol error) end the
        // connection.
        if (n <= 0 || n != inputLength_) {
            if (n > 0) protocolError_.store(true, std::memory_order_release);
            NotifyLost();
            return ReadResult::Gone;
        }
        std::memset(report, 0, static_cast<size_t>(size));
        std::memcpy(report, packet, static_cast<size_t>(std::min<ssize_t>(n, size)));
        return ReadResult::Report;
    }
}

bool VirtualHidDevice::WriteReport(const uint8_t* report, int size) {
    if (Lost()) return false;
    uint8_t packet[kMaxPacket] = {};
    std::memcpy(packet, report, static_cast<size_t>(std::min(size, outputLength_)));
    StallWatch stall(*this);
    for (;;) {
        const ssize_t n =
            send(fd_, packet, static_cast<size_t>(outputLength_), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == outputLength_) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        if (!stall.Wait()) return false;
    }
}

bool VirtualHidDevice::WaitUntilTaken() {
    StallWatch stall(*this);
    while (QueuedBytes() > 0)
        if (!stall.Wait()) break;
    // A device that has gone leaves an empty queue whether it read the reports or they were
    // thrown away with its connection: only a queue emptied by a device still there counts.
    pollfd hangup{fd_, 0, 0};
    poll(&hangup, 1, 0);
    if (hangup.revents & (POLLHUP | POLLERR)) {
        NotifyLost();
        return false;
    }
    return QueuedBytes() == 0;
}

// A busy device is waited for as long as it keeps taking reports, however slowly; only one that
// takes nothing for kWriteStallMs is given up, as the USB stack gives up a write. A socket is
// told writable only once most of its queue has drained, which a slow device can take seconds to
// do, so the queue itself is looked at every few milliseconds.
VirtualHidDevice::StallWatch::StallWatch(const VirtualHidDevice& device)
    : device_(device),
      queued_(device.QueuedBytes()),
      lastProgress_(std::chrono::steady_clock::now()) {}

bool VirtualHidDevice::StallWatch::Wait() {
    pollfd out{device_.fd_, POLLOUT, 0};
    poll(&out, 1, 10);
    if (out.revents & (POLLHUP | POLLERR)) return false;
    const int queued = device_.QueuedBytes();
    const auto now = std::chrono::steady_clock::now();
    if (queued < queued_) lastProgress_ = now;
    queued_ = queued;
    return now - lastProgress_ <= std::chrono::milliseconds(kWriteStallMs);
}

int VirtualHidDevice::QueuedBytes() const {
    int queued = 0;
    return ioctl(fd_, SIOCOUTQ, &queued) == 0 ? queued : 0;
}

void VirtualHidDevice::SetReading(bool reading) {
    reading_.store(reading, std::memory_order_release);
    if (watch_) watch_->setEnabled(!reading && !Lost());
}

void VirtualHidDevice::Watch(QObject* context) {
    watch_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(watch_.get(), &QSocketNotifier::activated, context, [this] {
        Discard();
        if (Lost()) watch_->setEnabled(false);
    });
}

void VirtualHidDevice::Discard() {
    if (reading_.load(std::memory_order_acquire)) return;
    uint8_t packet[kMaxPacket];
    for (int i = 0; i < 4096 && !Lost(); ++i) {
        const ssize_t n = recv(fd_, packet, sizeof packet, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n < 0 && errno == EINTR) continue;
        if (n > 0 && n != inputLength_) protocolError_.store(true, std::memory_order_release);
        if (n <= 0 || n != inputLength_) NotifyLost();
    }
}

}  // namespace rx350::platform
