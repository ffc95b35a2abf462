// The main window's device information and firmware update.
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <span>

#include "core/base/le_bytes.h"
#include "core/firmware/device_info.h"
#include "core/firmware/firmware_update.h"
#include "core/protocol/protocol.h"
#include "instrument/hid_controller.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"
#include "instrument/instrument_session.h"
#include "instrument/update_operation.h"
#include "ui/frame/main_window.h"
#include "ui/frame/splash_window.h"
#include "ui/frame/status_view.h"
#include "ui/pages/progress_window.h"
#include "ui/preferences/app_state.h"
#include "ui/station/station_history.h"
#include "ui/widgets/notices.h"

namespace rx350 {

namespace {

// How long an instrument may stay off the bus while it restarts (into its update mode, or with
// the new firmware).
constexpr int kRestartTimeoutMs = 20000;
// The pause between showing the transfer's notes and its first block.
constexpr int kTransferStartDelayMs = 1000;

}  // namespace

bool TfmMain::ReadDeviceInfo() {
    if (!HasReaderThread()) return false;
    StartIdentityCheck(false, false);
    return true;
}

void TfmMain::StartIdentityCheck(bool decide, bool fromMenu) {
    ++identityChecks_;
    const uint64_t connection = connection_;
    session_->Post([this, decide, fromMenu, connection, firmwareSource = carriedFirmware_](
                       link::InstrumentLink& link, link::OperationControl& control) {
        IdentityCheck check;
        // The tick count makes every answer look different on the wire.
        check.read = link::ReadIdentity(link, shell::TickCount());
        check.instrumentInHand = link.ActiveDevice() != nullptr;
        check.instrument = link::PinnedInstrument(link);
        check.productId = link.ActiveProductId();
        // Serial number 0 is no identity: nothing is decided on it.
        if (decide && check.read && check.read->SerialNumber != 0) {
            // Once per connection, the limits in force; an instrument in its update mode
            // (checksum 0) has none to give.
            if (check.read->FirmwareChecksum != 0)
                if (const auto limits = link::ReadSettings(link)) check.limits = limits->ToBytes();
            firmware::FlashImage image;
            check.imageFault =
                firmwareSource->Build(check.productId, firmware::KeyOf(*check.read), image);
            check.checked = true;
            if (check.imageFault == firmware::FlashImageFault::None)
                check.check = firmware::CheckFirmware(check.read->FirmwareChecksum, image.checksum);
        }
        control.Reply([this, check, decide, fromMenu, connection] {
            --identityChecks_;
            // The instrument this was read from has left meanwhile.
            if (connection != connection_) return;
            TakeIdentityCheck(check, decide, fromMenu);
        });
    });
}

void TfmMain::TakeIdentityCheck(const IdentityCheck& check, bool decide, bool fromMenu) {
    // A failed read leaves the record as it was, and the next user asks again. The operator
    // sees an instrument that lets the wait pass; the next answer shows it connected again.
    if (!check.read) {
        if (check.read.error().fault == link::Fault::NoAnswer && check.instrumentInHand)
            statusView_->ShowNotAnswering();
        return;
    }
    statusView_->ShowConnection(link::ConnectionState::Owned);
    DeviceInfo = *check.read;
    if (DeviceInfo.SerialNumber == 0) {
        unreadIdentityRead_ = true;
        return;
    }
    if (!decide) return;
    if (check.limits) history_->SetLimits(check.limits);
    DecideFirmware(check, fromMenu);
}

void TfmMain::menuUsbDogInfoClick() {
    const int language = LanguageIndex;
    const auto show = [this, language] {
        ShowColumnNotice(QString::fromStdString(firmware::FormatDeviceInfo(DeviceInfo, language)));
    };
    if (!HasReaderThread() || DeviceInfo.SerialNumber != 0) return show();
    // Shown once the identity is in; until then the box would show zeros. A read already on its
    // way serves every box asked for meanwhile.
    if (identityChecks_ == 0) StartIdentityCheck(false, false);
    session_->Post(
        [show](link::InstrumentLink&, link::OperationControl& control) { control.Reply(show); });
}

void TfmMain::Timer1Timer() {
    // One check at a time; an update in progress is followed to its end first.
    if (identityChecks_ > 0 || updateRunning_ || unreadIdentityRead_ || !HasReaderThread()) return;
    if (DeviceInfo.SerialNumber == 0) StartIdentityCheck(true, false);
}

void TfmMain::menuUpdataFirmwareClick(bool fromMenu) {
    if (updateRunning_ || identityChecks_ > 0 || !HasReaderThread()) return;
    // The decision always rests on an identity read now, in one operation with the check.
    StartIdentityCheck(true, fromMenu);
}

void TfmMain::DecideFirmware(const IdentityCheck& check, bool fromMenu) {
    if (updateRunning_) return;
    const uint32_t serial = check.read->SerialNumber;
    if (check.imageFault != firmware::FlashImageFault::None) {
        ShowNotice(QCoreApplication::translate(
            "Firmware", check.imageFault == firmware::FlashImageFault::MiniMcu
                            ? firmware::kMiniMcuFailedText
                            : firmware::kArmFailedText));
        return;
    }
    if (check.check == firmware::FirmwareCheck::Current) {
        if (fromMenu)
            ShowNotice(QCoreApplication::translate("Firmware", firmware::kAlreadyCurrentText));
        return;
    }
    // One automatic transfer per instrument and run: an instrument that comes back without the
    // image (a rejected one leaves it in its update mode) is told about once, not sent it again.
    if (!fromMenu && autoUpdated_.count(serial) != 0) {
        if (autoUpdateTold_.insert(serial).second)
            ShowNotice(QCoreApplication::translate("rx350::TfmMain",
                                                   "仪器没有接受固件更新,请从菜单再次更新固件!"));
        return;
    }
    // The timer never opens the question by itself: a scanner typing a serial into the
    // production page would answer it. The bar offers the update; a click asks.
    if (!fromMenu && check.check != firmware::FirmwareCheck::Proceed) return OfferUpdate(check);
    updateRunning_ = true;  // no second decision while the question is open
    const bool agreed = check.check == firmware::FirmwareCheck::Proceed ||
                        platform::Notices().Question(
                            QCoreApplication::translate("Firmware", firmware::ConfirmationText(0)));
    updateRunning_ = false;
    if (!agreed) return;
    StartUpdate(check, fromMenu);
}

void TfmMain::OfferUpdate(const IdentityCheck& check) {
    offeredUpdate_ = check;
    offeredConnection_ = connection_;
    lbFirmwareBar->setText(QCoreApplication::translate("rx350::TfmMain", "仪器固件需要更新"));
    btnFirmwareBar->setText(menuUpdataFirmware->text());
    firmwareBar->show();
}

void TfmMain::FirmwareBarClick() {
    firmwareBar->hide();
    std::optional<IdentityCheck> offered;
    offered.swap(offeredUpdate_);
    // The instrument the offer was read from has left meanwhile: nothing to ask about.
    if (!offered || offeredConnection_ != connection_ || updateRunning_) return;
    updateRunning_ = true;  // no second decision while the question is open
    const bool agreed = platform::Notices().Question(
        QCoreApplication::translate("Firmware", firmware::ConfirmationText(0)));
    updateRunning_ = false;
    if (!agreed || offeredConnection_ != connection_) return;
    // As the timer's own: one automatic transfer per instrument and run.
    StartUpdate(*offered, false);
}

void TfmMain::StartUpdate(const IdentityCheck& check, bool fromMenu) {
    updateRunning_ = true;
    offeredUpdate_.reset();
    firmwareBar->hide();
    if (!fromMenu) autoUpdated_.insert(check.read->SerialNumber);
    using Operation = firmware::FirmwareUpdateOperation;
    session_->Post([this, check, fromMenu, firmwareSource = carriedFirmware_](
                       link::InstrumentLink& link, link::OperationControl& control) {
        Operation::Driver driver;
        driver.buildImage = [firmwareSource](const firmware::TDeviceInfo& info, uint16_t productId,
                                             firmware::FlashImage& image) {
            return firmwareSource->Build(productId, firmware::KeyOf(info), image);
        };
        // The operator agreed to update the instrument that was read, and only that one.
        driver.expected = *check.read;
        driver.expectedProductId = check.productId;
        driver.beginSending = [&control] { return control.BeginUninterruptible(); };
        driver.endSending = [&control] { control.EndUninterruptible(); };
        driver.waitForRestart = [&control] { return control.WaitForRestart(kRestartTimeoutMs); };
        // The notes stay a moment on screen before the first block goes.
        driver.transferStartDelayMs = kTransferStartDelayMs;
        driver.transfer = [&control, this](const firmware::FlashImage& image, uint32_t serial,
                                           const firmware::CommandSender& send) {
            return firmware::TransferFlashImage(
                std::span<const uint8_t, firmware::kFlashImageSize>(image.bytes.data(),
                                                                    firmware::kFlashImageSize),
                image.size, serial, send, [&control, this, size = image.size](uint32_t offset) {
                    control.Reply([this, offset, size] {
                        if (progress_) progress_->ShowProgress(offset, size);
                    });
                });
        };
        Operation update(link, std::move(driver));
        // The instrument that agreed must still be the one in hand.
        if (const link::Outcome<> same = check.instrument.Check(); !same) {
            Operation::Result result;
            result.error = same.error();
            result.failedIn = Operation::State::ReadingIdentity;
            control.Reply([this, result, fromMenu] { TakeUpdateResult(result, fromMenu); });
            return;
        }
        QObject::connect(&update, &Operation::stateChanged, &update,
                         [&control, this](Operation::State state) {
                             if (state != Operation::State::Transferring) return;
                             control.Reply([this] {
                                 progress_ = new firmware::TfmProgress(this);
                                 progress_->show();
                             });
                         });
        const Operation::Result result = update.Run();
        control.Reply([this, result, fromMenu] { TakeUpdateResult(result, fromMenu); });
    });
}

void TfmMain::TakeUpdateResult(const firmware::FirmwareUpdateOperation::Result& result,
                               bool fromMenu) {
    using Operation = firmware::FirmwareUpdateOperation;
    updateRunning_ = false;
    const bool transferBroke = result.ending == Operation::Ending::Failed &&
                               result.failedIn == Operation::State::Transferring;
    if (progress_) {
        progress_->Finish(!transferBroke);
        progress_ = nullptr;
    }
    if (fromMenu && result.ending == Operation::Ending::Declined) return;
    switch (result.ending) {
        case Operation::Ending::ImageFault:
            ShowNotice(QCoreApplication::translate(
                "Firmware", result.imageFault == firmware::FlashImageFault::MiniMcu
                                ? firmware::kMiniMcuFailedText
                                : firmware::kArmFailedText));
            break;
        case Operation::Ending::Current:
            if (fromMenu)
                ShowNotice(QCoreApplication::translate("Firmware", firmware::kAlreadyCurrentText));
            break;
        case Operation::Ending::Failed:
            // The progress window tells a transfer that broke off itself.
            if (!transferBroke)
                ShowNotice(
                    QCoreApplication::translate("Firmware", firmware::kConnectionFailedText));
            break;
        case Operation::Ending::Updated:
            // Found running the new image after its restart: the operator hears it went well.
            ShowNotice(QCoreApplication::translate("rx350::TfmMain", "仪器固件更新成功!"));
            break;
        case Operation::Ending::Declined:
        case Operation::Ending::RestartsIntoUpdateMode:
        case Operation::Ending::Transferred:
        case Operation::Ending::NotUpdated:
        case Operation::Ending::NotConfirmed:
            break;
    }
    // The identity is read anew: the instrument may run another firmware now.
    DeviceInfo = firmware::TDeviceInfo{};
    unreadIdentityRead_ = false;
    if (closeWhenDone_) close();
}

}  // namespace rx350
