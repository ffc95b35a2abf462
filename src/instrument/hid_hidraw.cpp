#include "instrument/hid_hidraw.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "core/protocol/report_descriptor.h"

namespace rx350::platform {

namespace {

// HIDIOCGRDESC takes at most this many bytes (the kernel answers EINVAL above it).
constexpr uint32_t kMaxDescriptorRequest = HID_MAX_DESCRIPTOR_SIZE - 1;
// The longest report a hidraw node hands over, report ID included.
constexpr size_t kMaxReport = 4096;
// usbhid gives up on an output report after 5 s; a queued write that has made no progress for
// longer than this is not waited for any more.
constexpr auto kWriteStall = std::chrono::milliseconds(6000);

}  // namespace

HidrawDevice::~HidrawDevice() {
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        writerStop_ = true;
    }
    writeChanged_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (fd_ >= 0) close(fd_);
}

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
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
        accessError_ = Path() + ": the report descriptor cannot be read";
        close(fd);
        return false;
    }
    // A descriptor of the largest size the kernel keeps is read without its last byte, which
    // can only close the last collection.
    descriptor.size = std::min(static_cast<uint32_t>(size), kMaxDescriptorRequest);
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
    inputLength_ = static_cast<int>(std::min<uint32_t>(info.inputReportLength, kMaxReport));
    usesReportIds_ = info.usesReportIds;
    fd_ = fd;
    return true;
}

void HidrawDevice::RetryAccess() {
    if (fd_ < 0) accessError_.clear();
}

int HidrawDevice::InputReportLength() {
    return Open() ? inputLength_ : 0;
}

bool HidrawDevice::UsesReportIds() {
    return Open() && usesReportIds_;
}

ReadResult HidrawDevice::ReadReport(uint8_t* report, int size, int cancelFd) {
    if (!Open()) return ReadResult::Gone;
    uint8_t buffer[kMaxReport + 1];
    // Without report IDs the node hands over the body alone; the ID byte is then 0.
    const int offset = usesReportIds_ ? 0 : 1;
    // A report already queued is taken at once; the wait comes only when there is none, which
    // halves the system calls of a burst.
    bool wait = false;
    bool hungUp = false;
    for (;;) {
        if (wait) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {cancelFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return ReadResult::Gone;
            }
            if (fds[1].revents & POLLIN) return ReadResult::Stopped;
            if (fds[0].revents & POLLNVAL) {
                NotifyLost();
                return ReadResult::Gone;
            }
            if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP))) continue;
            // After an unplug the reports queued before it are still read; the read fails
            // only once they are all taken.
            hungUp = (fds[0].revents & (POLLERR | POLLHUP)) != 0;
        }
        const ssize_t n = read(fd_, buffer + offset, sizeof buffer - static_cast<size_t>(offset));
        if (n > 0) {
            buffer[0] = usesReportIds_ ? buffer[0] : 0;
            const int got = static_cast<int>(n) + offset;
            std::memset(report, 0, static_cast<size_t>(size));
            std::memcpy(report, buffer, static_cast<size_t>(std::min(got, size)));
            return ReadResult::Report;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR) && !hungUp) {
            wait = true;
            continue;
        }
        NotifyLost();
        return ReadResult::Gone;
    }
}

bool HidrawDevice::WriteReport(const uint8_t* report, int size) {
    if (Lost() || size <= 0 || !Open()) return false;
    std::unique_lock<std::mutex> lock(writeMutex_);
    if (!writer_.joinable()) writer_ = std::thread([this] { WriterLoop(); });
    if (!WaitForWriter(lock, [this] { return writeQueue_.size() < kMaxQueuedWrites; }))
        return false;
    if (writeFailed_) {
        // This is the first report since the failure: the command it starts or continues
        // fails, and the next one starts afresh.
        writeFailed_ = false;
        return false;
    }
    writeQueue_.emplace_back(report, report + size);
    lock.unlock();
    writeChanged_.notify_all();
    return true;
}

bool HidrawDevice::WaitUntilTaken() {
    std::unique_lock<std::mutex> lock(writeMutex_);
    if (!WaitForWriter(lock, [this] { return writeQueue_.empty(); })) return false;
    return !std::exchange(writeFailed_, false);
}

bool HidrawDevice::WaitForWriter(std::unique_lock<std::mutex>& lock,
                                 const std::function<bool()>& done) {
    uint64_t seen = writesDone_;
    auto lastProgress = std::chrono::steady_clock::now();
    while (!writeFailed_ && !done()) {
        if (Lost()) return false;
        writeChanged_.wait_for(lock, std::chrono::milliseconds(100));
        if (writesDone_ != seen) {
            seen = writesDone_;
            lastProgress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastProgress > kWriteStall) {
            return false;
        }
    }
    return true;
}

void HidrawDevice::WriterLoop() {
    std::unique_lock<std::mutex> lock(writeMutex_);
    for (;;) {
        writeChanged_.wait(lock, [this] { return writerStop_ || !writeQueue_.empty(); });
        if (writeQueue_.empty()) return;  // stopped, everything written
        // The report stays queued while it is written, so that it counts against the limit.
        const std::vector<uint8_t>& report = writeQueue_.front();
        const auto size = static_cast<ssize_t>(report.size());
        lock.unlock();
        ssize_t n = -1;
        for (;;) {
            n = write(fd_, report.data(), report.size());
            if (n >= 0 || errno != EINTR) break;
        }
        lock.lock();
        writeQueue_.pop_front();
        ++writesDone_;
        if (n != size) {
            // The rest of the command must not go out behind the report that failed.
            writeFailed_ = true;
            writeQueue_.clear();
        }
        writeChanged_.notify_all();
    }
}

namespace {

// hidapi's wide texts, which it made from the device's UTF-16 strings.
std::string Utf8(const wchar_t* text) {
    if (text == nullptr) return {};
    return QString::fromWCharArray(text).toStdString();
}

}  // namespace

std::vector<HidrawListing> ListHidrawDevices() {
    static const bool ready = hid_init() == 0;
    std::vector<HidrawListing> list;
    if (!ready) return list;
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d; d = d->next) {
        if (!d->path) continue;
        const std::string path = d->path;
        // One node can be listed once per top-level collection; it is one device to us.
        if (std::any_of(list.begin(), list.end(),
                        [&](const HidrawListing& l) { return l.path == path; }))
            continue;
        list.push_back(
            {path,
             d->vendor_id,
             d->product_id,
             {Utf8(d->manufacturer_string), Utf8(d->product_string), Utf8(d->serial_number)}});
    }
    hid_free_enumeration(all);
    std::sort(list.begin(), list.end(),
              [](const HidrawListing& a, const HidrawListing& b) { return a.path < b.path; });
    return list;
}

}  // namespace rx350::platform
