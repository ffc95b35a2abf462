#include "sim/start_test.h"

#include <cstring>

#include "core/base/le_bytes.h"
#include "sim/result_layout.h"
#include "sim/sim.h"

namespace rx350::sim {

namespace {

using core::WriteI32LE;

// The gap between the messages of one test; short, so tests stay quick, long enough that the
// display visibly moves.
constexpr int kStepMs = 40;

}  // namespace

std::vector<uint8_t> SampleTestResult() {
    using namespace layout;
    std::vector<uint8_t> r(kRecordSize, 0);
    core::WriteU16LE(r.data() + kSizeWord, kRecordSize);
    WriteI32LE(r.data() + kLimitShield, 1);      // shield required
    WriteI32LE(r.data() + kLimitPowerRes, 100);  // power lines at most 1.00 ohm
    WriteI32LE(r.data() + kLimitDpDmMin, 0);     // D+/D- from 0.00 ohm
    WriteI32LE(r.data() + kLimitDpDmMax, 300);   // to 3.00 ohm
    WriteI32LE(r.data() + kLimitStandby, 4500);  // standby at least 4.5 V
    WriteI32LE(r.data() + kLimitChipVersion, 1);
    WriteI32LE(r.data() + kLimitChipCode, 1);
    WriteI32LE(r.data() + kLimitMsn, 1);
    WriteI32LE(r.data() + kLimitAsn, 1);
    WriteI32LE(r.data() + kLimitTryCount, 3);
    r[kHasResult] = 1;                                       // finished test
    r[kPass] = 1;                                            // OK
    r[kCable] = 0;                                           // Apple cable
    r[kVariant] = 1;                                         // chip variant A
    for (int i = kCodeDp; i <= kCodeStandby; ++i) r[i] = 0;  // every item OK
    WriteI32LE(r.data() + kVbusRes, 23);                     // VBUS 0.23 ohm
    WriteI32LE(r.data() + kGndRes, 21);                      // GND 0.21 ohm
    WriteI32LE(r.data() + kDpRes, 118);                      // D+ 1.18 ohm
    WriteI32LE(r.data() + kDmRes, 121);                      // D- 1.21 ohm
    WriteI32LE(r.data() + kChipGeneration, 2);               // iOS9 chip
    WriteI32LE(r.data() + kChipProgram, 1);                  // chip program written
    WriteI32LE(r.data() + kStandbyMv, 4960);                 // standby 4.96 V
    WriteI32LE(r.data() + kVbusDropMv, 12);
    WriteI32LE(r.data() + kGndDropMv, 11);
    r[kData76Tag] = kData76TagValue;
    const uint8_t data76[kData76Size] = {0x76, 0x01, 0x02, 0x03, 0x04,
                                         0x05, 0x06, 0x07, 0x08, 0x09};
    std::memcpy(r.data() + kData76, data76, sizeof data76);
    r[kMsnTag] = kMsnTagValue;
    std::memcpy(r.data() + kMsnTag + 1, "C07K4LMPF9TT", 12);
    r[kAsnTag] = kAsnTagValue;
    std::memcpy(r.data() + kAsnTag + 1, "DLC7231A0CKGQF", 14);
    return r;
}

std::vector<int32_t> SampleOutputVoltages() {
    return {5120, 5080, 5100};
}

void PlayTest(Instrument& sim, std::optional<std::vector<uint8_t>> record) {
    sim.SendMessage(link::MSG_TEST_STARTED, nullptr, 0);
    int at = 0;
    for (const int32_t mv : SampleOutputVoltages()) {
        at += kStepMs;
        sim.After(at, [&sim, mv] {
            uint8_t payload[4];
            WriteI32LE(payload, mv);
            sim.SendMessage(link::MSG_OUTPUT_VOLTAGE, payload, 4);
        });
    }
    if (!record) return;
    sim.After(at + kStepMs, [&sim, bytes = std::move(*record)] {
        sim.SendMessage(link::MSG_TEST_RESULT, bytes);
    });
}

namespace {

const CommandRegistration kStartTest{link::CMD_START_TEST, [](Instrument& sim, const Command&) {
                                         Instrument::Log("test started");
                                         PlayTest(sim, SampleTestResult());
                                     }};

}  // namespace

}  // namespace rx350::sim
