// Faults on demand: an instrument that leaves in the middle of an answer, and actions that send
// what a healthy instrument never would (wrong checksums, lone headers, oversize lengths,
// garbage, floods of it).
//
//   rx350-sim --scenario leave --param on=6 --param after=2
//     answers CMD_READ_SETTINGS (code 6) as usual, but departs once the header and the first
//     data report of the answer have gone out.
//
// Actions (with --stdin):
//   badsum TYPE HEX         a message whose header checksum is one more than the payload's sum
//   header LENGTH SUM TYPE  a header report alone, with any length and checksum
//   garbage N [SEED]        N reports of pseudo-random bytes, at the pace of the slowest host
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "core/base/le_bytes.h"
#include "core/protocol/framing.h"
#include "sim/sim.h"

namespace rx350::sim {

namespace {

// Plays the default handler of one command through the real instrument, counting the input
// reports of its answer; after `limit` of them nothing more is sent and the instrument leaves,
// `linger` ms later so that what was sent reaches the host before the socket closes.
class Cutter final : public Instrument {
public:
    Cutter(Instrument& real, long long limit, int lingerMs)
        : real_(real), limit_(limit), lingerMs_(lingerMs) {}

    void Begin() {
        if (limit_ <= 0) Leave();
    }
    void SendMessage(uint32_t type, const uint8_t* payload, uint32_t length) override {
        link::FrameMessage(type, payload, length, [this](const uint8_t* report) {
            SendReport(report, link::kReportSize);
            return true;
        });
    }
    void SendReport(const uint8_t* report, size_t size) override {
        if (leaving_) return;
        real_.SendReport(report, size);
        if (++sent_ >= limit_) Leave();
    }
    void After(int delayMs, std::function<void()> work) override {
        real_.After(delayMs, [this, work = std::move(work)] {
            if (!leaving_) work();
        });
    }
    void Stream(std::function<bool()> next) override {
        real_.Stream([this, next = std::move(next)] { return !leaving_ && next(); });
    }
    void SetHandler(uint8_t code, CommandHandler handler) override {
        real_.SetHandler(code, std::move(handler));
    }
    void OnHostConnected(std::function<void()> work) override {
        real_.OnHostConnected(std::move(work));
    }
    void Depart() override { Leave(); }
    void Restart(int offlineMs) override {
        if (!leaving_) real_.Restart(offlineMs);
    }
    void PaceOutputReports(int periodUs) override { real_.PaceOutputReports(periodUs); }
    const Options& options() const override { return real_.options(); }

private:
    void Leave() {
        if (leaving_) return;
        leaving_ = true;
        Log("leaving after " + std::to_string(sent_) + " reports of the answer");
        real_.After(lingerMs_, [this] { real_.Depart(); });
    }

    Instrument& real_;
    long long limit_;
    int lingerMs_;
    long long sent_ = 0;
    bool leaving_ = false;
};

const ScenarioRegistration kLeave{
    "leave",
    "answers --param on=CODE (5) as usual but departs after --param after=N (1) reports of the "
    "answer "
    "(0: at once), --param linger=MS (100) later",
    [](Instrument& sim) {
        const long long code = sim.ParamInt("on", link::CMD_START_TEST);
        if (code < 0 || code > 255) return Instrument::Log("leave: on= must be a command code");
        const auto cutter = std::make_shared<Cutter>(sim, sim.ParamInt("after", 1),
                                                     static_cast<int>(sim.ParamInt("linger", 100)));
        const auto it = DefaultHandlers().find(static_cast<uint8_t>(code));
        const CommandHandler original = it == DefaultHandlers().end() ? nullptr : it->second;
        sim.SetHandler(static_cast<uint8_t>(code),
                       [cutter, original](Instrument&, const Command& c) {
                           cutter->Begin();
                           if (original) original(*cutter, c);
                       });
    }};

void SendHeader(Instrument& sim, uint32_t length, uint32_t checksum, uint32_t type) {
    uint8_t report[link::kReportSize] = {};
    for (int i = 1; i <= 4; ++i) report[i] = 0xAA;
    for (int i = 5; i <= 8; ++i) report[i] = 0x55;
    core::WriteU32LE(report + 9, length);
    core::WriteU32LE(report + 13, checksum);
    core::WriteU32LE(report + 17, type);
    sim.SendReport(report, sizeof report);
}

const ActionRegistration kBadSum{
    "badsum", "badsum TYPE HEX  send a message whose checksum is one too high",
    [](Instrument& sim, const std::vector<std::string>& args) {
        uint32_t type;
        std::vector<uint8_t> bytes;
        if (!ParseTypeAndHex(args, &type, &bytes))
            return Instrument::Log("badsum: expected TYPE HEX");
        const uint32_t length = static_cast<uint32_t>(bytes.size());
        SendHeader(sim, length, link::MessageChecksum(bytes.data(), length) + 1, type);
        uint32_t offset = 0;
        do {
            uint8_t report[link::kReportSize] = {};
            const uint32_t chunk = std::min<uint32_t>(length - offset, link::kReportBodySize);
            if (chunk > 0) std::memcpy(report + 1, bytes.data() + offset, chunk);
            sim.SendReport(report, sizeof report);
            offset += link::kReportBodySize;
        } while (offset < length);
    }};

const ActionRegistration kHeader{
    "header", "header LENGTH SUM TYPE  send a header report alone",
    [](Instrument& sim, const std::vector<std::string>& args) {
        long long v[3];
        if (args.size() != 4) return Instrument::Log("header: expected LENGTH SUM TYPE");
        for (int i = 0; i < 3; ++i)
            if (!ParseNumber(args[static_cast<size_t>(i)], &v[i]) || v[i] < 0 ||
                v[i] > 0xFFFFFFFFLL)
                return Instrument::Log("header: expected LENGTH SUM TYPE");
        SendHeader(sim, static_cast<uint32_t>(v[0]), static_cast<uint32_t>(v[1]),
                   static_cast<uint32_t>(v[2]));
    }};

const ActionRegistration kGarbage{
    "garbage", "garbage N [SEED]  send N reports of pseudo-random bytes",
    [](Instrument& sim, const std::vector<std::string>& args) {
        long long count = 0, seed = 350;
        if (args.size() < 2 || !ParseNumber(args[0], &count) || count < 0 ||
            (args.size() > 2 && !ParseNumber(args[1], &seed)))
            return Instrument::Log("garbage: expected N [SEED]");
        auto random = std::make_shared<std::mt19937>(static_cast<uint32_t>(seed));
        auto left = std::make_shared<long long>(count);
        sim.Stream([&sim, random, left] {
            if (*left <= 0) return false;
            --*left;
            uint8_t report[link::kReportSize];
            for (auto& byte : report) byte = static_cast<uint8_t>((*random)());
            // Now and then a real header magic, so the assembler also starts messages that the
            // garbage then ends.
            if ((*random)() % 8 == 0) {
                for (int i = 1; i <= 4; ++i) report[i] = 0xAA;
                for (int i = 5; i <= 8; ++i) report[i] = 0x55;
            }
            sim.SendReport(report, sizeof report);
            return true;
        });
    }};

}  // namespace

}  // namespace rx350::sim
