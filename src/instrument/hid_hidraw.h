// Real HID devices: hidapi lists them (vendor, product, hidraw node); the node itself is opened
// for I/O, because hidapi 0.13 offers neither the report descriptor (needed for the input report
// length) nor a descriptor to wait on together with a stop signal.
//
// What the kernel's hidraw node does, and how this backend lives with it:
//   * Input reports wait in a queue per open node of 64 slots, of which 63 hold reports; when it
//     is full the kernel drops the newest report without a sign. Nothing is lost as long as the
//     reader takes each report within 63 of the instrument's 1 ms frames (the reader thread does
//     nothing else, and the ring behind it holds 4000 reports); a reader held up longer than
//     that loses reports, and no program can tell it did.
//   * Writes ignore O_NONBLOCK: usbhid sends each output report before write() returns and
//     gives up after 5 s. They therefore go through a thread of the device's own; the caller
//     waits for its command with WaitUntilTaken, for as long as the instrument goes on taking
//     reports, and learns of a stall once (usbhid's 5 s), not once per report.
//   * On unplug, poll reports ERR and HUP, but read still hands out the reports queued before
//     it and only then fails: the reader takes them before it reports the departure.
//   * HIDIOCGRDESC refuses more than 4095 bytes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "instrument/hid_controller.h"

namespace rx350::platform {

class HidrawDevice final : public HidDevice {
public:
    HidrawDevice(std::string path, uint16_t vendorId, uint16_t productId, UsbStrings strings = {})
        : HidDevice(std::move(path), vendorId, productId) {
        usbStrings_ = std::move(strings);
    }
    // Writes what is still queued (unless the device fails it), then closes the node.
    ~HidrawDevice() override;

    bool IsVirtual() const override { return false; }
    int InputReportLength() override;
    bool UsesReportIds() override;
    ReadResult ReadReport(uint8_t* report, int size, int cancelFd) override;
    // Queues the report for the writer thread. Waits only while kMaxQueuedWrites reports are
    // already queued, for as long as the device goes on taking them (each write ends within the
    // kernel's 5 s). False when the device is gone, or when a write queued before this one
    // failed and nobody was told yet: the rest of that command was then dropped, and this
    // report is not sent.
    bool WriteReport(const uint8_t* report, int size) override;
    // Waits until the writer has written every queued report. False when one of them failed
    // (the failure is then told), the device went, or nothing was taken for longer than the
    // kernel's time-out.
    bool WaitUntilTaken() override;
    void RetryAccess() override;

    // More than a command of the largest kind (a firmware block) and less than a second of
    // reports at the instrument's pace.
    static constexpr size_t kMaxQueuedWrites = 64;

private:
    bool Open();
    void WriterLoop();
    // Waits (lock held) until `done`, a failed write, or the device's departure, for as long as
    // the writer makes progress; false when it went or stopped making progress.
    bool WaitForWriter(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);

    int fd_ = -1;
    int inputLength_ = 0;
    bool usesReportIds_ = false;

    std::mutex writeMutex_;
    std::condition_variable writeChanged_;
    std::deque<std::vector<uint8_t>> writeQueue_;
    uint64_t writesDone_ = 0;  // reports the writer has finished with, for progress
    bool writeFailed_ = false;
    bool writerStop_ = false;
    std::thread writer_;
};

struct HidrawListing {
    std::string path;
    uint16_t vendorId;
    uint16_t productId;
    UsbStrings strings;
};

// Every HID device that hidapi lists on the hidraw backend, ordered by node path.
std::vector<HidrawListing> ListHidrawDevices();

}  // namespace rx350::platform
