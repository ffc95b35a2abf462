// rx350-tool instrument update: the firmware check and update of the main window, run by the
// same widget-free steps (core/firmware/firmware_update.h), with a terminal progress bar and one
// clear end: current, updated, or failed and why. Where the window waits for its timer to find
// an instrument that restarted into its update mode, the tool waits for it in place.
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "core/base/decimal_text.h"
#include "core/base/hex_text.h"
#include "core/base/number_format.h"
#include "core/firmware/firmware_update.h"
#include "core/protocol/protocol.h"
#include "instrument/hid_controller.h"
#include "instrument/instrument_link.h"
#include "instrument/update_operation.h"
#include "instrument_commands/instrument_bodies.h"

namespace rx350::tool {

namespace {

// How long an instrument may stay off the bus while it restarts (into its update mode, or with
// the new firmware).
constexpr int kRestartTimeoutMs = 20000;
// Number of characters between the brackets of the terminal bar.
constexpr int kProgressBarWidth = 40;

// Where the firmware images come from: the payload table of the program rx350, or two HEX files.
struct ImageSource {
    std::string program;  // rx350 with its payloads; empty when HEX files are given
    // Paths of the two HEX files; both empty when --program or the default program is used.
    std::string armPath, miniMcuPath;
    // The HEX files' contents, read while the options are parsed.
    std::vector<uint8_t> armText, miniMcuText;
};

// Sources are tried in order. First come --arm with --minimcu, read at once. Next comes --program,
// which must be an existing file. Last, the first rx350 found beside the tool or at ../src/rx350
// relative to it, stored as a canonical path. When none applies, this throws a Failure with both
// alternatives.
ImageSource FindImages(Args& args) {
    ImageSource source;
    source.program = TakeValue(args, "--program");
    source.armPath = TakeValue(args, "--arm");
    source.miniMcuPath = TakeValue(args, "--minimcu");
    // Giving only one of --arm and --minimcu is a usage error.
    if (source.armPath.empty() != source.miniMcuPath.empty())
        throw UsageError("--arm and --minimcu go together");
    if (!source.armPath.empty()) {
        if (!source.program.empty()) throw UsageError("--program or --arm/--minimcu, not both");
        // Reading the files here makes a missing file fail before any instrument is opened.
        source.armText = ReadFile(source.armPath);
        source.miniMcuText = ReadFile(source.miniMcuPath);
        return source;
    }
    if (!source.program.empty()) {
        if (!QFileInfo(QString::fromStdString(source.program)).isFile())
            throw Failure(source.program + ": no such program");
        return source;
    }
    // The program installed beside the tool, or the build tree's layout.
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {here + QStringLiteral("/rx350"), here + QStringLiteral("/../src/rx350")}) {
        if (QFileInfo(candidate).isFile()) {
            source.program = QFileInfo(candidate).canonicalFilePath().toStdString();
            return source;
        }
    }
    throw Failure(
        "cannot find the program rx350 that carries the firmware images beside rx350-tool; "
        "give --program PATH, or --arm FILE --minimcu FILE");
}

// Redraws one line on a terminal; elsewhere (a log) prints a line at each quarter.
class ProgressBar {
public:
    // Whether stderr is a terminal is decided once, when the bar is built.
    explicit ProgressBar(uint32_t total) : total_(total), terminal_(isatty(STDERR_FILENO) == 1) {}
    void Show(uint32_t done) {
        // A total of 0 gives 100% and a divisor of 1, so there is no division by zero. Widening to
        // 64 bits keeps done*100 from overflowing. Example: 150 of 600 gives 25%, 150*40/600 = 10
        // '#' and 30 '.'.
        const uint32_t percent =
            total_ ? static_cast<uint32_t>(uint64_t{done} * 100 / total_) : 100;
        if (terminal_) {
            const int filled =
                static_cast<int>(uint64_t{done} * kProgressBarWidth / (total_ ? total_ : 1));
            // The leading carriage return overwrites the same line on each call.
            std::fprintf(stderr, "\r%s [%s%s] %3u%%", firmware::TransferCaptionText(2),
                         std::string(static_cast<size_t>(filled), '#').c_str(),
                         std::string(static_cast<size_t>(kProgressBarWidth - filled), '.').c_str(),
                         percent);
        } else if (percent / 25 != lastQuarter_) {
            lastQuarter_ = percent / 25;
            std::fprintf(stderr, "%s %u%%\n", firmware::TransferCaptionText(2), percent);
        }
        std::fflush(stderr);
    }
    void End() {
        // Only the terminal bar needs a closing newline; log lines already end in one.
        if (terminal_) std::fputc('\n', stderr);
    }

private:
    uint32_t total_;
    bool terminal_;
    uint32_t lastQuarter_ = ~0u;
};

// The connection as device-change events leave it, for the waits of the update.
struct Presence {
    // Stays true once set, until TellState clears it on EnteringUpdate.
    bool released = false;  // the instrument in hand left (since the last reset)
    // Updated only by device-change events that tried a check-out.
    link::ConnectionState state = link::ConnectionState::Owned;
};

// Runs the event loop until `done` or `timeoutMs`; true when done.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    QEventLoop loop;
    QTimer poll, deadline;
    bool timedOut = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    poll.start(10);
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.start(timeoutMs);
    if (!done()) loop.exec();
    return !timedOut || done();
}

