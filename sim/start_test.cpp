#include "sim/start_test.h"

#include <cstring>

#include "core/le_bytes.h"
#include "sim/sim.h"

namespace rx350::sim {

namespace {

using core::WriteI32LE;

// The gap between the messages of one test; short, so tests stay quick, long enough that the
// display visibly moves.
constexpr int kStepMs = 40;

}  // namespace

std::vector<uint8_t> SampleTestResult() {
    std::vector<uint8_t> r(172, 0);
    core::WriteU16LE(r.data() + 0, 172);
    WriteI32LE(r.data() + 4, 1);      // shield required
    WriteI32LE(r.data() + 8, 100);    // power lines at most 1.00 ohm
    WriteI32LE(r.data() + 12, 0);     // D+/D- from 0.00 ohm
    WriteI32LE(r.data() + 16, 300);   // to 3.00 ohm
    WriteI32LE(r.data() + 20, 4500);  // standby at least 4.5 V
    WriteI32LE(r.data() + 24, 1);
    WriteI32LE(r.data() + 28, 1);
    WriteI32LE(r.data() + 32, 1);
    WriteI32LE(r.data() + 36, 1);
    WriteI32LE(r.data() + 40, 3);
    r[44] = 1;                                // finished test
    r[45] = 1;                                // OK
    r[46] = 0;                                // Apple cable
    r[47] = 1;                                // chip variant A
    for (int i = 48; i <= 58; ++i) r[i] = 0;  // every item OK
    WriteI32LE(r.data() + 76, 23);            // VBUS 0.23 ohm
    WriteI32LE(r.data() + 80, 21);            // GND 0.21 ohm
    WriteI32LE(r.data() + 84, 118);           // D+ 1.18 ohm
    WriteI32LE(r.data() + 88, 121);           // D- 1.21 ohm
    WriteI32LE(r.data() + 92, 2);             // iOS9 chip
    WriteI32LE(r.data() + 96, 1);             // chip program written
    WriteI32LE(r.data() + 100, 4960);         // standby 4.96 V
    WriteI32LE(r.data() + 104, 12);
    WriteI32LE(r.data() + 108, 11);
    r[112] = 0x77;
    const uint8_t data76[10] = {0x76, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    std::memcpy(r.data() + 113, data76, sizeof data76);
    r[124] = 0x79;
    std::memcpy(r.data() + 125, "C07K4LMPF9TT", 12);
    r[148] = 0x7B;
    std::memcpy(r.data() + 149, "DLC7231A0CKGQF", 14);
    return r;
}

std::vector<int32_t> SampleOutputVoltages() {
    return {5120, 5080, 5100};
}

namespace {

const CommandRegistration kStartTest{
    link::CMD_START_TEST, [](Instrument& sim, const Command&) {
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
        sim.After(at + kStepMs,
                  [&sim] { sim.SendMessage(link::MSG_TEST_RESULT, SampleTestResult()); });
    }};

}  // namespace

}  // namespace rx350::sim
