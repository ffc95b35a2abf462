// rx350-sim, the virtual instrument: one RX-350 attached to the virtual HID bus.
//
// How to extend it (one file per feature area, e.g. sim/settings_handlers.cpp,
// sim/results_scenarios.cpp; every sim/*.cpp is built into rx350-sim automatically):
//
//   * Command handlers answer one command code. Register the default behaviour with a static
//     registration object at namespace scope:
//
//         static const rx350::sim::CommandRegistration kReadSettings{
//             rx350::link::CMD_READ_SETTINGS, [](rx350::sim::Instrument& sim, const
//             rx350::sim::Command& c) {
//                 sim.SendMessage(rx350::link::MSG_SETTINGS, settings, 88);
//             }};
//
//     One default per code across all files: a second one stops the program at start with a
//     message naming the code. A command without handler is logged and ignored.
//
//   * Scenarios change the behaviour of one run (`--scenario NAME`). A scenario's setup runs once
//     before the device attaches; it may replace handlers for this run (`SetHandler`), schedule
//     work (`After`), react to hosts (`OnHostConnected`) and read `--param KEY=VALUE` values
//     (`Param`). Register with `ScenarioRegistration{"name", "one-line description", setup}`.
//     Scenario names are unique across files; `rx350-sim --list` prints them.
//
//   * Actions are lines typed on standard input when the sim runs with `--stdin` (tests drive
//     the instrument this way): "NAME ARGS...". Register with
//     `ActionRegistration{"name", "usage", [](Instrument&, const std::vector<std::string>& args)
//     {...}}`.
//
//   * Start-up work runs at every start, before the scenario's setup (a feature that keeps
//     state derived from the options, such as the firmware the instrument reports, sets it
//     there): `StartupRegistration{[](Instrument& sim) {...}}`.
//
//   * State that a feature keeps between commands (the stored settings record, the firmware
//     being received) lives in that feature's own file; the loop is single-threaded, so plain
//     statics are fine.
//
// Everything runs on one thread: handlers, timers, actions. Sends never block: reports are
// queued per connected host and written as the host reads them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/protocol/protocol.h"

namespace rx350::sim {

struct Options {
    uint16_t productId = link::kInstrumentProductId;
    uint16_t vendorId = link::kInstrumentVendorId;
    std::string name = "rx350.hid";  // file name on the bus
    int inputLength = link::kReportSize;
    std::string scenario = "pass";
    std::string dir;  // bus directory; empty: the default one
    bool readStdin = false;
    std::map<std::string, std::string> params;
};

// One command as the program sent it, rebuilt from its output reports.
struct Command {
    uint8_t code = 0;
    const uint8_t* payload = nullptr;
    uint32_t length = 0;
};

class Instrument;
using CommandHandler = std::function<void(Instrument&, const Command&)>;
using ScenarioSetup = std::function<void(Instrument&)>;
using ActionHandler = std::function<void(Instrument&, const std::vector<std::string>& args)>;

// The running instrument, as handlers, scenarios and actions see it.
class Instrument {
public:
    virtual ~Instrument() = default;

    // Frames one message (header report + data reports) and queues it for every host.
    virtual void SendMessage(uint32_t type, const uint8_t* payload, uint32_t length) = 0;
    void SendMessage(uint32_t type, const std::vector<uint8_t>& payload) {
        SendMessage(type, payload.data(), static_cast<uint32_t>(payload.size()));
    }
    // Queues one raw input report (`inputLength` bytes are sent; missing bytes are zero).
    virtual void SendReport(const uint8_t* report, size_t size) = 0;
    // Runs `work` once after `delayMs` on the loop.
    virtual void After(int delayMs, std::function<void()> work) = 0;
    // Runs `next` repeatedly, as fast as the slowest reading host takes the reports, until it
    // returns false. Bursts use it so that nothing piles up in memory.
    virtual void Stream(std::function<bool()> next) = 0;
    // Replaces the handler of `code` for this run (null: the command is ignored).
    virtual void SetHandler(uint8_t code, CommandHandler handler) = 0;
    // Called each time a host connects (after its descriptor was sent).
    virtual void OnHostConnected(std::function<void()> work) = 0;
    // Unplugs the instrument: closes the socket, removes the file and ends the program.
    virtual void Depart() = 0;
    // Restarts the instrument: it leaves the bus like Depart (hosts see end-of-file, the file
    // goes), stays away for `offlineMs` and attaches again under the same name. Work already
    // scheduled with After still runs; queued reports are dropped with their hosts.
    virtual void Restart(int offlineMs) = 0;
    // Takes at most one output report per `periodUs` microseconds, on a fixed clock like the
    // frames of a USB full-speed interrupt endpoint (1000); 0 takes them as fast as they come.
    // A host that writes faster waits in its write once the socket's buffer is full.
    virtual void PaceOutputReports(int periodUs) = 0;

    virtual const Options& options() const = 0;
    std::string Param(const std::string& key, const std::string& fallback = {}) const;
    long long ParamInt(const std::string& key, long long fallback) const;
    // A line on standard error, prefixed with the program name.
    static void Log(const std::string& line);
};

struct CommandRegistration {
    CommandRegistration(uint8_t code, CommandHandler handler);
};
struct ScenarioRegistration {
    ScenarioRegistration(std::string name, std::string description, ScenarioSetup setup);
};
struct ActionRegistration {
    ActionRegistration(std::string name, std::string usage, ActionHandler handler);
};
struct StartupRegistration {
    explicit StartupRegistration(std::function<void(Instrument&)> work);
};

// Registries, read by the loop.
struct ScenarioEntry {
    std::string description;
    ScenarioSetup setup;
};
struct ActionEntry {
    std::string usage;
    ActionHandler handler;
};
const std::map<uint8_t, CommandHandler>& DefaultHandlers();
const std::map<std::string, ScenarioEntry>& Scenarios();
const std::map<std::string, ActionEntry>& Actions();
const std::vector<std::function<void(Instrument&)>>& StartupWork();
// Registration conflicts found at start-up (duplicate codes or names), one line each.
const std::vector<std::string>& RegistrationErrors();

// Parses "12", "0x1608", "-5"; false for anything else.
bool ParseNumber(const std::string& text, long long* value);
// Parses "01 02 ff" or "0102ff"; false for an odd digit count or a non-hex character.
bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes);
// An action's "TYPE HEX" arguments (the last argument is the whole rest of the line): a message
// type of 32 bits and its bytes; false when either is missing or malformed.
bool ParseTypeAndHex(const std::vector<std::string>& args, uint32_t* type,
                     std::vector<uint8_t>* bytes);

// Attaches the instrument and runs until it departs. Returns the exit code.
int Run(const Options& options);

}  // namespace rx350::sim
