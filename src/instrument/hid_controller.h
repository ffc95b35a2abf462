// Our HID device controller: the list of attached HID devices from two backends at once (real
// devices through hidapi and hidraw first, then the virtual HID bus by file name), one
// device-change signal for every arrival and departure, and check-out of one device by a filter.
//
// Threads: the controller and the devices live on the user-interface thread. The one exception
// is the reader: between SetReading(true) and SetReading(false) one other thread may call
// ReadReport on a checked-out device while the user-interface thread writes to it.
#pragma once

#include <QEvent>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instrument/hid_virtual_bus.h"

class QSocketNotifier;

namespace rx350::platform {
class VirtualHidDevice;
}
class QTimer;

namespace rx350::platform {

class HidController;

enum class ReadResult {
    Report,   // one input report was read
    Stopped,  // the cancel descriptor became readable
    Gone,     // the device departed or can no longer be read
};

// The texts a USB device gives about itself, as hidapi reads them (UTF-8; empty when the device
// has none, and always on the virtual bus). Only the instrument's own serial number, read through
// its identity exchange, tells instruments apart: these texts are whatever the maker put there.
struct UsbStrings {
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
};

class HidDevice {
public:
    virtual ~HidDevice() = default;
    HidDevice(const HidDevice&) = delete;
    HidDevice& operator=(const HidDevice&) = delete;

    // /dev/hidrawN for a real device, the socket's path for a virtual one.
    const std::string& Path() const { return path_; }
    uint16_t VendorId() const { return vendorId_; }
    uint16_t ProductId() const { return productId_; }
    const UsbStrings& Strings() const { return usbStrings_; }
    virtual bool IsVirtual() const = 0;
    // False once the controller has seen the device depart.
    bool IsPluggedIn() const { return pluggedIn_.load(std::memory_order_acquire); }
    bool IsCheckedOut() const { return checkedOut_; }
    // True once a read or write has found the device gone (it may not be marked departed yet).
    bool Lost() const { return lost_.load(std::memory_order_acquire); }

    // The input report length, report ID byte included; 0 when it cannot be learnt (then
    // AccessError says why). A real device is opened for this the first time it is asked.
    virtual int InputReportLength() = 0;
    // True when the device's reports carry a report ID of their own (learnt like the length).
    virtual bool UsesReportIds() { return false; }
    const std::string& AccessError() const { return accessError_; }

    // Reads one input report into `report` (report ID in byte 0, the body behind it, missing
    // bytes zero). Waits until a report comes, `cancelFd` becomes readable, or the device goes.
    virtual ReadResult ReadReport(uint8_t* report, int size, int cancelFd) = 0;
    // Writes one output report (report ID in byte 0). False when it could not be handed over.
    virtual bool WriteReport(const uint8_t* report, int size) = 0;
    // Waits until the device has taken every report written so far, as a USB write returns only
    // once the device took it. False when it takes nothing for a long while or goes.
    virtual bool WaitUntilTaken() { return true; }
    // The reader thread takes the device's input from `true` until `false`.
    virtual void SetReading(bool reading) { (void)reading; }
    // Forgets a failed open, so the next InputReportLength tries again (permissions change
    // shortly after a device node appears).
    virtual void RetryAccess() {}

protected:
    HidDevice(std::string path, uint16_t vendorId, uint16_t productId)
        : path_(std::move(path)), vendorId_(vendorId), productId_(productId) {}
    // Marks the device lost and tells the controller (from any thread) to look again.
    void NotifyLost();

    std::string accessError_;
    UsbStrings usbStrings_;

private:
    friend class HidController;
    std::string path_;
    uint16_t vendorId_;
    uint16_t productId_;
    std::atomic<bool> pluggedIn_{true};
    std::atomic<bool> lost_{false};
    bool checkedOut_ = false;
    std::function<void()> onLost_;
};

class HidController : public QObject {
    Q_OBJECT
public:
    // How long the controller waits for a new virtual device's descriptor: at start-up only;
    // later scans never wait for one.
    static constexpr int kConnectTimeoutMs = 1000;

