// rx350-tool instrument watch: stays attached to the instrument and prints (and records) every
// finished test as it arrives, tests started with the instrument's own key included, until it
// is interrupted: a station without the window.
#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

#include "core/history/history_export.h"
#include "core/protocol/protocol.h"
#include "history_commands/history_options.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"
#include "instrument_commands/instrument_bodies.h"
#include "store/forwarder.h"
#include "store/history_config.h"
#include "store/history_writer.h"

namespace rx350::tool {

namespace {

// Runs until interrupted, printing each finished test result from the instrument link and, when
// recording is enabled, also writing it to the history store. The link's message handler does the
// per-result work: it parses the record, writes it through the HistoryWriter, wakes the Forwarder
// if there is one, and prints one line. A Qt event loop then runs until either the link reports
// departure or a 50 ms timer sees the flag that the signal handlers set. After the loop, the
// result and lost counters pick the exit code, the status and an optional closing JSON line.
std::atomic<bool> g_interrupted{false};

// Installed for SIGINT and SIGTERM, it only stores the atomic flag; quitting the event loop is
// left to the timer that polls it.
extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
}

// Each line is flushed at once, so a program reading the pipe gets every result as it arrives
// instead of when the buffer fills.
void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// {"command", "status", "exitCode", ...} on one line, the last line of a watch.
void PrintEnd(const QJsonObject& fields) {
    PrintLine(QJsonDocument(fields).toJson(QJsonDocument::Compact).toStdString());
}

}  // namespace

int InstrumentWatch(Args& args, const InstrumentOptions& options, Report& report) {
    RecordingOptions recording = TakeRecordingOptions(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    // Any --serial value is refused here, before the session opens, so no instrument exchange
    // happens.
    if (!recording.serial.empty())
        throw UsageError("a watch records many cables: --serial belongs to 'instrument test'");

    CommandSession session(options);
    link::InstrumentLink& link = session.Link();
    InstrumentContext context;
    // Without recording, the context carries only the product id; with recording,
    // ReadInstrumentContext replaces it whole.
    context.productId = session.ProductId();
    std::unique_ptr<history::HistoryWriter> writer;
    std::unique_ptr<history::Forwarder> forwarder;
    if (recording.enabled) {
        context = ReadInstrumentContext(session, report);
        const QString path = StorePath({recording.db, {}});
        writer = std::make_unique<history::HistoryWriter>(path);
        // What ended programs left (side files, journals) is stored before the first test.
        writer->Retry();
        const QString server =
            history::ServerAddress(history::ProgramOption(QStringLiteral("Server")));
        // With no server address nothing is forwarded; an address that CheckAddress refuses is
        // only noted, and results are still written to the local file.
        if (!server.isEmpty()) {
            if (const history::StoreResult<> checked =
                    history::PostgresStore::CheckAddress(server.toStdString());
                !checked)
                report.Note("not forwarding: " + checked.error().message);
            else
                forwarder =
                    std::make_unique<history::Forwarder>(path, server.toStdString(), nullptr);
        }
    }
    report.Note("watching " + session.Path() + "; every finished test is printed" +
                (recording.enabled ? " and recorded" : "") + " until interrupted");

    int64_t results = 0;
    int64_t lost = 0;
    bool departed = false;
    QEventLoop loop;
    // The lambda captures locals by reference; that holds because this frame stays alive inside
    // loop.exec() while messages are handled. Message types other than MSG_TEST_RESULT are
    // ignored.
    link.SetMessageHandler([&](uint32_t type, const uint8_t* payload, uint32_t length) {
        if (type != link::MSG_TEST_RESULT) return;
        const link::Outcome<results::TTestResult> taken = link::TakeResultRecord(payload, length);
        // A record that cannot be taken is noted with its length and skipped; it counts toward
        // neither results nor lost.
        if (!taken) {
            report.Note("必须更新固件才能正常工作！ (a result record of " + std::to_string(length) +
                        " bytes; this program reads 172)");
            return;
        }
        history::HistoryRecord record = BuildRecord(*taken, recording, context);
        QJsonObject stored;
        if (writer) {
            const Recording written = WriteRecord(*writer, record, report);
            stored = written.json;
            // Any nonzero lost count decides the exit code, whatever ended the watch.
            if (written.lost) {
                ++lost;
                report.Note(written.message);
            }
            if (forwarder) forwarder->Wake();
        }
        ++results;
        if (options.json) {
            std::string line = history::RecordJson(record);
            // This relies on RecordJson ending with '}': {"a":1} becomes {"a":1,"history":null}
            // when no writer exists.
            line.pop_back();  // the closing brace: the recording's fields follow
            line += ",\"history\":" +
                    (writer ? QJsonDocument(stored).toJson(QJsonDocument::Compact).toStdString()
                            : std::string("null")) +
                    "}";
            PrintLine(line);
        } else {
            PrintLine(ResultLine(record));
        }
    });
    session.WatchDeparture([&] {
        departed = true;
        loop.quit();
    });
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    // The signal handler never touches Qt; this timer turns the flag into loop.quit() within about
    // 50 ms.
    QTimer interrupted;
    QObject::connect(&interrupted, &QTimer::timeout, &loop, [&] {
        if (g_interrupted.load()) loop.quit();
    });
    interrupted.start(std::chrono::milliseconds(50));
    // Posting is enabled last, after the handler, the departure watch and the timer are in place.
    link.EnablePosting();
    loop.exec();
    // The default actions come back, so a later interrupt ends the program as usual.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    // Results that no file could keep outweigh how the watch ended: the caller must hear of them.
    const int exitCode = lost > 0 ? kExitNotRecorded : departed ? kExitUnavailable : kExitOk;
    const std::string status = lost > 0 ? "not-recorded" : departed ? "departed" : "interrupted";
    std::string message =
        departed ? std::string(kNotConnectedText) + ": the instrument went away" : std::string();
    // Example: lost = 2 with departure gives status "not-recorded" and the message "2 results NOT
    // RECORDED (see above); " followed by the departure text.
    if (lost > 0)
        message = std::to_string(lost) + " results NOT RECORDED (see above)" +
                  (message.empty() ? "" : "; " + message);
    if (!message.empty()) report.Note(message);
    // JSON output ends with one compact line; text output only notes the result count.
    if (options.json) {
        QJsonObject end;
        end.insert(QStringLiteral("command"), QStringLiteral("instrument watch"));
        end.insert(QStringLiteral("status"), QString::fromStdString(status));
        end.insert(QStringLiteral("exitCode"), exitCode);
        end.insert(QStringLiteral("results"), static_cast<qint64>(results));
        end.insert(QStringLiteral("notRecorded"), static_cast<qint64>(lost));
        if (!message.empty())
            end.insert(QStringLiteral("message"), QString::fromStdString(message));
        PrintEnd(end);
    } else {
        report.Note(std::to_string(results) + " results");
    }
    return exitCode;
}

}  // namespace rx350::tool
