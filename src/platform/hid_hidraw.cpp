/*
 * Talks to one hidraw node directly and lists the HID devices that hidapi sees. The node is opened
 * lazily by the first call that needs it. Its report descriptor is parsed then, to learn the input
 * report length and whether reports carry an ID byte. A failed open is latched in accessError_, so
 * later calls fail at once until RetryAccess clears the latch. ReadReport waits on the node and on
 * a cancel descriptor together, and WriteReport retries once when the node is full.
 */
#include "platform/hid_hidraw.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/report_descriptor.h"

namespace rx350::platform {

HidrawDevice::~HidrawDevice() {
    if (fd_ >= 0) close(fd_);
}

// Opening twice is harmless because an open descriptor is reused. O_NONBLOCK keeps read and write
// from blocking, since poll does all the waiting.
bool HidrawDevice::Open() {
    if (fd_ >= 0) return true;
    if (!accessError_.empty()) return false;
    const int fd = open(Path().c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        accessError_ = Path() + ": " + std::strerror(errno);
        return false;
    }
    int size = 0;
    hidraw_report_descriptor descriptor{};
    // The size is checked against HID_MAX_DESCRIPTOR_SIZE, which bounds the value buffer of
    // hidraw_report_descriptor, before the descriptor is fetched into it.
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        accessError_ = Path() + ": the report descriptor cannot be read";
        close(fd);
        return false;
    }
    descriptor.size = static_cast<uint32_t>(size);
    if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
        accessError_ = Path() + ": the report descriptor cannot be read";
        close(fd);
        return false;
    }
    const auto info = link::ParseReportDescriptor(descriptor.value, descriptor.size);
    if (!info.valid) {
        accessError_ = Path() + ": the report descriptor is malformed";
        close(fd);
        return false;
    }
    // The parsed length is capped at 65536 so it always fits the int.
    inputLength_ = static_cast<int>(std::min<uint32_t>(info.inputReportLength, 1 << 16));
    usesReportIds_ = info.usesReportIds;
    fd_ = fd;
    return true;
}

// An open node is left alone; only a latched failure is forgotten, so the next call tries to open
// again.
void HidrawDevice::RetryAccess() {
    if (fd_ < 0) accessError_.clear();
}

int HidrawDevice::InputReportLength() {
    return Open() ? inputLength_ : 0;
}

// Gives back Report, Stopped once cancelFd is readable, or Gone. The buffer holds one ID byte plus
// 4096 bytes of data. The caller's report is zero-filled and then gets at most size bytes, with
// byte 0 always the report ID. Example: a 64-byte body without IDs lands at buffer+1, got = 65,
// and with size 65 all of it is copied.
ReadResult HidrawDevice::ReadReport(uint8_t* report, int size, int cancelFd) {
    if (!Open()) return ReadResult::Gone;
    uint8_t buffer[4097];
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        // A timeout of -1 waits with no limit; a signal only restarts the wait.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return ReadResult::Gone;
        }
        // The stop is checked first, so it wins even when a report is ready at the same moment.
        if (fds[1].revents & POLLIN) return ReadResult::Stopped;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            NotifyLost();
            return ReadResult::Gone;
        }
        // Wake-ups without readable data simply wait again.
        if (!(fds[0].revents & POLLIN)) continue;
        // Without report IDs the node hands over the body alone; the ID byte is then 0.
        const int offset = usesReportIds_ ? 0 : 1;
        const ssize_t n = read(fd_, buffer + offset, sizeof buffer - 1);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            NotifyLost();
            return ReadResult::Gone;
        }
        buffer[0] = usesReportIds_ ? buffer[0] : 0;
        const int got = static_cast<int>(n) + offset;
        std::memset(report, 0, static_cast<size_t>(size));
        std::memcpy(report, buffer, static_cast<size_t>(std::min(got, size)));
        return ReadResult::Report;
    }
}

// Makes at most two write attempts. When the node reports EAGAIN, it waits up to 1000 ms for room
// before the second try. A short write or any other error fails at once.
bool HidrawDevice::WriteReport(const uint8_t* report, int size) {
    if (!Open()) return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t n = write(fd_, report, static_cast<size_t>(size));
        if (n == size) return true;
        if (n < 0 && errno == EAGAIN) {
            pollfd out{fd_, POLLOUT, 0};
            poll(&out, 1, 1000);
            continue;
        }
        return false;
    }
    return false;
}

std::vector<HidrawListing> ListHidrawDevices() {
    // The static local runs hid_init once per process and keeps its result. If it failed, every
    // call gives an empty list.
    static const bool ready = hid_init() == 0;
    std::vector<HidrawListing> list;
    if (!ready) return list;
    // Vendor and product 0 ask hidapi for every device.
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d; d = d->next) {
        if (!d->path) continue;
        const std::string path = d->path;
        // One node can be listed once per top-level collection; it is one device to us.
        if (std::any_of(list.begin(), list.end(),
                        [&](const HidrawListing& l) { return l.path == path; }))
            continue;
        list.push_back({path, d->vendor_id, d->product_id});
    }
    // Freeing is safe here because the paths were copied into std::string above.
    hid_free_enumeration(all);
    std::sort(list.begin(), list.end(),
              [](const HidrawListing& a, const HidrawListing& b) { return a.path < b.path; });
    return list;
}

}  // namespace rx350::platform
