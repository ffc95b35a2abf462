/*
 * Implements the history list, export, stats and sync commands and the help table that makes them
 * and the certificate command available. Each command takes its options, opens a store through
 * OpenForReading or a HistoryWriter, and reports through Report, except that list and export
 * stream results to standard output as the store yields them. Sync first stores results kept in
 * the side file and then forwards local results to a PostgreSQL server in batches until none are
 * left. HistoryCommands exposes the table with each command's usage, help text and runner.
 */
#include "history_commands/history_commands.h"

#include <QFile>
#include <QJsonArray>
#include <QSaveFile>
#include <cstdio>

#include "core/base/text_columns.h"
#include "core/history/history_export.h"
#include "core/history/history_time.h"
#include "history_commands/history_certificate.h"
#include "history_commands/history_options.h"
#include "store/forwarder.h"
#include "store/history_config.h"
#include "store/history_writer.h"

namespace rx350::tool {

namespace {

using history::HistoryRecord;

// Writes the bytes as they are, with no newline added and no encoding change.
void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Prints results as the store yields them; in JSON mode it writes the whole document itself,
// including status and exit code, instead of using report.Finish.
int List(Args& args, const InstrumentOptions& options, Report& report) {
    const StoreChoice choice = TakeStoreChoice(args);
    const history::HistoryFilter filter = TakeFilter(args);
    const int64_t limit = TakeLimit(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    const OpenedStore store = OpenForReading(choice);

    // Printed as it is read, so a million results take no more memory than one.
    int64_t count = 0;
    // The opening is written before any result, so results can be streamed between it and the
    // closing part.
    if (options.json) Print("{\"command\":\"history list\",\"results\":[");
    const auto each = [&](const HistoryRecord& r) {
        if (options.json) {
            // count doubles as a first-item test: the first result gets no comma in front of it.
            Print((count ? ",\n" : "\n") + history::RecordJson(r));
        } else {
            const std::string line = ResultLine(r);
            Print(line + "\n");
        }
        ++count;
        return true;
    };
    history::StoreResult<> read;
    // With an empty store ForEach is never called, so read keeps its default value and count stays
    // 0.
    if (!store.empty) read = store.queries->ForEach(filter, limit, each);
    if (options.json) {
        const int exitCode = read ? 0 : 1;
        std::string tail = "\n],\"count\":" + std::to_string(count) +
                           ",\"store\":" + history::JsonString(store.where) + ",\"status\":\"" +
                           (read ? "ok" : "error") + "\",\"exitCode\":" + std::to_string(exitCode);
        if (!read) tail += ",\"message\":" + history::JsonString(read.error().message);
        Print(tail + "}\n");
        std::fflush(stdout);
        if (!read) report.Note(read.error().message);
        return exitCode;
    }
    // Output is flushed before any Failure, so the lines already printed come before the error
    // message.
    std::fflush(stdout);
    if (!read) throw Failure(read.error().message);
    if (store.empty) report.Note("no results recorded yet (" + store.where + ")");
    return 0;
}

// Writes CSV or JSON to a file or standard output through ExportResults; exactly one of --csv and
// --json must be given.
int Export(Args& args, const InstrumentOptions& options, Report& report) {
    const bool csv = TakeFlag(args, "--csv");
    const std::string output = TakeValue(args, "-o");
    const StoreChoice choice = TakeStoreChoice(args);
    const history::HistoryFilter filter = TakeFilter(args);
    const int64_t limit = TakeLimit(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    // --json selects the JSON format here.
    if (csv == options.json) throw UsageError("choose one format: --csv or --json");
    const OpenedStore store = OpenForReading(choice);

    // A file is written beside its place and put there whole, or not at all.
    QSaveFile file(QString::fromStdString(output));
    // QSaveFile is only opened for a real path; for - or no -o the results go through a QFile
    // opened on stdout.
    QFile standardOutput;
    QIODevice* out = &file;
    if (output.empty() || output == "-") {
        if (!standardOutput.open(stdout, QIODevice::WriteOnly)) throw Failure("cannot write");
        out = &standardOutput;
    } else if (!file.open(QIODevice::WriteOnly)) {
        throw Failure(output + ": cannot write: " + file.errorString().toStdString());
    }
    // Records any short write so that a full disk or closed pipe turns into a Failure after the
    // export.
    bool writeFailed = false;
    // Returns false once a write has fallen short, and stays false from then on.
    const auto write = [&](std::string_view text) {
        if (out->write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()))
            writeFailed = true;
        return !writeFailed;
    };
    // A null store is passed when the history is empty, and ExportResults then does the rest.
    const history::StoreResult<int64_t> read = history::ExportResults(
        store.empty ? nullptr : store.queries.get(), filter, limit,
        csv ? history::ExportFormat::Csv : history::ExportFormat::Json, write);
    if (!read) throw Failure(read.error().message);
    // commit puts the finished file in place; a QSaveFile that is not committed is thrown away, so
    // a failed export leaves no partial file.
    if (writeFailed || (out == &file && !file.commit()))
        throw Failure((output.empty() ? std::string("standard output") : output) +
                      ": cannot write: " + out->errorString().toStdString());
    standardOutput.close();
    report.Note(std::to_string(*read) + " results exported" +
                (output.empty() || output == "-" ? std::string() : " to " + output));
    return 0;
}

// Goes through qint64, the 64-bit integer type QJsonValue takes.
QJsonValue Int(int64_t value) {
    return QJsonValue(static_cast<qint64>(value));
}

// Gives one counter set as a JSON object; the same shape is used for the total and for each
// station, day and product.
QJsonObject CountersJson(const history::Counters& c) {
    QJsonObject json;
    json.insert(QStringLiteral("tested"), Int(c.tested));
    json.insert(QStringLiteral("ok"), Int(c.ok));
    json.insert(QStringLiteral("ng"), Int(c.Ng()));
    // A yield that Counters cannot give is written as JSON null.
    json.insert(QStringLiteral("yield"), c.Yield() ? QJsonValue(*c.Yield()) : QJsonValue());
    json.insert(QStringLiteral("firstTested"), Int(c.firstTested));
    json.insert(QStringLiteral("firstOk"), Int(c.firstOk));
    json.insert(QStringLiteral("firstPassYield"),
                c.FirstPassYield() ? QJsonValue(*c.FirstPassYield()) : QJsonValue());
    QJsonObject ng;
    // ngPerItem and kItemKeys share one order, so index i names the same item in both.
    for (size_t i = 0; i < c.ngPerItem.size(); ++i)
        ng.insert(QString::fromLatin1(history::kItemKeys[i]), Int(c.ngPerItem[i]));
    json.insert(QStringLiteral("ngPerItem"), ng);
    return json;
}

// PercentText is given the optional yields as they are, including empty ones.
std::string CountersLine(const history::Counters& c) {
    return "tested " + std::to_string(c.tested) + "  OK " + std::to_string(c.ok) + "  NG " +
           std::to_string(c.Ng()) + "  yield " + history::PercentText(c.Yield()) +
           "  first-pass yield " + history::PercentText(c.FirstPassYield());
}

// The grid's item names, in kItemKeys order.
const std::array<const char*, history::kItemCount> kItemNames = {
    "Vcc",      "Gnd",   "D+",       "D-",     "屏蔽线",  "芯片协议",
    "芯片程序", "MOS管", "待机电压", "76数据", "78(MSN)", "7A(ASN)"};

// An empty store still reports, with a default StatsReport, so its counts and lists are empty
// rather than an error.
int Stats(Args& args, const InstrumentOptions&, Report& report) {
    const StoreChoice choice = TakeStoreChoice(args);
    const history::HistoryFilter filter = TakeFilter(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    const OpenedStore store = OpenForReading(choice);
    history::StatsReport stats;
    if (!store.empty) {
        history::StoreResult<history::StatsReport> counted = store.queries->Stats(filter);
        if (!counted) throw Failure(counted.error().message);
        stats = std::move(*counted);
    }
    report.Fields().insert(QStringLiteral("store"), QString::fromStdString(store.where));
    report.Fields().insert(QStringLiteral("total"), CountersJson(stats.total));
    QJsonArray stations;
    for (const auto& [station, c] : stats.perStation) {
        QJsonObject json = CountersJson(c);
        json.insert(QStringLiteral("station"), QString::fromStdString(station));
        stations.append(json);
    }
    report.Fields().insert(QStringLiteral("perStation"), stations);
    QJsonArray days;
    for (const auto& [day, c] : stats.perDay) {
        QJsonObject json = CountersJson(c);
        json.insert(QStringLiteral("day"), QString::fromStdString(day));
        days.append(json);
    }
    report.Fields().insert(QStringLiteral("perDay"), days);
    QJsonArray products;
    for (const auto& [product, c] : stats.perProduct) {
        QJsonObject json = CountersJson(c);
        json.insert(QStringLiteral("product"), QString::fromStdString(product));
        products.append(json);
    }
    report.Fields().insert(QStringLiteral("perProduct"), products);

    report.Line(CountersLine(stats.total));
    std::string ng;
    for (size_t i = 0; i < stats.total.ngPerItem.size(); ++i)
        if (stats.total.ngPerItem[i] > 0)
            ng += std::string(ng.empty() ? "" : ", ") + kItemNames[i] + " " +
                  std::to_string(stats.total.ngPerItem[i]);
    report.Line("NG per item: " + (ng.empty() ? std::string("none") : ng));
    // Pads each station name to the widest one plus two columns, so the counters start in one
    // column.
    int width = 0;
    for (const auto& entry : stats.perStation)
        width = std::max(width, core::TerminalColumns(entry.first));
    report.Line("per station:");
    for (const auto& [station, c] : stats.perStation)
        report.Line("  " + history::TerminalText(core::PadToColumns(station, width + 2)) +
                    CountersLine(c));
    report.Line("per day:");
    for (const auto& [day, c] : stats.perDay) report.Line("  " + day + "  " + CountersLine(c));
    // Only results tested as a product are counted per product; without any the report ends
    // as it always did.
    if (!stats.perProduct.empty()) {
        int productWidth = 0;
        for (const auto& entry : stats.perProduct)
            productWidth = std::max(productWidth, core::TerminalColumns(entry.first));
        report.Line("per product:");
        for (const auto& [product, c] : stats.perProduct)
            report.Line("  " +
                        history::TerminalText(core::PadToColumns(product, productWidth + 2)) +
                        CountersLine(c));
    }
    return report.Finish("ok", 0);
}

// Stores what waits in the side file, then forwards local results to the server in batches, and
// reports how many were sent and how many still wait.
int Sync(Args& args, const InstrumentOptions&, Report& report) {
    const std::string db = TakeValue(args, "--db");
    std::string server = TakeValue(args, "--server");
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    // With no --server the address comes from the program's Server option through ServerAddress;
    // it may still be empty.
    if (server.empty())
        server =
            history::ServerAddress(history::ProgramOption(QStringLiteral("Server"))).toStdString();
    const QString path = db.empty() ? history::DefaultStorePath() : QString::fromStdString(db);
    report.Fields().insert(QStringLiteral("store"), path);

    // Results an earlier program could not store come in first.
    history::HistoryWriter writer(path);
    // Retry runs before anything is sent; if any result is still kept the command fails, rather
    // than forwarding while results are still outside the store.
    const history::HistoryWriter::Outcome kept = writer.Retry();
    report.Fields().insert(QStringLiteral("kept"), Int(kept.kept));
    if (kept.kept > 0)
        throw Failure(std::to_string(kept.kept) + " results still wait for the store: " +
                      (kept.problem ? kept.problem->message : std::string()));
    // The writer's SQLite store is the source of the forwarded results; without it there is
    // nothing to forward.
    history::SqliteStore* local = writer.Store();
    if (!local) throw Failure("cannot open " + path.toStdString());
    // No server is not a failure: the report says so, gives forwarded as 0 and exits with status
    // 0.
    if (server.empty()) {
        report.Line(
            "no server is named (--server, [History] Server= in Options.ini, "
            "RX350_HISTORY_SERVER): nothing to send");
        report.Fields().insert(QStringLiteral("forwarded"), 0);
        return report.Finish("no-server", 0);
    }
    // Shown without anything that could be a password (one there is refused below).
    const std::string shown = history::PostgresStore::DisplayAddress(server);
    report.Fields().insert(QStringLiteral("server"), QString::fromStdString(shown));
    // If the connection fails, the loop below never runs and **remote is never reached.
    history::StoreResult<std::unique_ptr<history::PostgresStore>> remote =
        history::PostgresStore::Connect(server);
    int64_t forwarded = 0;
    std::optional<history::StoreError> failure;
    if (!remote) failure = remote.error();
    // Sends batch after batch until one sends nothing or an error occurs, adding up what was sent.
    while (!failure) {
        history::StoreResult<int64_t> sent = history::ForwardBatch(*local, **remote);
        if (!sent)
            failure = sent.error();
        else if (*sent == 0)
            break;
        else
            forwarded += *sent;
    }
    // The waiting count is kept per server address, so another server starts with everything it
    // lacks.
    const history::StoreResult<int64_t> waiting = local->UnforwardedCount(server);
    report.Fields().insert(QStringLiteral("forwarded"), Int(forwarded));
    // -1 in JSON and ? in text mean the waiting count could not be read.
    report.Fields().insert(QStringLiteral("waiting"), Int(waiting ? *waiting : -1));
    report.Line(std::to_string(forwarded) + " results sent to " + shown + "; " +
                (waiting ? std::to_string(*waiting) : std::string("?")) + " waiting");
    // A failure still reports the results forwarded before it; the status word comes from the
    // fault kind and the exit status is 1.
    if (failure) return report.Finish(history::StoreFaultWord(failure->fault), 1, failure->message);
    return report.Finish("ok", 0);
}

// Each runner names its command for the report and hands its body to RunHistoryCommand.
int RunList(Args args) {
    return RunHistoryCommand("history list", std::move(args), List);
}
int RunExport(Args args) {
    return RunHistoryCommand("history export", std::move(args), Export);
}
int RunStats(Args args) {
    return RunHistoryCommand("history stats", std::move(args), Stats);
}
int RunSync(Args args) {
    return RunHistoryCommand("history sync", std::move(args), Sync);
}

// Help text shared by several commands; the macros join onto adjacent string literals and are
// undefined after the table.
#define RX350_HISTORY_STORE_HELP                                                          \
    "\n\nThe store: --db FILE (an SQLite history), --server URL (the plant's PostgreSQL " \
    "server), or by\n"                                                                    \
    "default the station's own history that the window and 'instrument test' write\n"     \
    "($XDG_DATA_HOME/rx350/history.sqlite)."

#define RX350_HISTORY_FILTER_HELP                                                               \
    "\nFilters: --since TIME, --until TIME (ISO 8601: 2024-05-01, 2024-05-01T08:00,\n"          \
    "2024-05-01T08:00:00+08:00; a date alone is a whole day, --until included; a time without " \
    "an\n"                                                                                      \
    "offset is local time), --serial TEXT, --verdict ok|ng, --station NAME, --lot TEXT,\n"      \
    "--product PART[@REV] (the results tested as that product)."

// Each entry gives the command name, its usage line, its help text and the function that runs it.
const Command kHistoryCommands[] = {
    {"history list", "history list [FILTERS] [--limit N] [--db FILE | --server URL] [--json]",
     "Lists the recorded results newest first (all of them, or the newest N): local time,\n"
     "verdict, serial and attempt, station, lot, operator and the items that failed. JSON: one\n"
     "document {\"results\": [...], \"count\", \"store\"}, each result as 'history export "
     "--json' writes it." RX350_HISTORY_STORE_HELP RX350_HISTORY_FILTER_HELP
     "\nExit status: 0 listed; 1 the store cannot be read.",
     RunList},
    {"history export",
     "history export --csv|--json [-o FILE] [FILTERS] [--limit N] [--db FILE | --server URL]",
     "Writes the results newest first to FILE (whole or not at all) or standard output.\n"
     "CSV: UTF-8 with a byte order mark, RFC 4180, lines ended by CR LF; the header:\n"
     "  uuid,time_utc,local_time,utc_offset_minutes,station,operator,serial,lot,attempt,source,\n"
     "  instrument_serial,product_id,firmware_checksum,verdict,cable_type,vbus_ohm,gnd_ohm,"
     "dp_ohm,\n"
     "  dm_ohm,standby_v,vbus_drop_v,gnd_drop_v, ITEM_measured,ITEM_reference,ITEM_verdict for "
     "each\n"
     "  ITEM of vcc,gnd,dp,dm,shield,chip_protocol,chip_program,mos,standby,data76,msn,asn,\n"
     "  record_hex,limits_hex\n"
     "A text field that begins with = + - @, a tab or a carriage return gets a leading "
     "apostrophe so\n"
     "a spreadsheet never runs it as a formula; number columns are plain numbers.\n"
     "JSON: an array with one object per result on each line." RX350_HISTORY_STORE_HELP
         RX350_HISTORY_FILTER_HELP "\nExit status: 0 written; 1 the store cannot be read or "
     "FILE cannot be written.",
     RunExport},
    {"history stats", "history stats [FILTERS] [--db FILE | --server URL] [--json]",
     "Counts the results: tested, OK, NG, yield (OK / tested), first-pass yield (first tests "
     "of a\n"
     "serial that passed / first tests; a result without a serial counts as a first test), NG "
     "per\n"
     "item, and the same per station, per day (the station's local date) and, for results "
     "tested as a\n"
     "product, per product (PART@REV). JSON: \"total\", \"perStation\", \"perDay\" and "
     "\"perProduct\" with\n"
     "\"tested\", \"ok\", \"ng\", \"yield\", \"firstTested\", \"firstOk\",\n"
     "\"firstPassYield\", \"ngPerItem\"." RX350_HISTORY_STORE_HELP RX350_HISTORY_FILTER_HELP
     "\nExit status: 0 counted; 1 the store cannot be read.",
     RunStats},
    {"history sync", "history sync [--db FILE] [--server URL] [--json]",
     "Stores the results that wait in the side file (history.sqlite.pending) and sends every "
     "result\n"
     "not yet on the server to it, as the window's forwarder does: each is stored there once,\n"
     "however often it is sent. The server: --server URL, else RX350_HISTORY_SERVER, else\n"
     "[History] Server= of rx350's Options.ini. A password never goes in the address: libpq "
     "reads it\n"
     "from ~/.pgpass (or PGPASSFILE) or a service file. JSON: \"forwarded\", \"waiting\", "
     "\"kept\".\n"
     "Exit status: 0 nothing waits; 1 the store or the server failed (status \"unreachable\", "
     "\"refused\",\n"
     "\"failed\", ...). What was sent is kept per server: a station that forwards to another "
     "server\n"
     "sends it everything it lacks.",
     RunSync},
    {"history certificate",
     "history certificate --serial S [--uuid U] -o FILE.pdf [--language sc|tc|en] [--db FILE | "
     "--server URL] [--json]",
     "Writes the test certificate of a cable as one A4 page: the verdict, serial, lot, station,\n"
     "operator, time, instrument serial and firmware, every row with its measured value, limit\n"
     "and verdict, a gauge per measured row, and the SHA-256 of the stored raw record, which\n"
     "'history list --json' shows as \"recordSha256\". The serial's newest result, or the one\n"
     "--uuid names. JSON: \"file\", \"uuid\", \"serial\", \"attempt\", \"result\", "
     "\"recordSha256\"." RX350_HISTORY_STORE_HELP
     "\nExit status: 0 written; 1 no such result, the store cannot be read or FILE cannot be\n"
     "written.",
     RunCertificate},
};

#undef RX350_HISTORY_STORE_HELP
#undef RX350_HISTORY_FILTER_HELP

}  // namespace

// The span refers to the static table, so it stays valid for the whole program.
std::span<const Command> HistoryCommands() {
    return kHistoryCommands;
}

}  // namespace rx350::tool
