// The protocol test console and the zero calibration as the virtual instrument plays them.
//
// CMD_PROTOCOL_TEST carries one operation for the cable's identification chip, ending in the
// chip's CRC-8; an operation with a wrong CRC gets no answer, like from a real chip. The chip
// answers nothing until it is powered on (70 80 00) and has answered the 74 operation; the 74
// answer is 22 bytes with a text, the others are shorter. Every operation received is logged on
// standard error as "CMD_PROTOCOL_TEST XX XX ...".
//
// CMD_CALIBRATE is answered after a short while with the 76-byte calibration answer, shaped by
//   --param cal-dp=CODE cal-dm=CODE cal-vbus=CODE cal-gnd=CODE   line status codes (3 open,
//                                                                5 shorted to GND, 6 to VBUS)
//   --param cal-verdict=N  cal-vbus-res= cal-gnd-res= cal-dp-res= cal-dm-res=  (hundredths)
//   --param cal-length=N   send only the first N bytes
// or by the scenarios calibration-fail, calibration-open and calibration-short. The action
// "calibration KEY=VALUE..." (same keys without "cal-") sends one answer at once.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/base/hex_text.h"
#include "core/base/le_bytes.h"
#include "sim/sim.h"

namespace rx350::sim {

namespace {

using Fields = std::map<std::string, std::string>;

// The chip's CRC-8: polynomial 0x31 taken least-significant bit first, initial 0xFF.
uint8_t ChipCrc8(const uint8_t* bytes, size_t length) {
    uint8_t crc = 0xFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint8_t>((crc >> 1) ^ 0x8C) : crc >> 1;
    }
    return crc;
}

std::string Hex(const uint8_t* bytes, uint32_t length) {
    return core::HexBytes(bytes, length);
}

// The chip's state: powered, and whether it has been authenticated by a 74 operation.
struct Chip {
    bool powered = false;
    bool authenticated = false;
};
Chip g_chip;

// An answer: the operation's reply code, the data, and the CRC of both.
std::vector<uint8_t> Answer(uint8_t code, std::vector<uint8_t> data) {
    data.insert(data.begin(), code);
    data.push_back(ChipCrc8(data.data(), data.size()));
    return data;
}

void AnswerOperation(Instrument& sim, const Command& c) {
    Instrument::Log("CMD_PROTOCOL_TEST " + Hex(c.payload, c.length));
    if (c.length < 2 || c.payload[c.length - 1] != ChipCrc8(c.payload, c.length - 1)) {
        Instrument::Log("protocol test: bad CRC, the chip does not answer");
        return;
    }
    const uint8_t op = c.payload[0];
    if (op == 0x70 && c.length == 4) {
        g_chip.powered = c.payload[1] == 0x80;
        g_chip.authenticated = false;
        sim.SendMessage(link::MSG_PROTOCOL_BYTES,
                        Answer(0x71, {static_cast<uint8_t>(g_chip.powered ? 1 : 0)}));
        return;
    }
    if (!g_chip.powered) return;
    if (op == 0x74) {
        std::vector<uint8_t> answer(22, 0);
        answer[0] = 0x75;
        static const char kIdentity[] = "MFI 337S3959 V2.1";
        std::memcpy(answer.data() + 1, kIdentity, sizeof kIdentity - 1);
        answer[21] = ChipCrc8(answer.data(), 21);
        g_chip.authenticated = true;
        sim.SendMessage(link::MSG_PROTOCOL_BYTES, answer);
        return;
    }
    if (!g_chip.authenticated) return;  // the console's hint: 74 first
    switch (op) {
        case 0x72:
            sim.SendMessage(link::MSG_PROTOCOL_BYTES, Answer(0x73, {0x07, 0x01}));
            break;
        case 0x76:
            sim.SendMessage(link::MSG_PROTOCOL_BYTES, Answer(0x77, {0x76, 0x01, 0x02, 0x03, 0x04,
                                                                    0x05, 0x06, 0x07, 0x08, 0x09}));
            break;
        case 0x78: {
            const std::string msn = "C07K4LMPF9TT";
            sim.SendMessage(link::MSG_PROTOCOL_BYTES,
                            Answer(0x79, std::vector<uint8_t>(msn.begin(), msn.end())));
            break;
        }
        case 0x7A: {
            const std::string asn = "DLC7231A0CKGQF";
            sim.SendMessage(link::MSG_PROTOCOL_BYTES,
                            Answer(0x7B, std::vector<uint8_t>(asn.begin(), asn.end())));
            break;
        }
        default:
            Instrument::Log("protocol test: unknown chip operation");
            break;
    }
}

const CommandRegistration kProtocolTest{link::CMD_PROTOCOL_TEST, AnswerOperation};

const ScenarioRegistration kConsoleEcho{
    "console-echo", "answers every protocol test operation with its own bytes",
    [](Instrument& sim) {
        sim.SetHandler(link::CMD_PROTOCOL_TEST, [](Instrument& s, const Command& c) {
            Instrument::Log("CMD_PROTOCOL_TEST " + Hex(c.payload, c.length));
            s.SendMessage(link::MSG_PROTOCOL_BYTES, c.payload, c.length);
        });
    }};

// The calibration answer that `fields` describes (keys without the "cal-" prefix).
std::vector<uint8_t> CalibrationAnswer(const Fields& fields) {
    std::vector<uint8_t> a(76, 0);
    a[59] = 1;
    core::WriteI32LE(a.data() + 60, 3);
    core::WriteI32LE(a.data() + 64, 2);
    core::WriteI32LE(a.data() + 68, 5);
    core::WriteI32LE(a.data() + 72, 4);
    static const std::map<std::string, std::pair<int, int>> kPlaces = {
        // offset, width
        {"dp", {48, 1}},      {"dm", {49, 1}},      {"vbus", {50, 1}},
        {"gnd", {51, 1}},     {"verdict", {59, 1}}, {"vbus-res", {60, 4}},
        {"gnd-res", {64, 4}}, {"dp-res", {68, 4}},  {"dm-res", {72, 4}},
    };
    for (const auto& [key, value] : fields) {
        long long v = 0;
        if (key == "length") continue;
        const auto field = kPlaces.find(key);
        if (field == kPlaces.end() || !ParseNumber(value, &v)) {
            Instrument::Log("calibration: bad key or value " + key + "=" + value);
            continue;
        }
        if (field->second.second == 1)
            a[field->second.first] = static_cast<uint8_t>(v);
        else
            core::WriteI32LE(a.data() + field->second.first, static_cast<int32_t>(v));
    }
    long long length = 76;
    if (const auto it = fields.find("length");
        it != fields.end() && ParseNumber(it->second, &length) && length >= 0 && length < 76)
        a.resize(static_cast<size_t>(length));
    return a;
}

Fields CalibrationParams(const Instrument& sim, Fields preset) {
    for (const auto& [key, value] : sim.options().params)
        if (key.rfind("cal-", 0) == 0) preset[key.substr(4)] = value;
    return preset;
}

CommandHandler Calibrate(Fields preset) {
    return [preset](Instrument& sim, const Command&) {
        // Calibration takes the instrument a moment.
        const std::vector<uint8_t> answer = CalibrationAnswer(CalibrationParams(sim, preset));
        sim.After(300, [&sim, answer] { sim.SendMessage(link::MSG_CALIBRATION, answer); });
    };
}

const CommandRegistration kCalibrate{link::CMD_CALIBRATE, Calibrate({})};

ScenarioSetup CalibrationScenario(Fields preset) {
    return [preset](Instrument& sim) { sim.SetHandler(link::CMD_CALIBRATE, Calibrate(preset)); };
}

const ScenarioRegistration kCalibrationFail{"calibration-fail", "calibration fails: D+ open",
                                            CalibrationScenario({{"verdict", "0"}, {"dp", "3"}})};
const ScenarioRegistration kCalibrationOpen{
    "calibration-open", "calibration fails: VBUS and GND open",
    CalibrationScenario({{"verdict", "0"}, {"vbus", "3"}, {"gnd", "3"}})};
const ScenarioRegistration kCalibrationShort{
    "calibration-short", "calibration fails: D+ shorted to GND, D- shorted to VBUS",
    CalibrationScenario({{"verdict", "0"}, {"dp", "5"}, {"dm", "6"}})};

const ActionRegistration kCalibration{
    "calibration",
    "calibration KEY=VALUE...  send a calibration answer (dp dm vbus gnd verdict *-res length)",
    [](Instrument& sim, const std::vector<std::string>& args) {
        Fields fields;
        for (size_t i = 0; i + 1 < args.size(); ++i) {
            const size_t eq = args[i].find('=');
            if (eq != std::string::npos) fields[args[i].substr(0, eq)] = args[i].substr(eq + 1);
        }
        sim.SendMessage(link::MSG_CALIBRATION, CalibrationAnswer(fields));
    }};

}  // namespace

}  // namespace rx350::sim
