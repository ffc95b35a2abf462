// Settings and identity as the virtual instrument plays them: CMD_READ_SETTINGS is answered
// with the stored record, CMD_WRITE_SETTINGS replaces it, CMD_DEVICE_INFO is answered with the
// identity scrambled by the host's challenge. Scenarios make the answers go wrong.
#include "sim/settings_handlers.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/hex_text.h"
#include "core/base/le_bytes.h"
#include "sim/defaults.h"
#include "sim/sim.h"
#include "sim/start_test.h"

namespace rx350::sim {

// Function-local static: the record is built from DefaultSettings on the first call and then lives
// for the whole run. Every read handler serializes this one copy, and CMD_WRITE_SETTINGS
// overwrites it in place.
settings::TInstrumentSettings& StoredSettings() {
    static settings::TInstrumentSettings record = DefaultSettings();
    return record;
}

// Same pattern for the identity. The info-unread scenario and the identity action change this copy
// in place, and IdentityAnswer scrambles it afresh on each request, so a change shows in the next
// answer.
firmware::TDeviceInfo& Identity() {
    static firmware::TDeviceInfo info = DefaultIdentity();
    return info;
}

namespace {

// Lowercase hex of the raw payload, used in the log lines that tests read.
std::string Hex(const uint8_t* bytes, size_t length) {
    return core::HexBytes(bytes, length, core::HexCase::Lower);
}

// Serializes the record at call time. The delayed sends in settings-late and settings-interleaved
// call it inside their timers, so they carry whatever record is stored when the timer fires, not
// when the request came.
std::vector<uint8_t> SettingsAnswer() {
    const auto bytes = StoredSettings().ToBytes();
    return {bytes.begin(), bytes.end()};
}

// The challenge is the first four payload bytes read little-endian, so payload 78 56 34 12 gives
// 0x12345678; a payload shorter than four bytes scrambles with 0. The info-late, info-size and
// info-interleaved handlers call this for any length.
std::vector<uint8_t> IdentityAnswer(const Command& c) {
    const uint32_t challenge = c.length >= 4 ? core::ReadU32LE(c.payload) : 0;
    const auto bytes = firmware::ScrambleDeviceInfo(Identity(), challenge);
    return {bytes.begin(), bytes.end()};
}

// The log lines tests count: one per command taken.
void LogRead(const Command& c) {
    Instrument::Log("settings read (" + std::to_string(c.length) + " bytes)");
}
void LogInfo(const Command& c) {
    Instrument::Log("device info asked, challenge " + Hex(c.payload, c.length));
}

// The default read logs first, then queues MSG_SETTINGS with the current record's bytes.
const CommandRegistration kReadSettings{link::CMD_READ_SETTINGS,
                                        [](Instrument& sim, const Command& c) {
                                            LogRead(c);
                                            sim.SendMessage(link::MSG_SETTINGS, SettingsAnswer());
                                        }};

const CommandRegistration kWriteSettings{
    link::CMD_WRITE_SETTINGS, [](Instrument&, const Command& c) {
        // FromBytes decides whether the payload is a record. On refusal the stored record stays as
        // it was, and no message goes back either way.
        const auto record = settings::TInstrumentSettings::FromBytes(c.payload, c.length);
        if (!record) {
            Instrument::Log("settings write of " + std::to_string(c.length) + " bytes refused");
            return;
        }
        StoredSettings() = *record;
        Instrument::Log("settings written: " + Hex(c.payload, c.length));
    }};

const CommandRegistration kDeviceInfo{link::CMD_DEVICE_INFO, [](Instrument& sim, const Command& c) {
                                          LogInfo(c);
                                          // The ask is logged before the length check, so every
                                          // request counts as taken. Any length other than exactly
                                          // 4, shorter or longer, gets no answer.
                                          if (c.length != 4) return;  // no challenge, no answer
                                          sim.SendMessage(link::MSG_DEVICE_INFO, IdentityAnswer(c));
                                      }};

// Messages a busy instrument may send while the PC waits for its answer.
void SendUnrelatedMessages(Instrument& sim) {
    uint8_t volts[4];
    // 5080 mV as a four-byte little-endian integer, followed by the sample test record.
    core::WriteI32LE(volts, 5080);
    sim.SendMessage(link::MSG_OUTPUT_VOLTAGE, volts, 4);
    sim.SendMessage(link::MSG_TEST_RESULT, SampleTestResult());
}

const ScenarioRegistration kSettingsMute{
    "settings-mute", "CMD_READ_SETTINGS gets no answer (writes are still taken)",
    [](Instrument& sim) {
        // Only the read handler is replaced; the default write handler stays, so writes still
        // replace StoredSettings.
        sim.SetHandler(link::CMD_READ_SETTINGS, [](Instrument&, const Command& c) { LogRead(c); });
    }};

const ScenarioRegistration kSettingsLate{
    "settings-late", "the settings answer comes --param delay=MS (6000) after the request",
    [](Instrument& sim) {
        sim.SetHandler(link::CMD_READ_SETTINGS, [](Instrument& s, const Command& c) {
            LogRead(c);
            // The delay comes from --param delay and defaults to 6000 ms.
            s.After(static_cast<int>(s.ParamInt("delay", 6000)),
                    [&s] { s.SendMessage(link::MSG_SETTINGS, SettingsAnswer()); });
        });
    }};

const ScenarioRegistration kSettingsUnkept{
    "settings-unkept", "CMD_WRITE_SETTINGS is taken but not kept: reads answer the old record",
    [](Instrument& sim) {
        // StoredSettings is left untouched, so later reads answer the record from before the
        // write.
        sim.SetHandler(link::CMD_WRITE_SETTINGS, [](Instrument&, const Command& c) {
            Instrument::Log("settings write of " + std::to_string(c.length) +
                            " bytes dropped: " + Hex(c.payload, c.length));
        });
    }};

const ScenarioRegistration kSettingsSize{
    "settings-size", "the settings answer has --param size=N (87) bytes instead of 88",
    [](Instrument& sim) {
        sim.SetHandler(link::CMD_READ_SETTINGS, [](Instrument& s, const Command& c) {
            LogRead(c);
            std::vector<uint8_t> answer = SettingsAnswer();
            // resize truncates or pads with 0x5A bytes: the default 87 drops the record's last
            // byte, and a larger size appends padding. A negative size is clamped to 0, giving an
            // empty answer.
            answer.resize(static_cast<size_t>(std::max(0LL, s.ParamInt("size", 87))), 0x5A);
            s.SendMessage(link::MSG_SETTINGS, answer);
        });
    }};

const ScenarioRegistration kSettingsInterleaved{
    "settings-interleaved", "an output voltage and a test result arrive before the settings answer",
    [](Instrument& sim) {
        sim.SetHandler(link::CMD_READ_SETTINGS, [](Instrument& s, const Command& c) {
            LogRead(c);
            SendUnrelatedMessages(s);
            // The voltage and test result are queued at once and the settings answer 100 ms later,
            // so the host sees the unrelated messages first.
            s.After(100, [&s] { s.SendMessage(link::MSG_SETTINGS, SettingsAnswer()); });
        });
    }};

const ScenarioRegistration kInfoMute{
    "info-mute", "CMD_DEVICE_INFO gets no answer", [](Instrument& sim) {
        sim.SetHandler(link::CMD_DEVICE_INFO, [](Instrument&, const Command& c) { LogInfo(c); });
    }};

const ScenarioRegistration kInfoLate{
    "info-late", "the identity answer comes --param delay=MS (6000) after the request",
    [](Instrument& sim) {
        sim.SetHandler(link::CMD_DEVICE_INFO, [](Instrument& s, const Command& c) {
            LogInfo(c);
            // The answer and the hex challenge are built now and copied into the timer. Unlike
            // settings-late, the late identity reflects the identity at request time. The log line
            // is written when the answer goes out.
            auto answer = IdentityAnswer(c);
            const std::string challenge = Hex(c.payload, c.length);
            s.After(static_cast<int>(s.ParamInt("delay", 6000)), [&s, answer, challenge] {
                // Tests read the order of this line and the asks around it.
                Instrument::Log("late answer to challenge " + challenge);
                s.SendMessage(link::MSG_DEVICE_INFO, answer);
            });
        });
    }};

const ScenarioRegistration kInfoSize{
    "info-size",
    "the identity answer has --param size=N (40) bytes instead of 36; extra bytes 0xEE",
    [](Instrument& sim) {
        sim.SetHandler(link::CMD_DEVICE_INFO, [](Instrument& s, const Command& c) {
            LogInfo(c);
            std::vector<uint8_t> answer = IdentityAnswer(c);
            // Same as settings-size, but padding uses 0xEE and the default size is 40.
            answer.resize(static_cast<size_t>(std::max(0LL, s.ParamInt("size", 40))), 0xEE);
            s.SendMessage(link::MSG_DEVICE_INFO, answer);
        });
    }};

const ScenarioRegistration kInfoInterleaved{
    "info-interleaved",
    "a settings record, an output voltage and a test result arrive before the identity",
    [](Instrument& sim) {
        sim.SetHandler(link::CMD_DEVICE_INFO, [](Instrument& s, const Command& c) {
            LogInfo(c);
            // On the wire: the settings record, the output voltage, the test result, then after
            // 100 ms the identity that was computed at request time.
            s.SendMessage(link::MSG_SETTINGS, SettingsAnswer());
            SendUnrelatedMessages(s);
            auto answer = IdentityAnswer(c);
            s.After(100, [&s, answer] { s.SendMessage(link::MSG_DEVICE_INFO, answer); });
        });
    }};

// The setup runs once, before any request, so every identity answer in this run carries serial 0.
const ScenarioRegistration kInfoUnread{
    "info-unread", "the identity answers serial number 0, so the PC keeps asking",
    [](Instrument&) { Identity().SerialNumber = 0; }};

const ActionRegistration kIdentity{
    "identity",
    "identity SERIAL HARDWARE BIOS FIRMWARE  change the identity the instrument reports",
    [](Instrument&, const std::vector<std::string>& args) {
        long long v[4];
        // Nothing is written unless the argument count check and all four ParseNumber calls pass;
        // either failure logs the same complaint.
        if (args.size() != 5) return Instrument::Log("identity: expected four numbers");
        for (int i = 0; i < 4; ++i)
            if (!ParseNumber(args[static_cast<size_t>(i)], &v[i]))
                return Instrument::Log("identity: expected four numbers");
        // The values are cast to uint32_t, so -1 becomes 0xFFFFFFFF. They take effect from the
        // next identity answer; an info-late answer that was already built keeps the old values.
        Identity().SerialNumber = static_cast<uint32_t>(v[0]);
        Identity().HardwareVersion = static_cast<uint32_t>(v[1]);
        Identity().BiosVersion = static_cast<uint32_t>(v[2]);
        Identity().FirmwareVersion = static_cast<uint32_t>(v[3]);
    }};

}  // namespace

}  // namespace rx350::sim
