// Scenarios and actions of the link itself: the ordinary instrument, a mute one, bursts of
// reports, and messages sent on request.
#include <memory>

#include "core/base/le_bytes.h"
#include "sim/sim.h"
#include "sim/start_test.h"

namespace rx350::sim {

namespace {

// Sends `reports` input reports as MSG_RAW_BYTES messages of one header and one data report
// each; the payload is the message's sequence number (u32), so a receiver can count what it lost.
void Burst(Instrument& sim, long long reports) {
    // Held through a shared pointer so the count survives across calls of the callback and is
    // shared by every copy of it. It goes 0, 1, 2, … and is both the loop position and the
    // payload.
    auto next = std::make_shared<uint32_t>(0);
    // Two reports make one message, so reports=100000 gives 50000 messages, 5 gives 2 (the odd
    // report is dropped), and 0 or a negative count gives none.
    const uint32_t messages = static_cast<uint32_t>(std::max(0LL, reports) / 2);
    // The callback sends one message per call and returns false once all `messages` have gone out;
    // with zero messages its first call already returns false.
    sim.Stream([&sim, next, messages] {
        if (*next >= messages) return false;
        uint8_t payload[4];
        core::WriteU32LE(payload, (*next)++);
        sim.SendMessage(link::MSG_RAW_BYTES, payload, 4);
        return true;
    });
}

// Gives no setup function, so this scenario installs no handlers of its own.
const ScenarioRegistration kPass{
    "pass", "the ordinary instrument: every command gets its answer (default)", nullptr};

const ScenarioRegistration kSilent{"silent", "attached but answers no command",
                                   [](Instrument& sim) {
                                       // Clears only the codes that have a default handler; a code
                                       // that some scenario set without a default is not touched
                                       // here.
                                       for (const auto& [code, handler] : DefaultHandlers())
                                           sim.SetHandler(code, nullptr);
                                   }};

const ScenarioRegistration kBurst{
    "burst",
    "answers CMD_START_TEST with --param reports=N (100000) reports of numbered MSG_RAW_BYTES",
    [](Instrument& sim) {
        // Only the start-test command is replaced; every other command keeps its handler.
        sim.SetHandler(link::CMD_START_TEST, [](Instrument& s, const Command&) {
            // The parameter is read on each start-test command, so --param reports=10 sends 5
            // numbered messages per test, and a missing or unparseable value falls back to 100000
            // reports (50000 messages).
            Burst(s, s.ParamInt("reports", 100000));
        });
    }};

const ScenarioRegistration kChatter{
    "chatter", "a test also brings MSG_TEXT, MSG_RAW_BYTES and MSG_DIAGNOSTICS before the result",
    [](Instrument& sim) {
        sim.SetHandler(link::CMD_START_TEST, [](Instrument& s, const Command& c) {
            // sizeof includes the final zero, so all ten bytes go out, terminator included.
            static const uint8_t text[] = {'V',  '1',  '.',  '0',  ' ',
                                           0xB2, 0xE2, 0xCA, 0xD4, 0};  // "测试" in GBK
            s.SendMessage(link::MSG_TEXT, text, sizeof text);
            s.SendMessage(link::MSG_RAW_BYTES, {0x01, 0x02, 0x03, 0xFE});
            // Seven little-endian int32 words, 28 bytes in all.
            std::vector<uint8_t> words(28);
            for (int i = 0; i < 7; ++i)
                core::WriteI32LE(words.data() + 4 * i, 1000 * (i + 1) - 3500);
            s.SendMessage(link::MSG_DIAGNOSTICS, words);
            // The extra messages go first, then the ordinary start-test answer; at() throws if no
            // default handler is registered for CMD_START_TEST.
            DefaultHandlers().at(link::CMD_START_TEST)(s, c);
        });
    }};

const ScenarioRegistration kDepartOn{
    "depart-on", "unplugs instead of answering --param command=N (any), --param after=MS (0) later",
    [](Instrument& sim) {
        // -1 marks "no command given", which the loop below reads as every code.
        const long long code = sim.ParamInt("command", -1);
        const int after = static_cast<int>(sim.ParamInt("after", 0));
        // The handler never answers; it only schedules the departure `after` milliseconds on, with
        // 0 as the default.
        auto depart = [after](Instrument& s, const Command&) {
            s.After(after, [&s] { s.Depart(); });
        };
        // Covers all 256 codes, including ones without a default handler; a code outside 0..255,
        // such as command=300, matches none and leaves every handler as it was.
        for (int c = 0; c < 256; ++c)
            if (code < 0 || code == c) sim.SetHandler(static_cast<uint8_t>(c), depart);
    }};

// Actions. The last argument is always the raw rest of the line.
bool Numbers(const std::vector<std::string>& args, size_t count, std::vector<long long>* out) {
    if (args.size() != count + 1) return false;
    out->clear();
    for (size_t i = 0; i < count; ++i) {
        long long v;
        if (!ParseNumber(args[i], &v)) return false;
        out->push_back(v);
    }
    return true;
}

const ActionRegistration kText{
    "text", "text WORDS...  send MSG_TEXT with the line's bytes and a zero",
    [](Instrument& sim, const std::vector<std::string>& args) {
        // Takes the raw rest of the line, spaces included, rather than the split words.
        std::vector<uint8_t> bytes(args.back().begin(), args.back().end());
        // The zero is appended after the text, so "text hi" sends three bytes.
        bytes.push_back(0);
        sim.SendMessage(link::MSG_TEXT, bytes);
    }};

const ActionRegistration kRaw{"raw", "raw HEX  send MSG_RAW_BYTES with the bytes",
                              [](Instrument& sim, const std::vector<std::string>& args) {
                                  std::vector<uint8_t> bytes;
                                  // Returning the Log call ends the action without sending;
                                  // separators and case are handled by ParseHex, and an odd digit
                                  // count fails.
                                  if (!ParseHex(args.back(), &bytes))
                                      return Instrument::Log("raw: expected hex bytes");
                                  sim.SendMessage(link::MSG_RAW_BYTES, bytes);
                              }};

const ActionRegistration kMessage{"message",
                                  "message TYPE HEX  send any message type with the bytes",
                                  [](Instrument& sim, const std::vector<std::string>& args) {
                                      uint32_t type;
                                      std::vector<uint8_t> bytes;
                                      // The type must fit in 32 bits; the hex is whatever follows
                                      // the first space of the raw rest.
                                      if (!ParseTypeAndHex(args, &type, &bytes))
                                          return Instrument::Log("message: expected TYPE HEX");
                                      sim.SendMessage(type, bytes);
                                  }};

const ActionRegistration kReport{"report", "report HEX  send one raw input report (zero-padded)",
                                 [](Instrument& sim, const std::vector<std::string>& args) {
                                     std::vector<uint8_t> bytes;
                                     if (!ParseHex(args.back(), &bytes))
                                         return Instrument::Log("report: expected hex bytes");
                                     // An empty hex line passes ParseHex and calls SendReport with
                                     // a length of zero.
                                     sim.SendReport(bytes.data(), bytes.size());
                                 }};

const ActionRegistration kDiagnostics{
    "diagnostics", "diagnostics W1..W7  send MSG_DIAGNOSTICS",
    [](Instrument& sim, const std::vector<std::string>& args) {
        std::vector<long long> w;
        // Needs exactly seven numbers; each is narrowed to int32 below without a range check.
        if (!Numbers(args, 7, &w)) return Instrument::Log("diagnostics: expected seven numbers");
        std::vector<uint8_t> payload(28);
        for (int i = 0; i < 7; ++i)
            core::WriteI32LE(payload.data() + 4 * i, static_cast<int32_t>(w[i]));
        sim.SendMessage(link::MSG_DIAGNOSTICS, payload);
    }};

const ActionRegistration kVoltage{"voltage", "voltage MV  send MSG_OUTPUT_VOLTAGE",
                                  [](Instrument& sim, const std::vector<std::string>& args) {
                                      std::vector<long long> v;
                                      if (!Numbers(args, 1, &v))
                                          return Instrument::Log("voltage: expected millivolts");
                                      uint8_t payload[4];
                                      // A millivolt value outside the int32 range is not rejected
                                      // before narrowing.
                                      core::WriteI32LE(payload, static_cast<int32_t>(v[0]));
                                      sim.SendMessage(link::MSG_OUTPUT_VOLTAGE, payload, 4);
                                  }};

const ActionRegistration kResult{"result",
                                 "result  send MSG_TEST_STARTED and the sample MSG_TEST_RESULT",
                                 [](Instrument& sim, const std::vector<std::string>&) {
                                     // The start message has an empty payload and comes before the
                                     // fixed sample record, as in a real test.
                                     sim.SendMessage(link::MSG_TEST_STARTED, nullptr, 0);
                                     sim.SendMessage(link::MSG_TEST_RESULT, SampleTestResult());
                                 }};

const ActionRegistration kBurstAction{
    "burst", "burst N  send N reports of numbered MSG_RAW_BYTES",
    [](Instrument& sim, const std::vector<std::string>& args) {
        std::vector<long long> n;
        if (!Numbers(args, 1, &n)) return Instrument::Log("burst: expected a report count");
        // Same halving as the scenario: "burst 7" sends 3 messages.
        Burst(sim, n[0]);
    }};

const ActionRegistration kDepart{
    "depart", "depart  unplug the instrument and end",
    [](Instrument& sim, const std::vector<std::string>&) { sim.Depart(); }};

}  // namespace

}  // namespace rx350::sim
