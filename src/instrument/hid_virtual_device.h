// A device on the virtual HID bus, seen from the program: one connection to its socket.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "instrument/hid_controller.h"

class QSocketNotifier;

namespace rx350::platform {

class VirtualHidDevice final : public HidDevice {
public:
    ~VirtualHidDevice() override;

    // Connects to the socket at `path`, checks the peer's user id and reads the descriptor
    // (waiting at most `timeoutMs`). Null when the device is not there or not acceptable;
    // `refused` is then true when it answered but broke the rules (another user, a bad
    // descriptor), as opposed to not accepting connections yet, and `problem` says why when
    // the operator should hear of it.
    static std::unique_ptr<VirtualHidDevice> Connect(const std::string& path, int timeoutMs,
                                                     bool* refused, std::string* problem);
    // The two halves of Connect, for a caller that must not wait: BeginConnect connects and
    // checks the peer (a descriptor, or -1); FinishConnect waits up to `timeoutMs` (0: not at
    // all) for the device's descriptor. It returns null while none has come, with `fd` still
    // open; on any other failure it closes `fd` and sets it to -1.
    static int BeginConnect(const std::string& path, unsigned long long* inode, bool* refused,
                            std::string* problem);
    static std::unique_ptr<VirtualHidDevice> FinishConnect(int& fd, const std::string& path,
                                                           unsigned long long inode, int timeoutMs,
                                                           bool* refused);

    bool IsVirtual() const override { return true; }
    int InputReportLength() override { return inputLength_; }
    ReadResult ReadReport(uint8_t* report, int size, int cancelFd) override;
    // Waits while the device is present and taking reports; false once it has taken none for
    // kWriteStallMs, or has gone.
    bool WriteReport(const uint8_t* report, int size) override;
    bool WaitUntilTaken() override;
    static constexpr int kWriteStallMs = 5000;
    void SetReading(bool reading) override;

    // The connection's descriptor, for the controller's watch while nobody reads.
    int Fd() const { return fd_; }
    // Reads and discards whatever is waiting; marks the device lost at end of file. Used while
    // no reader thread takes the reports, so a quiet host never holds the instrument up.
    void Discard();
    // Starts the controller's watch of the connection while nobody reads it.
    void Watch(QObject* context);
    // True when the device sent a packet of the wrong length.
    bool BrokeProtocol() const { return protocolError_.load(std::memory_order_acquire); }
    // Identity of the socket file, to tell a device from a new one under the same name.
    unsigned long long Inode() const { return inode_; }

private:
    // Bytes written but not yet taken by the device.
    int QueuedBytes() const;

    // Tells a device that is slowly taking reports from one that has stopped.
    class StallWatch {
    public:
        explicit StallWatch(const VirtualHidDevice& device);
        // Waits a little; false once the device has taken nothing for kWriteStallMs or is gone.
        bool Wait();

    private:
        const VirtualHidDevice& device_;
        int queued_;
        std::chrono::steady_clock::time_point lastProgress_;
    };

    VirtualHidDevice(std::string path, uint16_t vendorId, uint16_t productId)
        : HidDevice(std::move(path), vendorId, productId) {}

    int fd_ = -1;
    int inputLength_ = 0;
    int outputLength_ = 0;
    unsigned long long inode_ = 0;
    std::atomic<bool> reading_{false};
    std::atomic<bool> protocolError_{false};
    std::unique_ptr<QSocketNotifier> watch_;  // discards input while nobody reads
};

}  // namespace rx350::platform
