// The main window's device information and firmware update.
#include <QCoreApplication>
#include <array>
#include <chrono>
#include <memory>
#include <thread>

#include "core/le_bytes.h"
#include "firmware/device_info.h"
#include "firmware/firmware_update.h"
#include "firmware/progress_window.h"
#include "link/instrument_link.h"
#include "link/protocol.h"
#include "platform/hid_controller.h"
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

namespace {

// Set while an update runs; its question and its transfer run the event loop, in which the
// timer ticks and the menu could be reached again.
bool g_updateRunning = false;

struct UpdateRun {
    UpdateRun() { g_updateRunning = true; }
    ~UpdateRun() { g_updateRunning = false; }
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;
};

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

void TfmMain::Timer1Timer() {
    // An instrument that comes back while an update waits is checked once that update has ended,
    // not by a second update inside the first.
    if (g_updateRunning) return;
    if (DeviceInfo.SerialNumber == 0 && ReadDeviceInfo()) menuUpdataFirmwareClick(false);
}

void TfmMain::menuUpdataFirmwareClick(bool fromMenu) {
    if (g_updateRunning || !link_ || !link_->ActiveDevice()) return;
    const UpdateRun running;
    if (DeviceInfo.SerialNumber == 0 && !ReadDeviceInfo()) return;

    // Every command of this update goes to the instrument whose identity was read, and counts
    // only when all its reports were written; one that left (or was replaced) is not touched.
    const std::weak_ptr<platform::HidDevice> instrument = link_->ActiveDevice();
    const uint16_t productId = link_->ActiveProductId();
    const firmware::TDeviceInfo info = DeviceInfo;
    const firmware::CommandSender write =
        [this, instrument](uint8_t command, const uint8_t* payload, int32_t length) {
            const std::shared_ptr<platform::HidDevice> device = instrument.lock();
            return device && device == link_->ActiveDevice() &&
                   link_->WriteCommand(command, payload, length);
        };
    const auto stillThere = [this, &instrument] {
        const std::shared_ptr<platform::HidDevice> device = instrument.lock();
        return device && device == link_->ActiveDevice() && link_->HasReaderThread();
    };

    firmware::FlashImage image;
    switch (firmware::BuildFlashImageFromPayloads(firmware::ProgramPayloads(), productId,
                                                  firmware::KeyOf(info), image)) {
        case firmware::FlashImageFault::MiniMcu:
            ShowNotice(Utf8(firmware::kMiniMcuFailedText));
            return;
        case firmware::FlashImageFault::Arm:
            ShowNotice(Utf8(firmware::kArmFailedText));
            return;
        case firmware::FlashImageFault::None:
            break;
    }

    switch (firmware::CheckFirmware(info.FirmwareChecksum, image.checksum)) {
        case firmware::FirmwareCheck::Current:
            if (fromMenu) ShowNotice(Utf8(firmware::kAlreadyCurrentText));
            return;
        case firmware::FirmwareCheck::Ask:
            if (!platform::Notices().Question(PickLanguageText(
                    Utf8(firmware::ConfirmationText(0)), Utf8(firmware::ConfirmationText(1)),
                    Utf8(firmware::ConfirmationText(2)))))
                return;
            // The instrument may have left while the question was open.
            if (!stillThere()) {
                ShowNotice(Utf8(firmware::kConnectionFailedText));
                return;
            }
            break;
        case firmware::FirmwareCheck::Proceed:
            break;
    }

    write(link::CMD_ENTER_UPDATE, &firmware::kEnterUpdatePayload, 1);
    // Other products restart into their update mode now; the timer finds them again with a
    // checksum of 0 and comes back here for the transfer.
    if (!firmware::TransferFollowsInThisRun(productId, info.FirmwareChecksum)) return;

    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(firmware::kEnterUpdateGapMs));
    if (!write(link::CMD_ENTER_UPDATE, &firmware::kEnterUpdatePayload, 1)) {
        ShowNotice(Utf8(firmware::kConnectionFailedText));
        return;
    }

    firmware::TfmProgress progress;
    progress.ImageData = image.bytes.data();
    progress.ImageSize = image.size;
    progress.SendCommand = write;
    progress.SerialNumber = [serial = info.SerialNumber] { return serial; };
    progress.exec();
}

}  // namespace rx350
