/*
 * Runs the instrument commands. RunInstrumentCommand takes --json and --device, makes a
 * QCoreApplication for the run, and turns the errors a body throws into a finished report.
 * InstrumentSession's constructor opens the instrument and throws an InstrumentError saying why
 * when it cannot. The session then wraps the link's reads and writes, and Throw maps each link
 * fault to a status word and message. Report gathers text or JSON fields and writes them in
 * Finish, while notes go to standard error as they arise.
 */
#include "instrument/instrument_session.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "core/hex_text.h"
#include "core/le_bytes.h"
#include "link/instrument_link.h"
#include "link/instrument_operations.h"
#include "link/protocol.h"
#include "platform/hid_controller.h"

namespace rx350::tool {

// Begins every not-connected message, ahead of the explanation that follows it.
const char* const kNotConnectedText = "仪器未连接";

std::string OccupiedMessage() {
    return "仪器已被占用 (Device already in using): another running copy of rx350 or rx350-tool "
           "owns "
           "the instrument";
}

namespace {}  // namespace

QString HexText(const uint8_t* bytes, size_t length) {
    return QString::fromStdString(core::HexBytes(bytes, length, core::HexCase::Lower, '\0'));
}

// Each note is one line on standard error, prefixed with the command name, so it never mixes with
// the text or JSON on standard output.
void Report::Note(const std::string& note) const {
    std::fprintf(stderr, "rx350-tool %s: %s\n", command_.c_str(), note.c_str());
}

// The message is noted on standard error in both modes, and in JSON it also goes into "message".
// command, status and exitCode are inserted after the body's fields, so they replace any field
// with the same name.
int Report::Finish(const std::string& status, int exitStatus, const std::string& message) {
    if (!message.empty()) Note(message);
    if (json_) {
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

int RunInstrumentCommand(const char* name, Args args, const InstrumentBody& body) {
    InstrumentOptions options;
    options.json = TakeFlag(args, "--json");
    options.devicePath = TakeValue(args, "--device");
    // QCoreApplication keeps references to argc and argv for as long as it lives, so they are
    // static rather than local.
    static int argc = 1;
    static char program[] = "rx350-tool";
    static char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);
    Report report(name, options);
    try {
        return body(args, options, report);
    } catch (const UsageError&) {
        throw;
    } catch (const InstrumentError& e) {
        return report.Finish(e.word, e.exitStatus, e.what());
    } catch (const Failure& e) {
        return report.Finish("error", e.exitStatus, e.what());
    }
}

InstrumentSession::InstrumentSession(const InstrumentOptions& options)
    : link_(std::make_unique<link::InstrumentLink>()) {
    platform::HidController& controller = link_->Controller();
    std::shared_ptr<platform::HidDevice> chosen;
    // With --device, the device must be among those the controller lists before the link is told
    // to use its path.
    if (!options.devicePath.empty()) {
        // A virtual device may be named by its file name on the bus.
        const bool bare = options.devicePath.find('/') == std::string::npos;
        for (const auto& device : controller.Devices()) {
            if (device->Path() == options.devicePath ||
                (bare && device->IsVirtual() &&
                 std::filesystem::path(device->Path()).filename() == options.devicePath)) {
                chosen = device;
                break;
            }
        }
        if (!chosen)
            throw InstrumentError("absent", kExitUnavailable,
                                  std::string(kNotConnectedText) + ": no HID device at " +
                                      options.devicePath +
                                      " (rx350-tool instrument list shows what is attached)");
        link_->SetDevicePath(chosen->Path());
    }

    // Only Owned returns, and then the instrument is pinned for the writes.
    switch (link_->HandleDeviceChange().state) {
        case link::ConnectionState::Owned:
            pinned_ = link::PinnedInstrument(*link_);
            return;
        case link::ConnectionState::Occupied:
            throw InstrumentError("occupied", kExitUnavailable, OccupiedMessage());
        case link::ConnectionState::NotConnected:
            break;
    }
    // For a named device, the reason is looked for in order: wrong vendor or product, then an
    // access error, and, when both of those are fine, an input report length other than 65.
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
        throw InstrumentError("absent", kExitUnavailable,
                              std::string(kNotConnectedText) + ": " + chosen->Path() +
                                  " is not an RX-350 instrument: " + why);
    }
    // Without --device, each instrument the link found but could not open adds a line about
    // permissions.
    std::string message = std::string(kNotConnectedText) + ": no RX-350 instrument is attached";
    for (const QString& path : link_->TakeAccessProblems())
        message += "\nfound the instrument " + path.toStdString() +
                   " but cannot open it (usually a missing permission): install "
                   "assets/udev/70-rx350.rules "
                   "(see README), then unplug and replug the instrument";
    throw InstrumentError("absent", kExitUnavailable, message);
}

InstrumentSession::~InstrumentSession() = default;

std::string InstrumentSession::Path() const {
    return link_->ActiveDevice() ? link_->ActiveDevice()->Path() : std::string();
}

uint16_t InstrumentSession::ProductId() const {
    return link_->ActiveProductId();
}

QJsonObject InstrumentSession::DeviceJson() const {
    QJsonObject device;
    device.insert(QStringLiteral("path"), QString::fromStdString(Path()));
    device.insert(QStringLiteral("productId"), ProductId());
    // With no active device, the path is empty and the backend is given as hidraw.
    const bool isVirtual = link_->ActiveDevice() && link_->ActiveDevice()->IsVirtual();
    device.insert(QStringLiteral("backend"),
                  isVirtual ? QStringLiteral("virtual") : QStringLiteral("hidraw"));
    return device;
}

// The connection has link_ as its context, so it ends when the link is destroyed with this
// session; `departed` runs only when a device change released the instrument.
void InstrumentSession::WatchDeparture(std::function<void()> departed) {
    QObject::connect(link_.get(), &link::InstrumentLink::deviceChange, link_.get(),
                     [this, departed = std::move(departed)] {
                         if (link_->HandleDeviceChange().released) departed();
                     });
}

// Always throws with kExitUnavailable. NotOwned, Departed and Busy, and any fault the switch does
// not return on, use the `departed` message.
void InstrumentSession::Throw(const link::InstrumentError& error, const std::string& silent,
                              const std::string& departed, const std::string& wrongLength) const {
    switch (error.fault) {
        case link::Fault::NoAnswer:
            throw InstrumentError("no-answer", kExitUnavailable, silent);
        case link::Fault::WrongLength:
            throw InstrumentError("bad-answer", kExitUnavailable, wrongLength);
        case link::Fault::WriteFailed:
            throw InstrumentError("write-failed", kExitUnavailable,
                                  "the instrument did not take the command (a report could not "
                                  "be written)");
        case link::Fault::Replaced:
            throw InstrumentError(
                "replaced", kExitUnavailable,
                "another instrument took the place of " + Path() + "; nothing more was sent");
        case link::Fault::Stale:
            throw InstrumentError("stale", kExitUnavailable,
                                  "the instrument answered an earlier request late, so its answer "
                                  "cannot be trusted; try again");
        case link::Fault::NotOwned:
        case link::Fault::Departed:
        case link::Fault::Busy:
            break;
    }
    throw InstrumentError("departed", kExitUnavailable, departed);
}

firmware::TDeviceInfo InstrumentSession::ReadDeviceInfo() {
    const link::Outcome<firmware::TDeviceInfo> info = link::ReadIdentity(*link_);
    // Throw does not return, so *info is read only after a successful read.
    if (!info)
        Throw(info.error(), "the instrument did not answer the identity request within 5 s",
              "the instrument went away before it answered the identity request",
              "the instrument's identity answer has " + std::to_string(info.error().received) +
                  " bytes, not 36");
    return *info;
}

settings::TInstrumentSettings InstrumentSession::ReadSettings() {
    const link::Outcome<settings::TInstrumentSettings> record = link::ReadSettings(*link_);
    if (!record)
        Throw(record.error(),
              "读取仪器设置失败! (the instrument did not answer the settings request within 5 s)",
              "读取仪器设置失败,仪器未连接! (the instrument went away before it answered)",
              "读取仪器设置失败! (the settings answer has " +
                  std::to_string(record.error().received) + " bytes, not 88)");
    return *record;
}

void InstrumentSession::WriteSettings(const settings::TInstrumentSettings& record) {
    // Written through pinned_, the instrument pinned when the session was made, rather than
    // through link_ as the reads are.
    const link::Outcome<> written = link::WriteSettings(pinned_, record);
    if (!written)
        Throw(written.error(), {}, "写入仪器设置失败,仪器未连接! (nothing was written)", {});
}

}  // namespace rx350::tool
