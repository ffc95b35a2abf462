// What the instrument commands share: the options every one takes (--json, --device), the one
// report each prints, and the session that owns the instrument through the program's own link
// (the same check-out, "QVX" ownership lock, framing and exchanges as the window).
#pragma once

#include <QJsonObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/firmware/device_info.h"
#include "core/settings/instrument_settings.h"
#include "instrument/instrument_operations.h"
#include "tool_common.h"

namespace rx350::link {
class InstrumentLink;
}

namespace rx350::tool {

// Exit statuses shared by the instrument commands.
enum : int {
    kExitOk = 0,
    kExitNegative =
        1,  // the instrument answered, and the answer is no: NG, refused settings, failed update
    kExitUnavailable = 2,  // no instrument, occupied, no answer, wrong record, departed
};

// A failure to report: `word` is the JSON status ("absent", "occupied", "no-answer", ...).
struct CommandError : Failure {
    CommandError(std::string word, int exitStatus, const std::string& message)
        : Failure(message, exitStatus), word(std::move(word)) {}
    std::string word;
};

struct InstrumentOptions {
    bool json = false;
    // empty: the first instrument; a path (a virtual device also by its file name); or
    // "serial:NNN", the instrument whose identity gives that serial number (node numbers change
    // on every replug, the serial does not).
    std::string devicePath;
};

// The serial number of "serial:NNN", none for anything else; a UsageError for "serial:" with
// anything but a serial number after it.
std::optional<uint32_t> SerialOfDeviceOption(const std::string& device);

// What asking one attached instrument for its identity found: its serial number, or a status
// word ("occupied", "absent", "no-answer", "unread", ...) and why there is none. The instrument
// is owned only for the question: the ownership lock is given back before this returns.
struct InstrumentProbe {
    std::optional<uint32_t> serial;
    std::string status;
    std::string problem;
};
InstrumentProbe ProbeInstrument(const std::string& path);
// Throws "ambiguous" (exit 2, naming both paths) when two attached instruments report one
// serial number: an instrument that restarts could not be told from the other.
void RefuseSharedSerials();
// The serial number as the identity shows it: ten digits.
std::string SerialText(uint32_t serial);

// The one report of a command. In text mode the lines go to standard output; with --json one
// JSON document does, holding the fields, "command", "status", "exitCode" and, on failure,
// "message". Notes and failure messages always go to standard error as well.
class Report {
public:
    Report(std::string command, const InstrumentOptions& options)
        : command_(std::move(command)), json_(options.json) {}

    bool Json() const { return json_; }
    QJsonObject& Fields() { return fields_; }
    void Line(const std::string& line) { text_ += line + "\n"; }
    void Note(const std::string& note) const;
    // Prints the report and returns `exitStatus`.
    int Finish(const std::string& status, int exitStatus, const std::string& message = {});

private:
    std::string command_;
    bool json_;
    QJsonObject fields_;
    std::string text_;
};

using InstrumentBody =
    std::function<int(Args& args, const InstrumentOptions& options, Report& report)>;
// Runs `body` under a QCoreApplication (the link needs an event loop, Qt SQL an application)
// with `options` as taken from the command line, and ends the report of any CommandError or
// Failure that `body` throws; a UsageError goes on to the caller.
int RunToolCommand(const char* name, Args args, const InstrumentOptions& options,
                   const InstrumentBody& body);
// Takes --json and --device PATH, then runs `body` as above.
int RunInstrumentCommand(const char* name, Args args, const InstrumentBody& body);

// The owned instrument, for the length of one command. The constructor checks it out and takes
// the ownership lock, or throws: "absent" (none, or not at --device), "occupied" (another copy
// owns the instrument).
class CommandSession {
public:
    explicit CommandSession(const InstrumentOptions& options);
    ~CommandSession();
    CommandSession(const CommandSession&) = delete;
    CommandSession& operator=(const CommandSession&) = delete;

    link::InstrumentLink& Link() { return *link_; }
    std::string Path() const;
    uint16_t ProductId() const;
    // {"path", "productId", "backend"} of the owned device.
    QJsonObject DeviceJson() const;
    // Turns the link's device-change events into `departed`; call before running an event loop.
    void WatchDeparture(std::function<void()> departed);

    // The synchronous exchanges. They throw "no-answer", "departed" or "bad-answer".
    firmware::TDeviceInfo ReadDeviceInfo();
    settings::TInstrumentSettings ReadSettings();
    // Writes to the instrument checked out at the start only; throws "departed", "replaced" or
    // "write-failed".
    void WriteSettings(const settings::TInstrumentSettings& record);

    // Throws the operation's error as the command's status: `silent` for no answer, `departed`
    // for an instrument that left (or is no longer owned), `wrongLength` for a wrong answer.
    [[noreturn]] void Throw(const link::InstrumentError& error, const std::string& silent,
                            const std::string& departed, const std::string& wrongLength) const;

private:
    std::unique_ptr<link::InstrumentLink> link_;
    link::PinnedInstrument pinned_;
};

// The texts the program uses for a missing and an occupied instrument, for messages.
extern const char* const kNotConnectedText;
std::string OccupiedMessage();

// Hexadecimal of `bytes`, lower case, no blanks.
QString HexText(const uint8_t* bytes, size_t length);

}  // namespace rx350::tool
