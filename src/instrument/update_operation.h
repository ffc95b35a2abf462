// The firmware update as one operation: named states, a progress signal and one result. The
// window and rx350-tool drive the same steps (firmware_update.h) and differ only in what the
// Driver gives: where the image comes from, how the operator agrees, how the transfer is shown
// and whether the operation waits for an instrument that restarts.
//
//   ReadingIdentity → PreparingImage → Checking ─ Current ──────────────────────────→ Finished
//                                          │ Ask: consent? ─ no ─────────────────────→ Finished
//                                          ↓
//                                    EnteringUpdate ─ restarts into update mode ─→ AwaitingRestart
//                                          ↓                  (no restart wait: Finished)  │
//                                     Transferring ─→ AwaitingRestart → Verifying → Finished
//                                                     (no restart wait: Finished)
// After a restart into update mode the operation goes round once more from ReadingIdentity,
// with the same instrument only (same serial number, product and MiniMCU key words): another one
// ends it as Replaced, and the same one found anywhere but in its update mode as NotConfirmed.
// Every wait sleeps on the calling thread (the instrument session's or the tool's).
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/firmware/device_info.h"
#include "core/firmware/firmware_update.h"
#include "core/firmware/flash_image.h"
#include "core/protocol/instrument_error.h"

namespace rx350::link {
class InstrumentLink;
}

namespace rx350::firmware {

class FirmwareUpdateOperation : public QObject {
    Q_OBJECT
public:
    enum class State {
        Idle,
        ReadingIdentity,
        PreparingImage,
        Checking,
        EnteringUpdate,
        Transferring,
        AwaitingRestart,
        Verifying,
        Finished,
    };

    enum class Ending {
        Current,                 // the instrument runs the image: nothing was sent
        Declined,                // the operator did not agree: nothing was sent
        ImageFault,              // no image could be built (Result::imageFault says which)
        RestartsIntoUpdateMode,  // sent to its update mode; the next check transfers
        Transferred,             // every block and the end went out; not verified
        Updated,                 // transferred, restarted and found running the image
        Failed,                  // the instrument failed (Result::error, Result::failedIn)
        NotUpdated,              // it came back without the image (Result::after)
        NotConfirmed,            // transferred, but its identity could not be read after
                                 // (Result::error says why); or, after a restart into its
                                 // update mode, it came back running a firmware (Result::after)
    };

    struct Result {
        Ending ending = Ending::Failed;
        State failedIn = State::Idle;  // the state in which Failed happened
        link::InstrumentError error{link::Fault::NotOwned};
        FlashImageFault imageFault = FlashImageFault::None;
        TDeviceInfo before{};  // the identity the first check used
        TDeviceInfo after{};   // Updated / NotUpdated: the identity after the restart
        uint16_t productId = 0;
        uint32_t imageSize = 0;
        uint32_t imageChecksum = 0;
        TransferResult transfer;
        bool restarted = false;  // went round once through its update mode
    };

    using CommandSender = firmware::CommandSender;
    struct Driver {
        // Builds the image for an instrument; by default from the running program's payloads.
        std::function<FlashImageFault(const TDeviceInfo& info, uint16_t productId,
                                      FlashImage& image)>
            buildImage;
        // Asked when the instrument runs another image; true to go on. Unset: go on.
        std::function<bool(const TDeviceInfo& info, const FlashImage& image)> consent;
        // Asked once the instrument is found to need the image, before anything is sent;
        // false ends the run as Declined. Unset: go on.
        std::function<bool()> mayTransfer;
        // Lets time pass without blocking the caller's events (the gap between the two
        // commands that enter the update mode).
        std::function<void(int ms)> pause;
        // Runs the transfer through `send`; unset: TransferFlashImage with the progress signal.
        std::function<TransferResult(const FlashImage& image, uint32_t serialNumber,
                                     const CommandSender& send)>
            transfer;
        // Waits until the instrument left and is owned again; false when it did not leave or
        // did not come back in time. After the transfer, an instrument still in hand is then
        // asked in place. Unset: the operation ends where a restart begins.
        std::function<bool()> waitForRestart;
        // The identity and product the operator agreed to update (read by an earlier check):
        // the identity read first must be this one, or the run ends as Replaced, sending
        // nothing. Unset: whatever the first read gives.
        std::optional<TDeviceInfo> expected;
        uint16_t expectedProductId = 0;
        // Told when the steps that must not be cut begin (the commands that enter the update
        // mode, the transfer) and end; false from `begin` stops the run as Declined before
        // anything is sent (the program is closing). Unset: nothing is told.
        std::function<bool()> beginSending;
        std::function<void()> endSending;
        // A pause (through `pause`) between entering the update mode and the first block, so
        // the transfer's notes are on screen before it begins.
        int transferStartDelayMs = 0;
    };

    FirmwareUpdateOperation(link::InstrumentLink& link, Driver driver, QObject* parent = nullptr);

    // Runs the update to its end. `known` is an identity read just before (the first round then
    // reads none).
    Result Run(std::optional<TDeviceInfo> known = std::nullopt);
    State CurrentState() const { return state_; }
    // What is known so far: read in stateChanged to show a step as it is reached.
    const Result& Known() const { return result_; }

signals:
    void stateChanged(rx350::firmware::FirmwareUpdateOperation::State state);
    // Before each block: the image offset of the block and the image size.
    void progress(uint32_t offset, uint32_t imageSize);

private:
    void Enter(State state);
    Result Fail(link::InstrumentError error);

    link::InstrumentLink& link_;
    Driver driver_;
    State state_ = State::Idle;
    Result result_;
};

}  // namespace rx350::firmware