// Only y, Y, yes and Yes count as consent. End of input or any other answer counts as no.
bool Ask(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

// What `instrument update` is asked to do, from its command line.
struct UpdateRequest {
    bool yes = false;    // no question before the transfer
    bool force = false;  // an image for the other product is flashed all the same
    // Milliseconds, from --restart-timeout; TakeUpdateRequest allows above 0 up to 600000 (600 s).
    int64_t restartTimeoutMs = kRestartTimeoutMs;
    ImageSource source;
};

UpdateRequest TakeUpdateRequest(Args& args) {
    UpdateRequest request;
    request.yes = TakeFlag(args, "--yes");
    request.force = TakeFlag(args, "--force");
    const std::string restartText = TakeValue(args, "--restart-timeout", {});
    if (!restartText.empty()) {
        // Parsed like --timeout of instrument test: decimal seconds scaled by three digits into
        // milliseconds.
        const std::optional<int64_t> ms = core::ParseDecimalScaled(restartText, 3);
        if (!ms || *ms <= 0 || *ms > 600000)
            throw UsageError("--restart-timeout takes seconds, more than 0 and at most 600, not '" +
                             restartText + "'");
        request.restartTimeoutMs = *ms;
    }
    // FindImages takes --program, --arm and --minimcu, so it must run before RejectUnknownOptions
    // or those would be reported as unknown.
    request.source = FindImages(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    return request;
}

// Builds, and does not throw, a "failed" error whose text is kConnectionFailedText followed by the
// reason in parentheses; callers throw it.
CommandError UpdateFailed(const std::string& why) {
    return CommandError("failed", kExitNegative,
                        std::string(firmware::kConnectionFailedText) + " (" + why + ")");
}

QJsonObject InfoJson(const firmware::TDeviceInfo& info) {
    return QJsonObject{
        {QStringLiteral("serialNumber"), static_cast<qint64>(info.SerialNumber)},
        {QStringLiteral("firmwareChecksum"), static_cast<qint64>(info.FirmwareChecksum)}};
}

// One update of the instrument in hand, step by step as the operation goes: the watch on its
// restarts, the driver's answers while the operation runs (the image, the operator's consent,
// the waits), what each state tells, and the report of its ending.
class UpdateRun {
public:
    UpdateRun(const UpdateRequest& request, CommandSession& session, Report& report);
    int Run();

private:
    using Operation = firmware::FirmwareUpdateOperation;

    void Prepare();
    void WatchPresence();
    bool WaitForRestart(const char* what, bool mayStay);
    Operation::Driver MakeDriver();
    firmware::FlashImageFault BuildImage(const firmware::TDeviceInfo& info, uint16_t productId,
                                         firmware::FlashImage& image);
    bool Consent(const firmware::TDeviceInfo& info, const firmware::FlashImage& image);
    Operation::Result RunOperation();
    void TellState(const Operation& update, Operation::State state);
    void ShowProgress(uint32_t offset, uint32_t size);
    void ReportKnown(const Operation::Result& result);
    int ReportEnding(const Operation::Result& result);
    [[noreturn]] void ThrowImageFault(const Operation::Result& result);
    [[noreturn]] void ThrowNotConfirmed(const Operation::Result& result);
    [[noreturn]] void ThrowFailure(const Operation::Result& result);
    QJsonObject ImageJson(uint32_t size, uint32_t checksum) const;

    // A reference: the request must outlive the run.
    const UpdateRequest& request_;
    CommandSession& session_;
    link::InstrumentLink& link_;
    Report& report_;
    const QString sourceText_;
    // The device path at the start, compared at the end to note when the instrument came back
    // under another node.
    std::string pinnedPath_;
    Presence presence_;
    // Set by every BuildImage call and read by ThrowImageFault for the failure text.
    std::string outside_;  // what a refused text held outside its part
    // Keeps the --force mismatch warning to one note even if an image is built more than once.
    bool productWarned_ = false;
    // Starts as --yes. It is set after the first consent, so a later consent request does not ask
    // again.
    bool confirmed_;
    // Selects which of the two restart waits the driver's waitForRestart runs.
    bool transferStarted_ = false;  // set when the transfer begins (see TellState)
    // Created at the first progress signal, when the image size is known.
    std::optional<ProgressBar> bar_;
};

// The image source text is fixed once: the program path, or "ARM + miniMCU" paths.
UpdateRun::UpdateRun(const UpdateRequest& request, CommandSession& session, Report& report)
    : request_(request),
      session_(session),
      link_(session.Link()),
      report_(report),
      sourceText_(
          QString::fromStdString(request.source.program.empty()
                                     ? request.source.armPath + " + " + request.source.miniMcuPath
                                     : request.source.program)),
      confirmed_(request.yes) {}

// Prepare must run first: it installs the device-change watch that the driver's restart waits
// depend on.
int UpdateRun::Run() {
    Prepare();
    const Operation::Result result = RunOperation();
    ReportKnown(result);
    return ReportEnding(result);
}

void UpdateRun::Prepare() {
    report_.Fields().insert(QStringLiteral("device"), session_.DeviceJson());
    // An instrument named by --device may come back from its restarts under another node; the
    // operation goes on only with the same serial number.
    pinnedPath_ = link_.DevicePath();
    link_.FollowDeviceAcrossRestarts();
    // The watch is connected once and stays for the whole run.
    WatchPresence();
}

void UpdateRun::WatchPresence() {
    QObject::connect(&link_, &link::InstrumentLink::deviceChange, &link_, [this] {
        // Every device change is handled by the link first. A departure is recorded by OR, so it
        // is not lost when a later event reports none.
        const link::DeviceChangeOutcome outcome = link_.HandleDeviceChange();
        presence_.released = presence_.released || outcome.released;
        if (outcome.checkOutTried) presence_.state = outcome.state;
    });
}

// Waits until the instrument has left and is owned again. After the transfer, one that never
// left is asked in place (false); one that left and did not come back fails the update.
bool UpdateRun::WaitForRestart(const char* what, bool mayStay) {
    const int64_t restartTimeoutMs = request_.restartTimeoutMs;
    // Succeeds when the instrument has left since the last reset and is not NotConnected now. With
    // the default 20000 ms, the failure text reads "within 20 s".
    if (!RunUntil(
            [this] {
                return presence_.released && presence_.state != link::ConnectionState::NotConnected;
            },
            static_cast<int>(restartTimeoutMs))) {
        // Only after the transfer (mayStay) does an instrument that never left return false, so
        // the operation can ask it in place. A departure without a return always fails.
        if (mayStay && !presence_.released) return false;
        throw UpdateFailed(
            std::string("the instrument did not come back ") + what + " within " +
            core::FormatScaled(restartTimeoutMs, 3, restartTimeoutMs % 1000 ? 3 : 0) +
            " s; "
            "restart it with its four keys held down and run the update again");
    }
    // Coming back while occupied stops the update with the occupied message instead of a success.
    if (presence_.state == link::ConnectionState::Occupied)
        throw CommandError("occupied", kExitUnavailable,
                           OccupiedMessage() + " (after the instrument restarted)");
    return true;
}

UpdateRun::Operation::Driver UpdateRun::MakeDriver() {
    Operation::Driver driver;
    driver.buildImage = [this](const firmware::TDeviceInfo& info, uint16_t productId,
                               firmware::FlashImage& image) {
        return BuildImage(info, productId, image);
    };
    driver.consent = [this](const firmware::TDeviceInfo& info, const firmware::FlashImage& image) {
        return Consent(info, image);
    };
    // Waits ms with a condition that is never met, so device-change events are still handled
    // during the pause.
    driver.pause = [](int ms) { RunUntil([] { return false; }, ms); };
    driver.waitForRestart = [this] {
        // After the transfer, an instrument that stays is tolerated. Before it, a note is printed
        // and the instrument must restart into its update mode.
        if (transferStarted_) return WaitForRestart("with the new firmware", true);
        report_.Note("the instrument restarts into its update mode");
        return WaitForRestart("in its update mode", false);
    };
    return driver;
}

firmware::FlashImageFault UpdateRun::BuildImage(const firmware::TDeviceInfo& info,
                                                uint16_t productId, firmware::FlashImage& image) {
    const ImageSource& source = request_.source;
    // Builds the image from the two HEX texts, or from the program's payloads for this product id;
    // both use the key derived from the instrument's identity.
    const firmware::FlashImageFault fault =
        source.program.empty()
            ? firmware::BuildFlashImage(source.miniMcuText, source.armText, firmware::KeyOf(info),
                                        image)
            : firmware::BuildFlashImageFromPayloads(firmware::ExecutablePayloads(source.program),
                                                    productId, firmware::KeyOf(info), image);
    outside_ = firmware::OutsideDataText(fault, image);
    // A program for the other product would be taken by this instrument all the same.
    const std::optional<uint16_t> named = firmware::ProductNamedBy(image);
    // The product check applies only to an image built without fault that names a product other
    // than the instrument's. Without --force, the identity and image go into the report, then this
    // throws before anything is sent. With --force, a single warning is printed.
    if (fault == firmware::FlashImageFault::None && named && *named != productId &&
        !productWarned_) {
        const std::string mismatch = "the ARM program is for USB product " +
                                     core::HexWord(*named, 4) + ", the instrument is " +
                                     core::HexWord(productId, 4);
        if (!request_.force) {
            report_.Fields().insert(QStringLiteral("before"), InfoJson(info));
            report_.Fields().insert(QStringLiteral("image"), ImageJson(image.size, image.checksum));
            throw CommandError("wrong-product", kExitNegative,
                               mismatch +
                                   "; give --force to flash it anyway (nothing was "
                                   "sent)");
        }
        report_.Note("warning: " + mismatch + "; flashed as --force asks");
        productWarned_ = true;
    }
    return fault;
}

bool UpdateRun::Consent(const firmware::TDeviceInfo& info, const firmware::FlashImage& image) {
    // With --yes, or after one consent, the operation goes on without asking.
    if (confirmed_) return true;
    const std::string differs = "the instrument runs firmware " +
                                core::HexWord(info.FirmwareChecksum, 8) + ", the image is " +
                                core::HexWord(image.checksum, 8);
    // Without a terminal on stdin no question can be asked, so the command stops as "outdated" and
    // names --yes.
    if (isatty(STDIN_FILENO) != 1)
        throw CommandError("outdated", kExitNegative,
                           differs + "; give --yes to update (nothing was sent)");
    report_.Note(differs);
    // A refusal throws "declined" here; nothing has been sent yet.
    if (!Ask(firmware::ConfirmationText(2)))
        throw CommandError("declined", kExitNegative, "not updated (nothing was sent)");
    confirmed_ = true;
    return true;
}

UpdateRun::Operation::Result UpdateRun::RunOperation() {
    // The operation exists only inside this method. Its signals use it as their context, so they
    // disconnect when it is destroyed.
    Operation update(link_, MakeDriver());
    QObject::connect(&update, &Operation::stateChanged, &update,
                     [this, &update](Operation::State state) { TellState(update, state); });
    QObject::connect(&update, &Operation::progress, &update,
                     [this](uint32_t offset, uint32_t size) { ShowProgress(offset, size); });
    const Operation::Result result = update.Run();
    if (bar_) {
        // After a complete transfer the bar is drawn at its full total before the closing newline.
        if (result.transfer.complete) bar_->Show(result.imageSize - firmware::kFirstSentOffset);
        bar_->End();
    }
    return result;
}

void UpdateRun::TellState(const Operation& update, Operation::State state) {
    // The presence watch counts departures from the moment a restart may begin.
    if (state == Operation::State::EnteringUpdate) presence_.released = false;
    // The identity and the image are told as soon as they are known, also when the update
    // stops at the question.
    if (state == Operation::State::Checking) {
        // The identity is added only when absent, so one already set by BuildImage's refusal
        // stays. The image is updated each time Checking is reached.
        const Operation::Result& known = update.Known();
        if (!report_.Fields().contains(QStringLiteral("before")))
            report_.Fields().insert(QStringLiteral("before"), InfoJson(known.before));
        report_.Fields().insert(QStringLiteral("image"),
                                ImageJson(known.imageSize, known.imageChecksum));
    }
    if (state == Operation::State::Transferring) {
        // The flag is set before the note is printed, so the next waitForRestart call is the wait
        // for the new firmware.
        transferStarted_ = true;
        report_.Note(firmware::kTransferNotesText);
    }
}

void UpdateRun::ShowProgress(uint32_t offset, uint32_t size) {
    // Bar totals and positions count from kFirstSentOffset: for a size of 1000 and an offset of
    // 100, the bar shows 0 of 900 at offset 100.
    if (!bar_) bar_.emplace(size - firmware::kFirstSentOffset);
    bar_->Show(offset - firmware::kFirstSentOffset);
}

// What the run came to know, whatever its ending: the identity before, the image, the blocks.
void UpdateRun::ReportKnown(const Operation::Result& result) {
    // The identity from the result replaces any earlier entry.
    report_.Fields().insert(QStringLiteral("before"), InfoJson(result.before));
    // The image is reported only when one was built: not on an image fault, and not with size 0.
    if (result.ending != Operation::Ending::ImageFault && result.imageSize != 0)
        report_.Fields().insert(QStringLiteral("image"),
                                ImageJson(result.imageSize, result.imageChecksum));
    // blocksWritten is reported when the transfer began and broke off, and when the update ended
    // as Updated or NotUpdated. It is also reported when a failure during the restart or
    // verification came after a complete transfer.
    if (result.failedIn == Operation::State::Transferring ||
        result.ending == Operation::Ending::Updated ||
        result.ending == Operation::Ending::NotUpdated ||
        (result.ending == Operation::Ending::Failed &&
         (result.failedIn == Operation::State::AwaitingRestart ||
          result.failedIn == Operation::State::Verifying) &&
         result.transfer.complete))
        report_.Fields().insert(QStringLiteral("blocksWritten"),
                                static_cast<qint64>(result.transfer.blocksWritten));
}

// Only Current and Updated return, both with kExitOk. Every other ending throws, either directly
// or through a [[noreturn]] helper, so no case falls into the next.
int UpdateRun::ReportEnding(const Operation::Result& result) {
    switch (result.ending) {
        case Operation::Ending::ImageFault:
            ThrowImageFault(result);
        case Operation::Ending::Current:
            report_.Line(std::string(firmware::kAlreadyCurrentText) + " (checksum " +
                         core::HexWord(result.imageChecksum, 8) + ")");
            return report_.Finish("current", kExitOk);
        case Operation::Ending::Declined:
            throw CommandError("declined", kExitNegative, "not updated (nothing was sent)");
        case Operation::Ending::Updated:
            // A changed device path is told, but the update still counts as done.
            if (link_.DevicePath() != pinnedPath_)
                report_.Note("the instrument came back as " + link_.DevicePath());
            report_.Fields().insert(QStringLiteral("after"), InfoJson(result.after));
            report_.Line("updated: the instrument runs firmware " +
                         core::HexWord(result.after.FirmwareChecksum, 8) + " (" +
                         std::to_string(result.transfer.blocksWritten) + " blocks)");
            return report_.Finish("updated", kExitOk);
        case Operation::Ending::NotUpdated:
            // The identity after the update goes into the report before the failure is thrown.
            report_.Fields().insert(QStringLiteral("after"), InfoJson(result.after));
            throw CommandError(
                "failed", kExitNegative,
                "the instrument did not take the image: it reports firmware " +
                    core::HexWord(result.after.FirmwareChecksum, 8) +
                    " after the update, the image is " + core::HexWord(result.imageChecksum, 8) +
                    "; restart it with its four keys held down and run the update again");
        case Operation::Ending::NotConfirmed:
            ThrowNotConfirmed(result);
        case Operation::Ending::RestartsIntoUpdateMode:
        case Operation::Ending::Transferred:
        // These endings, and any that return from the switch, are explained by ThrowFailure.
        case Operation::Ending::Failed:
            break;
    }
    ThrowFailure(result);
}

// Names the failing source: the HEX file path, or the payload number within the program. The
// reason is chosen in order: data outside the part, a missing or damaged payload, invalid miniMCU
// HEX, then invalid ARM HEX or no data in the required range.
void UpdateRun::ThrowImageFault(const Operation::Result& result) {
    const ImageSource& source = request_.source;
    const bool miniMcu = result.imageFault == firmware::FlashImageFault::MiniMcu;
    const std::string text =
        source.program.empty()
            ? (miniMcu ? source.miniMcuPath : source.armPath)
            : "payload " +
                  std::to_string(miniMcu ? firmware::kMiniMcuPayload
                                         : firmware::ArmPayloadNumber(result.productId)) +
                  " of " + source.program;
    const std::string why = !outside_.empty()         ? text + " holds " + outside_
                            : !source.program.empty() ? text + " is missing or damaged"
                            : miniMcu                 ? text + " is not a valid Intel HEX text"
                                                      : text +
                                            " is not a valid Intel HEX text or holds nothing from "
                                            "0x08004000 on";
    throw CommandError(
        "failed", kExitNegative,
        std::string(miniMcu ? firmware::kMiniMcuFailedText : firmware::kArmFailedText) + " (" +
            why + ")");
}

void UpdateRun::ThrowNotConfirmed(const Operation::Result& result) {
    // A restart without a complete transfer means the instrument came back with its old firmware.
    // This is reported with the checksum it gives; nothing was sent.
    if (result.restarted && !result.transfer.complete) {
        report_.Fields().insert(QStringLiteral("after"), InfoJson(result.after));
        throw CommandError(
            "not-confirmed", kExitNegative,
            "the instrument restarted, but not into its update mode: it reports "
            "firmware " +
                core::HexWord(result.after.FirmwareChecksum, 8) +
                "; nothing was sent. Restart it with its four keys held down and run the "
                "update again");
    }
    // After a transfer, the unconfirmed identity is explained as no answer, departure, or the
    // link's fault word.
    throw CommandError("not-confirmed", kExitNegative,
                       "the image was transferred (" +
                           std::to_string(result.transfer.blocksWritten) +
                           " blocks) but the new firmware is not confirmed: " +
                           (result.error.fault == link::Fault::NoAnswer
                                ? std::string("the instrument did not answer the identity request")
                            : result.error.fault == link::Fault::Departed
                                ? std::string("the instrument went away before it answered")
                                : std::string("its identity could not be read (") +
                                      link::FaultWord(result.error.fault) + ")") +
                           "; run the update again to check it");
}

// An ending that failed: where it broke off says why.
void UpdateRun::ThrowFailure(const Operation::Result& result) {
    // An instrument replaced after a restart or a complete transfer is told first, whatever state
    // failed. The message names the original serial number.
    if (result.error.fault == link::Fault::Replaced &&
        (result.restarted || result.transfer.complete)) {
        const std::string serial = std::to_string(result.before.SerialNumber);
        throw UpdateFailed("instrument " + serial +
                           " restarted, but another instrument answered after the restart; " +
                           serial +
                           " may be left in its update mode: give --device with its path and run "
                           "the update again");
    }
    switch (result.failedIn) {
        case Operation::State::ReadingIdentity:
        case Operation::State::Verifying:
            // Identity failures, before or after the transfer, go through the session with texts
            // for no answer, departure and a wrong answer length.
            session_.Throw(result.error,
                           "the instrument did not answer the identity request within 5 s",
                           "the instrument went away before it answered the identity request",
                           "the instrument's identity answer has " +
                               std::to_string(result.error.received) + " bytes, not 36");
        case Operation::State::EnteringUpdate:
            // A restart seen while entering update mode is told apart from a command the
            // instrument did not take.
            if (result.restarted)
                throw UpdateFailed("the instrument restarted again instead of taking the image");
            throw UpdateFailed("the instrument did not take the command to enter its update mode");
        case Operation::State::Transferring:
            throw UpdateFailed("the transfer broke off after " +
                               std::to_string(result.transfer.blocksWritten) + " of " +
                               std::to_string(firmware::FirmwareBlockCount(result.imageSize)) +
                               " blocks");
        default:
            break;
    }
    // Any other state is explained only by the link's fault word.
    throw UpdateFailed(std::string("the update ended in ") + link::FaultWord(result.error.fault));
}

// The block count is derived from the size by FirmwareBlockCount.
QJsonObject UpdateRun::ImageJson(uint32_t size, uint32_t checksum) const {
    return QJsonObject{
        {QStringLiteral("source"), sourceText_},
        {QStringLiteral("size"), static_cast<qint64>(size)},
        {QStringLiteral("checksum"), static_cast<qint64>(checksum)},
        {QStringLiteral("blocks"), static_cast<qint64>(firmware::FirmwareBlockCount(size))}};
}

}  // namespace

int InstrumentUpdate(Args& args, const InstrumentOptions& options, Report& report) {
    // The request is parsed and the image source found before any instrument is opened, so usage
    // and file errors leave the instrument alone.
    const UpdateRequest request = TakeUpdateRequest(args);
    // After a restart the instrument is known again only by its identity: two that share a
    // serial number could be taken for each other.
    RefuseSharedSerials();
    CommandSession session(options);
    UpdateRun run(request, session, report);
    // The run holds references to request and session, which live until it returns.
    return run.Run();
}

}  // namespace rx350::tool
