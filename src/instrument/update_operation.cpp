#include "instrument/update_operation.h"

#include <chrono>
#include <thread>

#include "core/protocol/protocol.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"

namespace rx350::firmware {

FirmwareUpdateOperation::FirmwareUpdateOperation(link::InstrumentLink& link, Driver driver,
                                                 QObject* parent)
    : QObject(parent), link_(link), driver_(std::move(driver)) {
    if (!driver_.buildImage)
        driver_.buildImage = [](const TDeviceInfo& info, uint16_t productId, FlashImage& image) {
            return BuildFlashImageFromPayloads(ProgramPayloads(), productId, KeyOf(info), image);
        };
    if (!driver_.pause)
        driver_.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void FirmwareUpdateOperation::Enter(State state) {
    state_ = state;
    emit stateChanged(state);
}

FirmwareUpdateOperation::Result FirmwareUpdateOperation::Fail(link::InstrumentError error) {
    result_.ending = Ending::Failed;
    result_.failedIn = state_;
    result_.error = error;
    Enter(State::Finished);
    return result_;
}

FirmwareUpdateOperation::Result FirmwareUpdateOperation::Run(std::optional<TDeviceInfo> known) {
    result_ = Result{};
    Result& result = result_;
    for (;;) {
        Enter(State::ReadingIdentity);
        TDeviceInfo info{};
        if (known) {
            info = *std::exchange(known, std::nullopt);
        } else {
            const link::Outcome<TDeviceInfo> read = link::ReadIdentity(link_);
            if (!read) return Fail(read.error());
            info = *read;
        }
        const uint16_t productId = link_.ActiveProductId();
        if (!result.restarted) {
            // The operator agreed to update one instrument; another in its place gets nothing.
            if (driver_.expected && (info.SerialNumber != driver_.expected->SerialNumber ||
                                     KeyOf(info) != KeyOf(*driver_.expected) ||
                                     info.FirmwareChecksum != driver_.expected->FirmwareChecksum ||
                                     productId != driver_.expectedProductId))
                return Fail({link::Fault::Replaced});
            result.before = info;
        } else {
            // Another instrument on the bus may have been taken after the restart, even one
            // with the same serial number: the one sent to its update mode must match in every
            // word that tells instruments apart.
            if (info.SerialNumber != result.before.SerialNumber ||
                KeyOf(info) != KeyOf(result.before) || productId != result.productId)
                return Fail({link::Fault::Replaced});
            // It restarted, but not into its update mode: nothing is sent to it.
            if (info.FirmwareChecksum != 0) {
                result.after = info;
                result.ending = Ending::NotConfirmed;
                Enter(State::Finished);
                return result;
            }
        }
        // Every command of this round goes to the instrument whose identity was read.
        const link::PinnedInstrument instrument(link_);
        result.productId = productId;

        Enter(State::PreparingImage);
        FlashImage image;
        result.imageFault = driver_.buildImage(info, result.productId, image);
        if (result.imageFault != FlashImageFault::None) {
            result.ending = Ending::ImageFault;
            Enter(State::Finished);
            return result;
        }
        result.imageSize = image.size;
        result.imageChecksum = image.checksum;

        Enter(State::Checking);
        const FirmwareCheck check = CheckFirmware(info.FirmwareChecksum, image.checksum);
        if (check != FirmwareCheck::Current && driver_.mayTransfer && !driver_.mayTransfer()) {
            result.ending = Ending::Declined;
            Enter(State::Finished);
            return result;
        }
        switch (check) {
            case FirmwareCheck::Current:
                result.ending = Ending::Current;
                Enter(State::Finished);
                return result;
            case FirmwareCheck::Ask:
                if (driver_.consent && !driver_.consent(info, image)) {
                    result.ending = Ending::Declined;
                    Enter(State::Finished);
                    return result;
                }
                // The instrument may have left while the operator thought about it.
                if (const link::Outcome<> still = instrument.Check(); !still)
                    return Fail(still.error());
                break;
            case FirmwareCheck::Proceed:
                break;
        }

        if (driver_.beginSending && !driver_.beginSending()) {
            result.ending = Ending::Declined;
            Enter(State::Finished);
            return result;
        }
        struct SendingEnds {
            const std::function<void()>& end;
            ~SendingEnds() {
                if (end) end();
            }
        } sendingEnds{driver_.endSending};
        Enter(State::EnteringUpdate);
        const CommandSender send = [&instrument](uint8_t command, const uint8_t* payload,
                                                 int32_t length) {
            const link::Outcome<> sent = instrument.Send(command, payload, length);
            // The instrument restarts to check the image as soon as it has the end command, so
            // leaving right then is its answer; what it reports after the restart is checked.
            return sent.ok() || (command == link::CMD_FIRMWARE_DONE &&
                                 sent.error().fault == link::Fault::Departed);
        };
        // Its result does not matter: an instrument that restarts may not take it whole.
        instrument.Send(link::CMD_ENTER_UPDATE, &kEnterUpdatePayload, 1);
        const auto firstEnterSent = std::chrono::steady_clock::now();
        if (!TransferFollowsInThisRun(result.productId, info.FirmwareChecksum)) {
            // It restarts into its update mode and comes back reporting checksum 0; the next
            // round transfers without a question.
            if (!driver_.waitForRestart || result.restarted) {
                if (result.restarted) return Fail({link::Fault::Departed});
                result.ending = Ending::RestartsIntoUpdateMode;
                Enter(State::Finished);
                return result;
            }
            Enter(State::AwaitingRestart);
            if (!driver_.waitForRestart()) return Fail({link::Fault::Departed});
            result.restarted = true;
            continue;
        }

        WaitOutGap(firstEnterSent, kEnterUpdateGapMs, driver_.pause);
        if (const link::Outcome<> entered =
                instrument.Send(link::CMD_ENTER_UPDATE, &kEnterUpdatePayload, 1);
            !entered)
            return Fail(entered.error());

        Enter(State::Transferring);
        if (driver_.transferStartDelayMs > 0) driver_.pause(driver_.transferStartDelayMs);
        if (driver_.transfer) {
            result.transfer = driver_.transfer(image, info.SerialNumber, send);
        } else {
            result.transfer = TransferFlashImage(
                std::span<const uint8_t, kFlashImageSize>(image.bytes.data(), kFlashImageSize),
                image.size, info.SerialNumber, send,
                [this, size = image.size](uint32_t offset) { emit progress(offset, size); });
        }
        if (!result.transfer.complete) {
            const link::Outcome<> still = instrument.Check();
            return Fail(still ? link::InstrumentError{link::Fault::WriteFailed} : still.error());
        }
        if (!driver_.waitForRestart) {
            result.ending = Ending::Transferred;
            Enter(State::Finished);
            return result;
        }

        // The instrument checks the image and restarts with it; what it then reports is the end.
        // One that checks it and stays on the bus is asked where it is.
        Enter(State::AwaitingRestart);
        const bool restarted = driver_.waitForRestart();
        if (!restarted && !instrument.Check()) return Fail({link::Fault::Departed});
        Enter(State::Verifying);
        const link::Outcome<TDeviceInfo> after = link::ReadIdentity(link_);
        if (!after) {
            result.ending = Ending::NotConfirmed;
            result.error = after.error();
            Enter(State::Finished);
            return result;
        }
        if (after->SerialNumber != result.before.SerialNumber) return Fail({link::Fault::Replaced});
        result.after = *after;
        // A checksum of 0 is the update mode: the image was rejected, whatever it summed to.
        result.ending = after->FirmwareChecksum != 0 && after->FirmwareChecksum == image.checksum
                            ? Ending::Updated
                            : Ending::NotUpdated;
        Enter(State::Finished);
        return result;
    }
}

}  // namespace rx350::firmware
