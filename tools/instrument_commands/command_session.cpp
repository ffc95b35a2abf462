/*
 * Gives the rx350-tool instrument commands their common ground: choosing and claiming one
 * instrument, reading its identity and settings, and ending every run as a status word, an exit
 * code and a printed report. RunInstrumentCommand takes --json and --device out of the arguments,
 * then RunToolCommand creates the QCoreApplication and the Report, runs the command body and turns
 * its CommandError or Failure into Report::Finish. A --device of the form serial:N is resolved to
 * a path by probing each attached instrument, one at a time, on a short-lived link of its own.
 * That happens before the CommandSession's own link connects. The session then owns that link,
 * claims the instrument in its constructor or throws, and maps link faults to CommandError through
 * Throw.
 */
#include "instrument_commands/command_session.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>

#include "core/base/hex_text.h"
#include "core/base/le_bytes.h"
#include "core/protocol/protocol.h"
#include "instrument/hid_controller.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"

namespace rx350::tool {

const char* const kNotConnectedText = "仪器未连接";

std::string OccupiedMessage() {
    return "仪器已被占用 (Device already in using): another running copy of rx350 or rx350-tool "
           "owns "
           "the instrument";
}

// Returns nullopt when the option does not start with serial: (a path, or no option at all), so
// callers fall through to path handling. Otherwise it is a serial or a UsageError. For example,
// serial:0000012345 gives 12345, while serial:, serial:12a, serial:0 and serial:4294967296 all
// throw. The limit of ten digits keeps the 64-bit sum at most 9999999999, so the UINT32_MAX test
// is exact. The loop runs on past a bad character; only `good` decides.
std::optional<uint32_t> SerialOfDeviceOption(const std::string& device) {
    constexpr std::string_view kPrefix = "serial:";
    if (device.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
    const std::string digits = device.substr(kPrefix.size());
    uint64_t serial = 0;
    bool good = !digits.empty() && digits.size() <= 10;
    for (const char c : digits) {
        if (c < '0' || c > '9') good = false;
        serial = serial * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!good || serial == 0 || serial > UINT32_MAX)
        throw UsageError("--device " + device +
                         ": give the instrument's serial number after serial: (1 to 4294967295, "
                         "as 'instrument list' shows it)");
    return static_cast<uint32_t>(serial);
}

// Pads to ten digits, e.g. 12345 gives 0000012345; the largest 32-bit value has ten digits too, so
// every serial prints at the same width.
std::string SerialText(uint32_t serial) {
    char text[16];
    std::snprintf(text, sizeof text, "%010u", serial);
    return text;
}

// Claims the path on a fresh link of its own, which ends when this returns, and asks for the
// identity. The status word is occupied, absent, the fault word, unread (serial 0) or read; the
// problem text is filled only when no serial was read.
InstrumentProbe ProbeInstrument(const std::string& path) {
    link::InstrumentLink link;
    link.SetDevicePath(path);
    switch (link.HandleDeviceChange().state) {
        case link::ConnectionState::Owned:
            break;
        case link::ConnectionState::Occupied:
            return {std::nullopt, "occupied", "another running copy owns the instrument"};
        case link::ConnectionState::NotConnected:
            return {std::nullopt, "absent", "it cannot be opened as an instrument"};
    }
    const link::Outcome<firmware::TDeviceInfo> info = link::ReadIdentity(link);
    if (!info) {
        const link::Fault fault = info.error().fault;
        return {
            std::nullopt, link::FaultWord(fault),
            fault == link::Fault::NoAnswer ? "it did not answer the identity request"
            : fault == link::Fault::Departed
                ? "it went away before it answered the identity request"
                : std::string("its identity could not be read (") + link::FaultWord(fault) + ")"};
    }
    // A serial of 0 counts as unread, which is why SerialOfDeviceOption refuses 0.
    if (info->SerialNumber == 0) return {std::nullopt, "unread", "it reports serial number 0"};
    return {info->SerialNumber, "read", {}};
}

namespace {

// The paths of the attached instruments (vendor and product of an RX-350).
std::vector<std::string> AttachedInstrumentPaths() {
    // Only the vendor id and either of the two product ids are compared; no device is opened here.
    std::vector<std::string> candidates;
    link::InstrumentLink lister;
    for (const auto& device : lister.Controller().Devices())
        if (device->VendorId() == link::kInstrumentVendorId &&
            (device->ProductId() == link::kInstrumentProductId ||
             device->ProductId() == link::kInstrumentProductId2))
            candidates.push_back(device->Path());
    return candidates;
}

[[noreturn]] void ThrowAmbiguous(uint32_t serial, const std::string& first,
                                 const std::string& second) {
    // Only the first two matching paths are named, however many there are.
    throw CommandError("ambiguous", kExitUnavailable,
                       "more than one attached instrument reports serial " + SerialText(serial) +
                           " (" + first + ", " + second + "): give --device with a path");
}

// The path of the one attached instrument whose identity gives `serial`. Each candidate is
// asked on a link of its own, one after another, before the session's own link is set up.
std::string PathOfSerial(uint32_t serial) {
    std::vector<std::string> matches, unknown;
    for (const std::string& path : AttachedInstrumentPaths()) {
        const InstrumentProbe probe = ProbeInstrument(path);
        // Paths that are absent are dropped quietly. Occupied or silent ones are kept as unknown,
        // since one of them may carry the wanted serial and the message then says so.
        if (probe.serial == serial)
            matches.push_back(path);
        else if (!probe.serial && probe.status != "absent")
            unknown.push_back(path + " (" + probe.problem + ")");
    }
    if (matches.size() == 1) return matches.front();
    if (matches.size() > 1) ThrowAmbiguous(serial, matches[0], matches[1]);
    std::string message = std::string(kNotConnectedText) +
                          ": no attached instrument reports serial " + SerialText(serial) +
                          " (rx350-tool instrument list shows each one's serial)";
    for (const std::string& path : unknown) message += "\nits serial is unknown for " + path;
    throw CommandError("absent", kExitUnavailable, message);
}

}  // namespace

// Probes only when two or more instruments are attached. Instruments whose serial could not be
// read are skipped. The first serial met twice throws, naming the path seen first and the current
// one.
void RefuseSharedSerials() {
    const std::vector<std::string> paths = AttachedInstrumentPaths();
    if (paths.size() < 2) return;
    std::map<uint32_t, std::string> seen;
    for (const std::string& path : paths) {
        const InstrumentProbe probe = ProbeInstrument(path);
        if (!probe.serial) continue;
        const auto [at, added] = seen.emplace(*probe.serial, path);
        if (!added) ThrowAmbiguous(*probe.serial, at->second, path);
    }
}

QString HexText(const uint8_t* bytes, size_t length) {
    // The hex is written in lower case.
    return QString::fromStdString(core::HexBytes(bytes, length, core::HexCase::Lower, '\0'));
}

void Report::Note(const std::string& note) const {
    // Notes go to stderr, prefixed with the command name, so stdout carries only the final report.
    std::fprintf(stderr, "rx350-tool %s: %s\n", command_.c_str(), note.c_str());
}

// The message is noted on stderr in both modes. JSON mode prints the gathered fields plus command,
// status, exitCode and message as one indented document. Text mode prints the collected text. The
// exit status is returned, so a body can end with return report.Finish(...).
int Report::Finish(const std::string& status, int exitStatus, const std::string& message) {
    if (!message.empty()) Note(message);
    if (json_) {
        // Inserting into a copy means command, status and exitCode replace any field of the same
        // name that a body set.
        QJsonObject document = fields_;
        document.insert(QStringLiteral("command"), QString::fromStdString(command_));
        document.insert(QStringLiteral("status"), QString::fromStdString(status));
        document.insert(QStringLiteral("exitCode"), exitStatus);
        if (!message.empty())
            document.insert(QStringLiteral("message"), QString::fromStdString(message));
        const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    } else {
        std::fwrite(text_.data(), 1, text_.size(), stdout);
    }
    std::fflush(stdout);
    return exitStatus;
}

int RunToolCommand(const char* name, Args args, const InstrumentOptions& options,
                   const InstrumentBody& body) {
    // Qt requires argc and argv to outlive the QCoreApplication, hence the statics. The
    // application gives the event loop, timers and signals that the waits and device changes need.
    static int argc = 1;
    static char program[] = "rx350-tool";
    static char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);
    Report report(name, options);
    try {
        return body(args, options, report);
    } catch (const UsageError&) {
        // Usage errors go on to the caller instead of becoming a report.
        throw;
    } catch (const CommandError& e) {
        return report.Finish(e.word, e.exitStatus, e.what());
    } catch (const Failure& e) {
        return report.Finish("error", e.exitStatus, e.what());
    }
}

int RunInstrumentCommand(const char* name, Args args, const InstrumentBody& body) {
    InstrumentOptions options;
    options.json = TakeFlag(args, "--json");
    options.devicePath = TakeValue(args, "--device");
    // Called only for its throw, so a malformed serial: fails before Qt starts or any device is
    // touched.
    SerialOfDeviceOption(options.devicePath);  // a wrong serial: is a usage error
    return RunToolCommand(name, std::move(args), options, body);
}

CommandSession::CommandSession(const InstrumentOptions& options)
    : link_(std::make_unique<link::InstrumentLink>()) {
    std::shared_ptr<platform::HidDevice> chosen;
    std::string devicePath = options.devicePath;
    // Before this session's own link connects: it would be sent every answer the questions get.
    if (const auto serial = SerialOfDeviceOption(devicePath)) devicePath = PathOfSerial(*serial);
    platform::HidController& controller = link_->Controller();
    if (!devicePath.empty()) {
        // A virtual device may be named by its file name on the bus.
        const bool bare = devicePath.find('/') == std::string::npos;
        for (const auto& device : controller.Devices()) {
            if (device->Path() == devicePath ||
                (bare && device->IsVirtual() &&
                 std::filesystem::path(device->Path()).filename() == devicePath)) {
                chosen = device;
                break;
            }
        }
        if (!chosen)
            throw CommandError("absent", kExitUnavailable,
                               std::string(kNotConnectedText) + ": no HID device at " + devicePath +
                                   " (rx350-tool instrument list shows what is attached)");
        link_->SetDevicePath(chosen->Path());
    }

    // Owned pins the instrument; WriteSettings later writes through that pin instead of the bare
    // link.
    switch (link_->HandleDeviceChange().state) {
        case link::ConnectionState::Owned:
            pinned_ = link::PinnedInstrument(*link_);
            return;
        case link::ConnectionState::Occupied:
            throw CommandError("occupied", kExitUnavailable, OccupiedMessage());
        case link::ConnectionState::NotConnected:
            break;
    }
    // A chosen device that did not connect is explained in a fixed order: wrong vendor or product
    // first, then an access error, and only then the report length.
    if (chosen) {
        std::string why;
        if (chosen->VendorId() != link::kInstrumentVendorId ||
            (chosen->ProductId() != link::kInstrumentProductId &&
             chosen->ProductId() != link::kInstrumentProductId2))
            why = "vendor " + core::HexWord(chosen->VendorId(), 4) + ", product " +
                  core::HexWord(chosen->ProductId(), 4);
        else if (!chosen->AccessError().empty())
            why = "it cannot be opened: " + chosen->AccessError();
        else
            why = "its input reports are " + std::to_string(chosen->InputReportLength()) +
                  " bytes long, not 65";
        throw CommandError("absent", kExitUnavailable,
                           std::string(kNotConnectedText) + ": " + chosen->Path() +
                               " is not an RX-350 instrument: " + why);
    }
    std::string message = std::string(kNotConnectedText) + ": no RX-350 instrument is attached";
    // With no device named, each instrument found but not openable adds its own line to the
    // message.
    for (const QString& path : link_->TakeAccessProblems())
        message += "\nfound the instrument " + path.toStdString() +
                   " but cannot open it (usually a missing permission): install "
                   "assets/udev/70-rx350.rules "
                   "(see README), then unplug and replug the instrument";
    throw CommandError("absent", kExitUnavailable, message);
}

CommandSession::~CommandSession() = default;

std::string CommandSession::Path() const {
    // Gives an empty path when the link has no active device.
    return link_->ActiveDevice() ? link_->ActiveDevice()->Path() : std::string();
}

uint16_t CommandSession::ProductId() const {
    return link_->ActiveProductId();
}

QJsonObject CommandSession::DeviceJson() const {
    QJsonObject device;
    device.insert(QStringLiteral("path"), QString::fromStdString(Path()));
    device.insert(QStringLiteral("productId"), ProductId());
    const bool isVirtual = link_->ActiveDevice() && link_->ActiveDevice()->IsVirtual();
    // Every device that is not virtual is reported as hidraw.
    device.insert(QStringLiteral("backend"),
                  isVirtual ? QStringLiteral("virtual") : QStringLiteral("hidraw"));
    return device;
}

void CommandSession::WatchDeparture(std::function<void()> departed) {
    // The callback runs on each device change that releases the instrument, not just the first;
    // the connection is tied to the link, so it lasts as long as the session.
    QObject::connect(link_.get(), &link::InstrumentLink::deviceChange, link_.get(),
                     [this, departed = std::move(departed)] {
                         if (link_->HandleDeviceChange().released) departed();
                     });
}

void CommandSession::Throw(const link::InstrumentError& error, const std::string& silent,
                           const std::string& departed, const std::string& wrongLength) const {
    // Never returns: each fault becomes a CommandError with its own status word. NotOwned,
    // Departed, Busy and Cancelled all fall through to the departed text. The silent and
    // wrongLength texts are used only for their two faults.
    switch (error.fault) {
        case link::Fault::NoAnswer:
            throw CommandError("no-answer", kExitUnavailable, silent);
        case link::Fault::WrongLength:
            throw CommandError("bad-answer", kExitUnavailable, wrongLength);
        case link::Fault::WriteFailed:
            throw CommandError("write-failed", kExitUnavailable,
                               "the instrument did not take the command (a report could not "
                               "be written)");
        case link::Fault::Replaced:
            throw CommandError(
                "replaced", kExitUnavailable,
                "another instrument took the place of " + Path() + "; nothing more was sent");
        case link::Fault::Stale:
            throw CommandError("stale", kExitUnavailable,
                               "the instrument answered an earlier request late, so its answer "
                               "cannot be trusted; try again");
        case link::Fault::NotOwned:
        case link::Fault::Departed:
        case link::Fault::Busy:
        case link::Fault::Cancelled:
            break;
    }
    throw CommandError("departed", kExitUnavailable, departed);
}

firmware::TDeviceInfo CommandSession::ReadDeviceInfo() {
    const link::Outcome<firmware::TDeviceInfo> info = link::ReadIdentity(*link_);
    // Throw does not return, so the dereference below is reached only when the identity was read;
    // `received` gives the byte count of a wrong-length answer.
    if (!info)
        Throw(info.error(), "the instrument did not answer the identity request within 5 s",
              "the instrument went away before it answered the identity request",
              "the instrument's identity answer has " + std::to_string(info.error().received) +
                  " bytes, not 36");
    return *info;
}

settings::TInstrumentSettings CommandSession::ReadSettings() {
    const link::Outcome<settings::TInstrumentSettings> record = link::ReadSettings(*link_);
    if (!record)
        Throw(record.error(),
              "读取仪器设置失败! (the instrument did not answer the settings request within 5 s)",
              "读取仪器设置失败,仪器未连接! (the instrument went away before it answered)",
              "读取仪器设置失败! (the settings answer has " +
                  std::to_string(record.error().received) + " bytes, not 88)");
    return *record;
}

void CommandSession::WriteSettings(const settings::TInstrumentSettings& record) {
    // Goes through the instrument pinned when the session claimed it, not through the link as it
    // stands now.
    const link::Outcome<> written = link::WriteSettings(pinned_, record);
    if (!written)
        Throw(written.error(), {}, "写入仪器设置失败,仪器未连接! (nothing was written)", {});
}

}  // namespace rx350::tool
