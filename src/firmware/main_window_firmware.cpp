// The main window's device information and firmware update.
#include <array>

#include "core/le_bytes.h"
#include "firmware/device_info.h"
#include "link/instrument_link.h"
#include "link/protocol.h"
#include "platform/notices.h"
#include "shell/app_state.h"
#include "shell/main_window.h"
#include "shell/splash_window.h"

namespace rx350 {

namespace {
constexpr uint32_t kDeviceInfoTimeoutMs = 5000;
}

bool TfmMain::ReadDeviceInfo() {
    if (!HasReaderThread()) return false;
    // The tick count makes every answer look different on the wire.
    const uint32_t challenge = shell::TickCount();
    uint8_t request[4];
    core::WriteU32LE(request, challenge);
    std::array<uint8_t, firmware::TDeviceInfo::kSize> answer{};
    uint32_t received = 0;
    if (!Link()->Exchange(link::CMD_DEVICE_INFO, request, sizeof request, link::MSG_DEVICE_INFO,
                          answer.data(), answer.size(), kDeviceInfoTimeoutMs, &received))
        return false;
    // A short answer would leave words of an earlier instrument behind; the record keeps what it
    // held and the next user asks again.
    if (received != answer.size()) return false;
    DeviceInfo = firmware::DescrambleDeviceInfo(answer, challenge);
    return true;
}

void TfmMain::menuUsbDogInfoClick() {
    if (Link() && Link()->ActiveDevice() && DeviceInfo.SerialNumber == 0) ReadDeviceInfo();
    ShowNotice(QString::fromStdString(firmware::FormatDeviceInfo(DeviceInfo, LanguageIndex)));
}

void TfmMain::Timer1Timer() {
    if (DeviceInfo.SerialNumber == 0 && ReadDeviceInfo()) menuUpdataFirmwareClick(false);
}

void TfmMain::menuUpdataFirmwareClick(bool) {}

}  // namespace rx350
