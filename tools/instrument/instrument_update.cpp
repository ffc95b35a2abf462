// rx350-tool instrument update: the firmware check and update of the main window, run by the
// same widget-free steps (firmware/firmware_update.h), with a terminal progress bar and one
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

#include "firmware/firmware_update.h"
#include "instrument/instrument_bodies.h"
#include "link/instrument_link.h"
#include "link/protocol.h"
#include "platform/hid_controller.h"

namespace rx350::tool {

namespace {

// How long an instrument may stay off the bus while it restarts (into its update mode, or with
// the new firmware).
constexpr int kRestartTimeoutMs = 20000;
// Width of the terminal bar in cells. ProgressBar scales done/total to it, so a transfer half done
// fills 20 of the 40 cells.
constexpr int kProgressBarWidth = 40;

// Formats as 0x plus eight upper-case hex digits, e.g. 255 gives 0x000000FF; the twelve-byte
// buffer holds those ten characters and the terminator.
std::string Hex8(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Where the firmware images come from: the payload table of the program rx350, or two HEX files.
struct ImageSource {
    std::string program;  // rx350 with its payloads; empty when HEX files are given
    std::string armPath, miniMcuPath;
    std::vector<uint8_t> armText, miniMcuText;
};

// HEX files are accepted only as a pair and only without --program. They are read at once. A
// program is only checked to exist; its payloads are read later, once per round, by the caller.
ImageSource FindImages(Args& args) {
    ImageSource source;
    source.program = TakeValue(args, "--program");
    source.armPath = TakeValue(args, "--arm");
    source.miniMcuPath = TakeValue(args, "--minimcu");
    // Comparing the two emptiness flags catches either one of the pair given alone.
    if (source.armPath.empty() != source.miniMcuPath.empty())
        throw UsageError("--arm and --minimcu go together");
    if (!source.armPath.empty()) {
        if (!source.program.empty()) throw UsageError("--program or --arm/--minimcu, not both");
        source.armText = ReadFile(source.armPath);
        source.miniMcuText = ReadFile(source.miniMcuPath);
        return source;
    }
    // Only that the file exists is checked here; a program without valid payloads shows up later
    // as a MiniMcu or Arm fault when the image is built.
    if (!source.program.empty()) {
        if (!QFileInfo(QString::fromStdString(source.program)).isFile())
            throw Failure(source.program + ": no such program");
        return source;
    }
    // The program installed beside the tool, or the build tree's layout.
    const QString here = QCoreApplication::applicationDirPath();
    // The installed copy is tried before the build tree. canonicalFilePath resolves the .. so the
    // report names a plain path.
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
    // Whether stderr is a terminal is decided once. The bar goes to stderr, leaving stdout for the
    // report.
    explicit ProgressBar(uint32_t total) : total_(total), terminal_(isatty(STDERR_FILENO) == 1) {}
    void Show(uint32_t done) {
        // A zero total counts as done (100%) instead of dividing by zero. The product is widened
        // to 64 bits so done*100 cannot overflow.
        const uint32_t percent =
            total_ ? static_cast<uint32_t>(uint64_t{done} * 100 / total_) : 100;
        if (terminal_) {
            // For example, 300 of 1200 gives 40*300/1200 = 10 '#' and 30 '.'.
            const int filled =
                static_cast<int>(uint64_t{done} * kProgressBarWidth / (total_ ? total_ : 1));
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
        // Ends the redrawn line so later output starts on a fresh one; in log mode every line
        // already ended.
        if (terminal_) std::fputc('\n', stderr);
    }

private:
    uint32_t total_;
    bool terminal_;
    // ~0u matches no quarter, so the first Show always prints.
    uint32_t lastQuarter_ = ~0u;
};

// The connection as device-change events leave it, for the waits of the update.
struct Presence {
    bool released = false;  // the instrument in hand left (since the last reset)
    // Starts as Owned because the session already claimed the instrument before this is watched.
    link::ConnectionState state = link::ConnectionState::Owned;
};

// Runs the event loop until `done` or `timeoutMs`; true when done.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
    // A local event loop lets device-change signals be handled while waiting, and done is polled
    // every 10 ms. done is checked before exec, so a condition already true returns at once. The
    // final `|| done()` counts a condition that turned true on the same turn as the deadline as
    // done.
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
    deadline.start(timeoutMs);
    if (!done()) loop.exec();
    return !timedOut || done();
}

bool Ask(const std::string& question) {
    std::fprintf(stderr, "%s [y/N] ", question.c_str());
    std::fflush(stderr);
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    // Anything else, including an empty line or a closed stdin, counts as no.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
}

}  // namespace

// Each round reads the identity, builds the image keyed to it, and ends if the checksums already
// match. Otherwise, once confirmed, it sends the enter-update command. If the instrument must
// first restart into its update mode, the round waits for it and loops; a second such restart is a
// failure. Otherwise it waits, repeats the command, transfers the image with a progress bar, waits
// for the restart and checks the checksum the instrument then reports.
int InstrumentUpdate(Args& args, const InstrumentOptions& options, Report& report) {
    const bool yes = TakeFlag(args, "--yes");
    ImageSource source = FindImages(args);
    RejectUnknownOptions(args);
    // The command takes no positional arguments.
    ExpectCount(args, 0);

    InstrumentSession session(options);
    link::InstrumentLink& link = session.Link();
    report.Fields().insert(QStringLiteral("device"), session.DeviceJson());
    Presence presence;
    // released stays set until it is reset before the next command. state is taken only when a
    // check-out was tried, so other device changes keep the last state.
    QObject::connect(&link, &link::InstrumentLink::deviceChange, &link, [&] {
        const link::DeviceChangeOutcome outcome = link.HandleDeviceChange();
        presence.released = presence.released || outcome.released;
        if (outcome.checkOutTried) presence.state = outcome.state;
    });
    // Builds the error without throwing it, so callers write throw failed(...).
    const auto failed = [&](const std::string& why) {
        return InstrumentError("failed", kExitNegative,
                               std::string(firmware::kConnectionFailedText) + " (" + why + ")");
    };
    // Waits until the instrument has left and is owned again.
    const auto waitForRestart = [&](const char* what) {
        // Done needs both a departure and a state of Owned or Occupied. Occupied is then turned
        // into its own error. The 20 s in the message is kRestartTimeoutMs.
        if (!RunUntil(
                [&] {
                    return presence.released &&
                           presence.state != link::ConnectionState::NotConnected;
                },
                kRestartTimeoutMs))
            throw failed(std::string("the instrument did not come back ") + what +
                         " within 20 s; "
                         "restart it with its four keys held down and run the update again");
        if (presence.state == link::ConnectionState::Occupied)
            throw InstrumentError("occupied", kExitUnavailable,
                                  OccupiedMessage() + " (after the instrument restarted)");
    };
    const QString sourceText = QString::fromStdString(
        source.program.empty() ? source.armPath + " + " + source.miniMcuPath : source.program);

    // --yes confirms beforehand. A confirmation given in the first round carries into the round
    // after the restart, so the question is asked at most once.
    bool confirmed = yes;
    bool restarted = false;
    for (;;) {
        // The identity is read anew each round, since after a restart into update mode its
        // checksum, and with it the case chosen below, differ; the image key comes from this
        // reading.
        const firmware::TDeviceInfo info = session.ReadDeviceInfo();
        const uint16_t productId = link.ActiveProductId();
        // Only the first round's identity is kept as "before", so the report shows the firmware
        // that ran before any restart.
        if (!report.Fields().contains(QStringLiteral("before")))
            report.Fields().insert(QStringLiteral("before"),
                                   QJsonObject{{QStringLiteral("serialNumber"),
                                                static_cast<qint64>(info.SerialNumber)},
                                               {QStringLiteral("firmwareChecksum"),
                                                static_cast<qint64>(info.FirmwareChecksum)}});

        firmware::FlashImage image;
        // Both builders key the image to this instrument's identity. The payload table is chosen
        // by product id, while HEX files are used as they stand.
        const firmware::FlashImageFault fault =
            source.program.empty() ? firmware::BuildFlashImage(source.miniMcuText, source.armText,
                                                               firmware::KeyOf(info), image)
                                   : firmware::BuildFlashImageFromPayloads(
                                         firmware::ExecutablePayloads(source.program), productId,
                                         firmware::KeyOf(info), image);
        switch (fault) {
            case firmware::FlashImageFault::MiniMcu:
                throw InstrumentError(
                    "failed", kExitNegative,
                    std::string(firmware::kMiniMcuFailedText) + " (" +
                        (source.program.empty()
                             ? source.miniMcuPath + " is not a valid Intel HEX text"
                             : "payload 4 of " + source.program + " is missing or damaged") +
                        ")");
            case firmware::FlashImageFault::Arm:
                throw InstrumentError(
                    "failed", kExitNegative,
                    std::string(firmware::kArmFailedText) + " (" +
                        (source.program.empty()
                             ? source.armPath + " is not a valid Intel HEX text or holds nothing "
                                                "from 0x08004000 on"
                             : "payload " + std::to_string(firmware::ArmPayloadNumber(productId)) +
                                   " of " + source.program + " is missing or damaged") +
                        ")");
            case firmware::FlashImageFault::None:
                break;
        }
        // Inserting again replaces the entry of an earlier round, so the report holds the image
        // actually sent.
        report.Fields().insert(
            QStringLiteral("image"),
            QJsonObject{{QStringLiteral("source"), sourceText},
                        {QStringLiteral("size"), static_cast<qint64>(image.size)},
                        {QStringLiteral("checksum"), static_cast<qint64>(image.checksum)},
                        {QStringLiteral("blocks"),
                         static_cast<qint64>(firmware::FirmwareBlockCount(image.size))}});

        // Current ends with nothing sent. Ask needs a confirmation once. Proceed goes on without a
        // question.
        switch (firmware::CheckFirmware(info.FirmwareChecksum, image.checksum)) {
            case firmware::FirmwareCheck::Current:
                report.Line(std::string(firmware::kAlreadyCurrentText) + " (checksum " +
                            Hex8(image.checksum) + ")");
                return report.Finish("current", kExitOk);
            case firmware::FirmwareCheck::Ask:
                if (!confirmed) {
                    const std::string differs = "the instrument runs firmware " +
                                                Hex8(info.FirmwareChecksum) + ", the image is " +
                                                Hex8(image.checksum);
                    // With no terminal on stdin, nobody can answer, so the run refuses instead of
                    // reading a line that never comes.
                    if (isatty(STDIN_FILENO) != 1)
                        throw InstrumentError(
                            "outdated", kExitNegative,
                            differs + "; give --yes to update (nothing was sent)");
                    report.Note(differs);
                    if (!Ask(firmware::ConfirmationText(2)))
                        throw InstrumentError("declined", kExitNegative,
                                              "not updated (nothing was sent)");
                    confirmed = true;
                }
                break;
            case firmware::FirmwareCheck::Proceed:
                break;
        }

        // Every command goes to the instrument whose identity was read, and counts only when all
        // its reports were written.
        const std::weak_ptr<platform::HidDevice> instrument = link.ActiveDevice();
        // Only a weak_ptr is held. The sender fails once that device is gone or the link's active
        // device is another one, so no command reaches an instrument other than the one
        // identified.
        const firmware::CommandSender write =
            [&link, instrument](uint8_t command, const uint8_t* payload, int32_t length) {
                const std::shared_ptr<platform::HidDevice> device = instrument.lock();
                return device && device == link.ActiveDevice() &&
                       link.WriteCommand(command, payload, length);
            };

        // Cleared before the command that makes the instrument restart, so a departure seen
        // earlier cannot end the wait.
        presence.released = false;
        // Whether the transfer follows in this run depends on the product id and the checksum
        // read.
        write(link::CMD_ENTER_UPDATE, &firmware::kEnterUpdatePayload, 1);
        if (!firmware::TransferFollowsInThisRun(productId, info.FirmwareChecksum)) {
            // It restarts into its update mode and comes back reporting checksum 0; the next
            // round transfers without a question.
            if (restarted)
                throw failed("the instrument restarted again instead of taking the image");
            report.Note("the instrument restarts into its update mode");
            waitForRestart("in its update mode");
            restarted = true;
            continue;
        }

        // A plain wait of kEnterUpdateGapMs with events still handled, since done is never true;
        // the command is then sent again, and this time it must be taken.
        RunUntil([] { return false; }, firmware::kEnterUpdateGapMs);
        if (!write(link::CMD_ENTER_UPDATE, &firmware::kEnterUpdatePayload, 1))
            throw failed("the instrument did not take the command to enter its update mode");

        report.Note(firmware::kTransferNotesText);
        // The total leaves out the bytes below kFirstSentOffset. The callback subtracts the same
        // amount, so the bar runs from 0 to 100% over what is sent.
        ProgressBar bar(image.size - firmware::kFirstSentOffset);
        const firmware::TransferResult sent = firmware::TransferFlashImage(
            std::span<const uint8_t, firmware::kFlashImageSize>(image.bytes.data(),
                                                                firmware::kFlashImageSize),
            image.size, info.SerialNumber, write,
            [&](uint32_t offset) { bar.Show(offset - firmware::kFirstSentOffset); });
        // Makes a complete transfer end at 100% whatever the last callback reported; a broken one
        // keeps showing where it stopped.
        if (sent.complete) bar.Show(image.size - firmware::kFirstSentOffset);
        bar.End();
        // Recorded before the completeness check, so a failed run reports how far it got.
        report.Fields().insert(QStringLiteral("blocksWritten"),
                               static_cast<qint64>(sent.blocksWritten));
        if (!sent.complete)
            throw failed("the transfer broke off after " + std::to_string(sent.blocksWritten) +
                         " of " + std::to_string(firmware::FirmwareBlockCount(image.size)) +
                         " blocks");

        // The instrument checks the image and restarts with it; what it then reports is the end.
        waitForRestart("with the new firmware");
        // Read after the restart, so it comes from the firmware now running.
        const firmware::TDeviceInfo after = session.ReadDeviceInfo();
        report.Fields().insert(
            QStringLiteral("after"),
            QJsonObject{
                {QStringLiteral("serialNumber"), static_cast<qint64>(after.SerialNumber)},
                {QStringLiteral("firmwareChecksum"), static_cast<qint64>(after.FirmwareChecksum)}});
        // A checksum of 0 is the update mode: the image was rejected, whatever it summed to.
        if (after.FirmwareChecksum == 0 || after.FirmwareChecksum != image.checksum)
            throw InstrumentError(
                "failed", kExitNegative,
                "the instrument did not take the image: it reports firmware " +
                    Hex8(after.FirmwareChecksum) + " after the update, the image is " +
                    Hex8(image.checksum) +
                    "; restart it with its four keys held down and run the update again");
        report.Line("updated: the instrument runs firmware " + Hex8(after.FirmwareChecksum) + " (" +
                    std::to_string(sent.blocksWritten) + " blocks)");
        // Ends only when the checksum reported after the restart matches the image.
        return report.Finish("updated", kExitOk);
    }
}

}  // namespace rx350::tool