    // Enumerates both backends at once, so the first device-change handler sees every device
    // that is already attached.
    explicit HidController(QObject* parent = nullptr);
    ~HidController() override;

    const std::vector<std::shared_ptr<HidDevice>>& Devices() const { return devices_; }
    // Calls `filter` for each device of the list that is not checked out, in list order, and
    // checks out the first one it accepts; null when none passes.
    std::shared_ptr<HidDevice> CheckOutByCallback(const std::function<bool(HidDevice&)>& filter);
    // Gives a checked-out device back.
    void CheckIn(const std::shared_ptr<HidDevice>& device);

    // Looks at both backends now; emits deviceChange when the set of devices changed.
    void Rescan();

    // Problems met so far (a refused bus directory, a peer of another user), each once, in
    // plain words. They are also written to the log as they happen.
    const QStringList& Problems() const { return problems_; }
    // The virtual bus directory in use, and why it was refused (None when it is used).
    const std::string& BusDirectory() const { return busDir_; }
    vhid::BusRefusal BusRefusal() const { return busRefusal_; }

signals:
    // The set of devices changed; departed devices are already marked as no longer plugged in.
    void deviceChange();

protected:
    bool event(QEvent* event) override;

private:
    // Posted to the controller when a reader thread finds its device gone.
    static QEvent::Type DeviceLostEvent();
    // Makes a device found gone by its reader ask for a look at the backends.
    void WatchForLoss(HidDevice& device);
    void Report(const QString& problem);
    void WatchBus();
    void WatchHardware();
    void ScheduleRescan(int delayMs);
    // Append the devices of each backend to `next`, reusing the objects of devices still there.
    void ScanHardware(std::vector<std::shared_ptr<HidDevice>>& next);
    // `notReady`: a .hid file did not accept a connection yet (it is looked at again later).
    // `waitMs`: how long a new device's descriptor is waited for here (the first scan); later
    // scans never wait: a connection whose descriptor has not come yet is kept pending.
    void ScanVirtual(std::vector<std::shared_ptr<HidDevice>>& next, bool* notReady, int waitMs = 0);
    std::unique_ptr<VirtualHidDevice> ConnectVirtual(const std::string& path,
                                                     unsigned long long inode, int waitMs,
                                                     bool* notReady);
    void DrainInotify(int fd);

    std::vector<std::shared_ptr<HidDevice>> devices_;
    // Virtual devices that broke the bus rules, by path, with the socket file's inode: not
    // tried again until the file is replaced (as a USB device is not until it is replugged).
    std::map<std::string, unsigned long long> refused_;
    // Connections made to a device that has not sent its descriptor yet (a busy or suspended
    // device): looked at again when it sends, given up after a while and retried less and less
    // often, so a device that never answers does not hold the window up.
    struct PendingConnect {
        int fd = -1;
        unsigned long long inode = 0;
        std::chrono::steady_clock::time_point deadline;
        std::unique_ptr<QSocketNotifier> notifier;
    };
    std::map<std::string, PendingConnect> pending_;
    struct SlowDevice {
        unsigned long long inode = 0;
        std::chrono::steady_clock::time_point retryAt;
        int backoffMs = 0;
    };
    std::map<std::string, SlowDevice> slow_;
    QStringList problems_;
    std::string busDir_;
    bool busUsable_ = false;
    vhid::BusRefusal busRefusal_ = vhid::BusRefusal::None;
    int busInotify_ = -1;
    int devInotify_ = -1;
    QSocketNotifier* busNotifier_ = nullptr;
    QSocketNotifier* devNotifier_ = nullptr;
    QTimer* rescanTimer_ = nullptr;
    QTimer* hardwarePollTimer_ = nullptr;
    int retryDelayMs_ = 100;
    bool hidapiReady_ = false;
    bool hardwareAccessPending_ = false;
};

}  // namespace rx350::platform
