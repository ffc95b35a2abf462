// Test results on demand: every result code on every line, Apple and ordinary cables,
// exemptions, the chip's 76/78/7A answers, a record of the wrong size and a test that never ends.
//
//   rx350-sim --scenario result --param dp=5 --param msn-text=none
//   rx350-sim --scenario fail-open
//
// With --stdin the action "record KEY=VALUE..." sends one finished test at once. The keys (all
// optional; the sample record of a passing Apple cable is the start):
//   vbus gnd dp dm shield protocol program msn asn mos standby   result code of the item
//   cable=apple|ordinary   an ordinary cable has no chip: its chip items are exempt, no answers
//   pass=N                 overall verdict (default: 1 when every code is 0 or 1, else 0)
//   vbus-res gnd-res dp-res dm-res   hundredths of an ohm;  standby-mv  millivolts
//   ios=N variant=N chip-program=N   chip generation, variant letter, program state
//   data76=HEX|none  msn-text=TEXT|empty|none  asn-text=TEXT|empty|none
//   has-result=N  size=N (size word and payload length, e.g. 171)
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/base/le_bytes.h"
#include "sim/result_layout.h"
#include "sim/sim.h"
#include "sim/start_test.h"

namespace rx350::sim {

namespace {

using Fields = std::map<std::string, std::string>;

using namespace layout;

const std::map<std::string, int> kCodeOffsets = {
    {"dp", kCodeDp},           {"dm", kCodeDm},           {"vbus", kCodeVbus},
    {"gnd", kCodeGnd},         {"shield", kCodeShield},   {"protocol", kCodeProtocol},
    {"program", kCodeProgram}, {"msn", kCodeMsn},         {"asn", kCodeAsn},
    {"mos", kCodeMos},         {"standby", kCodeStandby},
};
const std::map<std::string, int> kWordOffsets = {
    {"vbus-res", kVbusRes},     {"gnd-res", kGndRes},     {"dp-res", kDpRes},
    {"dm-res", kDmRes},         {"ios", kChipGeneration}, {"chip-program", kChipProgram},
    {"standby-mv", kStandbyMv},
};

void SetChipText(std::vector<uint8_t>& r, int tagOffset, uint8_t tag, const std::string& value) {
    std::memset(r.data() + tagOffset + 1, 0, kChipTextSize);
    if (value == "none") {
        r[tagOffset] = 0;
        return;
    }
    r[tagOffset] = tag;
    if (value != "empty")
        std::memcpy(r.data() + tagOffset + 1, value.data(), std::min(value.size(), kChipTextSize));
}

// The record that `fields` describes; unknown keys and bad values are reported and skipped.
std::vector<uint8_t> BuildRecord(const Fields& fields) {
    std::vector<uint8_t> r = SampleTestResult();
    auto number = [](const std::string& key, const std::string& text, long long low, long long high,
                     long long* v) {
        if (ParseNumber(text, v) && *v >= low && *v <= high) return true;
        Instrument::Log("result: bad value for " + key + ": " + text);
        return false;
    };
    // The cable kind first: it sets defaults that the other keys may override.
    if (const auto it = fields.find("cable"); it != fields.end()) {
        if (it->second == "ordinary" || it->second == "1") {
            r[kCable] = 1;
            for (const char* item : {"protocol", "program", "msn", "asn"})
                r[kCodeOffsets.at(item)] = 1;
            r[kVariant] = 0;
            core::WriteI32LE(r.data() + kChipGeneration, 0);
            core::WriteI32LE(r.data() + kChipProgram, 0);
            r[kData76Tag] = 0;
            SetChipText(r, kMsnTag, kMsnTagValue, "none");
            SetChipText(r, kAsnTag, kAsnTagValue, "none");
        } else if (it->second != "apple" && it->second != "0") {
            long long v;
            if (number("cable", it->second, 0, 255, &v)) r[kCable] = static_cast<uint8_t>(v);
        }
    }
    long long v = 0;
    for (const auto& [key, value] : fields) {
        if (key == "cable" || key == "pass" || key == "size") continue;
        if (const auto code = kCodeOffsets.find(key); code != kCodeOffsets.end()) {
            if (number(key, value, -128, 255, &v)) r[code->second] = static_cast<uint8_t>(v);
        } else if (const auto word = kWordOffsets.find(key); word != kWordOffsets.end()) {
            if (number(key, value, INT32_MIN, INT32_MAX, &v))
                core::WriteI32LE(r.data() + word->second, static_cast<int32_t>(v));
        } else if (key == "variant") {
            if (number(key, value, 0, 255, &v)) r[kVariant] = static_cast<uint8_t>(v);
        } else if (key == "has-result") {
            if (number(key, value, 0, 255, &v)) r[kHasResult] = static_cast<uint8_t>(v);
        } else if (key == "data76") {
            std::vector<uint8_t> bytes;
            if (value == "none") {
                r[kData76Tag] = 0;
            } else if (ParseHex(value, &bytes) && bytes.size() == kData76Size) {
                r[kData76Tag] = kData76TagValue;
                std::memcpy(r.data() + kData76, bytes.data(), kData76Size);
            } else {
                Instrument::Log("result: data76 takes ten hex bytes or none");
            }
        } else if (key == "msn-text") {
            SetChipText(r, kMsnTag, kMsnTagValue, value);
        } else if (key == "asn-text") {
            SetChipText(r, kAsnTag, kAsnTagValue, value);
        } else {
            Instrument::Log("result: unknown key " + key);
        }
    }
    bool passed = true;
    for (const auto& [item, offset] : kCodeOffsets)
        passed = passed && (r[offset] == 0 || r[offset] == 1);
    r[kPass] = passed ? 1 : 0;
    if (const auto it = fields.find("pass");
        it != fields.end() && number("pass", it->second, 0, 255, &v))
        r[kPass] = static_cast<uint8_t>(v);
    if (const auto it = fields.find("size");
        it != fields.end() && number("size", it->second, 0, 65535, &v)) {
        core::WriteU16LE(r.data() + kSizeWord, static_cast<uint16_t>(v));
        r.resize(static_cast<size_t>(v), 0);
    }
    return r;
}

// A test as the instrument runs it: started, a few output voltages, then the record (unless the
// test never ends).
void RunTest(Instrument& sim, const Fields& fields, bool ends) {
    PlayTest(sim, ends ? std::optional(BuildRecord(fields)) : std::nullopt);
}

// A scenario answers every test with its preset record, under the run's --param values.
ScenarioSetup ResultScenario(Fields preset, bool ends = true) {
    return [preset, ends](Instrument& sim) {
        Fields fields = preset;
        for (const auto& [key, value] : sim.options().params) fields[key] = value;
        BuildRecord(fields);  // reports bad keys once, at start
        sim.SetHandler(link::CMD_START_TEST,
                       [fields, ends](Instrument& s, const Command&) { RunTest(s, fields, ends); });
    };
}

const ScenarioRegistration kResult{"result",
                                   "each test ends in the record that --param KEY=VALUE describes "
                                   "(keys: sim/results_scenarios.cpp)",
                                   ResultScenario({})};
const ScenarioRegistration kFailOpen{"fail-open", "NG: the VBUS line is open",
                                     ResultScenario({{"vbus", "3"}})};
const ScenarioRegistration kFailShort{"fail-short", "NG: D+ shorted to GND, D- shorted to VBUS",
                                      ResultScenario({{"dp", "5"}, {"dm", "6"}})};
const ScenarioRegistration kFailCrossed{"fail-crossed", "NG: D+ and D- crossed",
                                        ResultScenario({{"dp", "10"}, {"dm", "9"}})};
const ScenarioRegistration kFailResistance{
    "fail-resistance", "NG: D+ resistance out of range (code 11), GND at 1.35 ohm",
    ResultScenario({{"dp", "11"}, {"dp-res", "352"}, {"gnd", "11"}, {"gnd-res", "135"}})};
const ScenarioRegistration kFailChip{
    "fail-chip", "NG: an iOS6 chip where iOS7+ is required, no MSN answer, ASN data error",
    ResultScenario({{"protocol", "15"},
                    {"ios", "1"},
                    {"variant", "2"},
                    {"msn", "13"},
                    {"msn-text", "none"},
                    {"asn", "14"}})};
const ScenarioRegistration kOrdinary{"ordinary", "OK: an ordinary USB cable (chip items exempt)",
                                     ResultScenario({{"cable", "ordinary"}})};
const ScenarioRegistration kExempt{
    "exempt", "OK: shield, MOS and standby exempt, blank MSN",
    ResultScenario({{"shield", "1"}, {"mos", "1"}, {"standby", "1"}, {"msn-text", "empty"}})};
const ScenarioRegistration kWrongSize{"wrong-size",
                                      "each test ends in a 171-byte record (old firmware)",
                                      ResultScenario({{"size", "171"}})};
const ScenarioRegistration kEndless{"endless", "a test starts and never ends",
                                    ResultScenario({}, false)};

Fields FieldsFromWords(const std::vector<std::string>& args) {
    Fields fields;
    // The last argument is the raw rest of the line.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        const size_t eq = args[i].find('=');
        if (eq == std::string::npos) {
            Instrument::Log("record: expected KEY=VALUE, got " + args[i]);
            continue;
        }
        fields[args[i].substr(0, eq)] = args[i].substr(eq + 1);
    }
    return fields;
}

const ActionRegistration kRecord{
    "record", "record KEY=VALUE...  send MSG_TEST_STARTED and a record built from the keys",
    [](Instrument& sim, const std::vector<std::string>& args) {
        sim.SendMessage(link::MSG_TEST_STARTED, nullptr, 0);
        sim.SendMessage(link::MSG_TEST_RESULT, BuildRecord(FieldsFromWords(args)));
    }};

}  // namespace

}  // namespace rx350::sim
