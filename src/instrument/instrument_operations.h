// The operations on the instrument that the window and rx350-tool both run: settings read and
// write, identity read, test start and its record, calibration, console operations, and the
// instrument an operation is pinned to. No widgets. Each returns a value or the one error type
// (instrument_error.h); the caller decides what to show. Whether a wait sleeps or keeps the
// event loop running is the link's choice (InstrumentLink::SetWaitKeepsEventsFlowing).
#pragma once

#include <cstdint>
#include <memory>

#include "core/firmware/device_info.h"
#include "core/protocol/console.h"
#include "core/protocol/instrument_error.h"
#include "core/results/test_result.h"
#include "core/settings/instrument_settings.h"

namespace rx350::platform {
class HidDevice;
}

namespace rx350::link {

class InstrumentLink;

// Answers are taken into a buffer larger than any record, so an answer of the wrong length is
// named as such at once rather than dropped and waited for.
inline constexpr uint32_t kAnswerBufferSize = 256;

// The instrument that was owned when the pin was made. Commands through it go to that
// instrument only: one that left gives Departed, another in its place Replaced.
class PinnedInstrument {
public:
    PinnedInstrument() = default;
    explicit PinnedInstrument(InstrumentLink& link);

    // Whether the pinned instrument is still the owned one.
    Outcome<> Check() const;
    Outcome<> Send(uint8_t command, const uint8_t* payload, int32_t length) const;

private:
    InstrumentLink* link_ = nullptr;
    std::weak_ptr<platform::HidDevice> device_;
};

Outcome<settings::TInstrumentSettings> ReadSettings(InstrumentLink& link);
Outcome<> WriteSettings(const PinnedInstrument& instrument,
                        const settings::TInstrumentSettings& record);

// Asks with `challenge`, then with a random one, and descrambles each 36-byte answer with its
// own challenge. The identity counts only when both agree: answers left over from earlier
// requests give Fault::Stale.
Outcome<firmware::TDeviceInfo> ReadIdentity(InstrumentLink& link, uint32_t challenge);
// The same with a challenge from the millisecond tick, so every answer differs on the wire.
Outcome<firmware::TDeviceInfo> ReadIdentity(InstrumentLink& link);

Outcome<> StartTest(InstrumentLink& link);
Outcome<> Calibrate(InstrumentLink& link);
Outcome<> SendConsoleOperation(InstrumentLink& link, protocol::ConsoleOperationIndex index);

// A MSG_TEST_RESULT payload as a record. A record counts only when its size word says 172 and
// all 172 bytes came: anything else is WrongLength with the length that came.
Outcome<results::TTestResult> TakeResultRecord(const uint8_t* payload, uint32_t length);

}  // namespace rx350::link
