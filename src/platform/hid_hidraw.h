// Real HID devices: hidapi lists them (vendor, product, hidraw node); the node itself is opened
// for I/O, because hidapi 0.13 offers neither the report descriptor (needed for the input report
// length) nor a descriptor to wait on together with a stop signal.
#pragma once

#include <memory>
#include <vector>

#include "platform/hid_controller.h"

namespace rx350::platform {

class HidrawDevice final : public HidDevice {
public:
    HidrawDevice(std::string path, uint16_t vendorId, uint16_t productId)
        : HidDevice(std::move(path), vendorId, productId) {}
    ~HidrawDevice() override;

    bool IsVirtual() const override { return false; }
    int InputReportLength() override;
    ReadResult ReadReport(uint8_t* report, int size, int cancelFd) override;
    bool WriteReport(const uint8_t* report, int size) override;
    void RetryAccess() override;

private:
    bool Open();
    int fd_ = -1;
    int inputLength_ = 0;
    bool usesReportIds_ = false;
};

struct HidrawListing {
    std::string path;
    uint16_t vendorId;
    uint16_t productId;
};

// Every HID device that hidapi lists on the hidraw backend, ordered by node path.
std::vector<HidrawListing> ListHidrawDevices();

}  // namespace rx350::platform
