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
#include "firmware/update_operation.h"
#include "history/station_history.h"
#include "link/instrument_link.h"
#include "link/instrument_operations.h"
#include "link/protocol.h"
#include "platform/hid_controller.h"
#include "platform/notices.h"
#include "shell/app_state.h"
#include "shell/main_window.h"
#include "shell/splash_window.h"
#include "shell/status_view.h"

namespace rx350 {

bool TfmMain::ReadDeviceInfo() {
    if (!HasReaderThread()) return false;
    // The tick count makes every answer look different on the wire.
    const link::Outcome<firmware::TDeviceInfo> read =
        link::ReadIdentity(*link_, shell::TickCount());
    // A failed read leaves the record as it was, and the next user asks again. The operator
    // sees an instrument that lets the wait pass; the next answer shows it connected again.
    if (!read) {
        if (read.fault() == link::Fault::NoAnswer && link_->ActiveDevice())
            statusView_->ShowNotAnswering();
        return false;
    }
    statusView_->ShowConnection(link::ConnectionState::Owned);
    DeviceInfo = *read;
    if (read->SerialNumber == 0) unreadIdentityRead_ = true;
    return true;
}

void TfmMain::menuUsbDogInfoClick() {
    if (Link() && Link()->ActiveDevice() && DeviceInfo.SerialNumber == 0) ReadDeviceInfo();
    ShowColumnNotice(QString::fromStdString(firmware::FormatDeviceInfo(DeviceInfo, LanguageIndex)));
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
    if (g_updateRunning || unreadIdentityRead_) return;
    if (DeviceInfo.SerialNumber == 0 && ReadDeviceInfo()) {
        // Once per connection, the limits in force; an instrument in its update mode (checksum
        // 0) has none to give.
        if (DeviceInfo.FirmwareChecksum != 0) history_->ReadLimits();
        menuUpdataFirmwareClick(false);
    }
}

void TfmMain::menuUpdataFirmwareClick(bool fromMenu) {
    if (g_updateRunning || !link_ || !link_->ActiveDevice()) return;
    const UpdateRun running;
    // The timer has just read the identity; the menu reads one not read yet.
    if (fromMenu && DeviceInfo.SerialNumber == 0 && !ReadDeviceInfo()) return;
    if (!carriedFirmware_)
        carriedFirmware_ = std::make_unique<firmware::DecodedPayloads>(firmware::ProgramPayloads());
    const uint32_t serial = DeviceInfo.SerialNumber;
    const bool sentByTimerBefore = !fromMenu && autoUpdated_.count(serial) != 0;

    using Operation = firmware::FirmwareUpdateOperation;
    Operation::Driver driver;
    driver.buildImage = [this](const firmware::TDeviceInfo& info, uint16_t productId,
                               firmware::FlashImage& image) {
        return carriedFirmware_->Build(productId, firmware::KeyOf(info), image);
    };
    driver.consent = [](const firmware::TDeviceInfo&, const firmware::FlashImage&) {
        return platform::Notices().Question(PickLanguageText(Utf8(firmware::ConfirmationText(0)),
                                                             Utf8(firmware::ConfirmationText(1)),
                                                             Utf8(firmware::ConfirmationText(2))));
    };
    driver.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    driver.transfer = [](const firmware::FlashImage& image, uint32_t serialNumber,
                         const firmware::CommandSender& send) {
        firmware::TfmProgress progress(send, serialNumber);
        progress.ImageData = image.bytes.data();
        progress.ImageSize = image.size;
        progress.exec();
        return progress.Result();
    };
    // One automatic transfer per instrument and run: an instrument that comes back without the
    // image (a rejected one leaves it in its update mode) is told about once, not sent it again.
    bool stoppedBeforeSending = false;
    driver.mayTransfer = [&] {
        stoppedBeforeSending = sentByTimerBefore;
        return !sentByTimerBefore;
    };
    // Other products restart into their update mode; the timer finds them again with a
    // checksum of 0 and comes back here for the transfer.
    Operation update(*link_, std::move(driver));
    const Operation::Result result = update.Run(DeviceInfo);
    if (stoppedBeforeSending) {
        if (autoUpdateTold_.insert(serial).second)
            ShowNotice(
                PickLanguageText(QStringLiteral("仪器没有接受固件更新,请从菜单再次更新固件!"),
                                 QStringLiteral("儀器沒有接受固件更新,請從菜單再次更新固件!"),
                                 QStringLiteral("The instrument did not take the firmware "
                                                "update. Update it again from the menu.")));
        return;
    }
    if (!fromMenu &&
        (result.transfer.blocksWritten > 0 || result.failedIn == Operation::State::Transferring ||
         result.ending == Operation::Ending::Transferred))
        autoUpdated_.insert(serial);
    switch (result.ending) {
        case Operation::Ending::ImageFault:
            ShowNotice(Utf8(result.imageFault == firmware::FlashImageFault::MiniMcu
                                ? firmware::kMiniMcuFailedText
                                : firmware::kArmFailedText));
            break;
        case Operation::Ending::Current:
            if (fromMenu) ShowNotice(Utf8(firmware::kAlreadyCurrentText));
            break;
        case Operation::Ending::Failed:
            // The progress window tells a transfer that broke off itself.
            if (result.failedIn != Operation::State::Transferring)
                ShowNotice(Utf8(firmware::kConnectionFailedText));
            break;
        case Operation::Ending::Declined:
        case Operation::Ending::RestartsIntoUpdateMode:
        case Operation::Ending::Transferred:
        case Operation::Ending::Updated:
        case Operation::Ending::NotUpdated:
        case Operation::Ending::NotConfirmed:
            break;
    }
}

}  // namespace rx350
