/*
 * Turns the history commands' options into a store choice, a filter, a limit and recording
 * settings, and builds, stores and prints history records. TakeStoreChoice feeds OpenForReading,
 * which gives a query interface on a PostgreSQL server or an SQLite file, or an empty marker when
 * the default file was never made. On the recording side, TakeRecordingOptions and
 * ReadInstrumentContext gather what BuildRecord needs, and WriteRecord stores the record and
 * describes the outcome as JSON and report notes. The commands call the Take functions before
 * RejectUnknownOptions and ExpectCount check what is left.
 */
#include "history/history_options.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <cctype>

#include "core/text_columns.h"
#include "history/history_config.h"
#include "history/history_time.h"
#include "history/history_writer.h"
#include "history/postgres_store.h"
#include "history/sqlite_store.h"

namespace rx350::tool {

namespace {

// Lowers ASCII letters one byte at a time; bytes go through unsigned char so that bytes above 127
// never reach tolower as negative values.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The offset of this machine's local time at a civil time.
int LocalOffsetMinutes(const history::CivilTime& c) {
    // The offset comes from Qt's view of this machine's zone at that civil time, so it follows
    // daylight saving; offsetFromUtc is in seconds, and 28800 seconds at +08:00 gives 480 minutes.
    const QDateTime local(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second),
                          Qt::LocalTime);
    return local.offsetFromUtc() / 60;
}

// Reads one --since or --until value; the until flag tells FilterBoundMs which end of the range
// this bound is.
std::optional<int64_t> TakeBound(Args& args, const char* option, bool until) {
    const std::string text = TakeValue(args, option);
    // An empty value leaves the bound unset, so the filter is open on that side.
    if (text.empty()) return std::nullopt;
    const std::optional<history::IsoTime> time = history::ParseIso8601(text);
    if (!time)
        throw UsageError(std::string(option) +
                         " takes an ISO 8601 date or time (2024-05-01, 2024-05-01T08:00, "
                         "2024-05-01T08:00:00+08:00), not '" +
                         text + "'");
    // LocalOffsetMinutes is handed over as a function so FilterBoundMs can look up the local
    // offset for the civil time it is placing.
    return history::FilterBoundMs(*time, until, LocalOffsetMinutes);
}

// Reads the argument in the locale's 8-bit encoding, converts it to UTF-8 through QString, and
// only then applies CleanFreeText.
std::string Clean(const std::string& text) {
    return history::CleanFreeText(QString::fromLocal8Bit(text.c_str()).toStdString());
}

}  // namespace

// --db and --server are read even when neither is given; both empty means the station's default
// SQLite file.
StoreChoice TakeStoreChoice(Args& args) {
    StoreChoice choice;
    choice.db = TakeValue(args, "--db");
    choice.server = TakeValue(args, "--server");
    if (!choice.db.empty() && !choice.server.empty())
        throw UsageError("--db FILE or --server URL, not both");
    return choice;
}

// An empty --db falls back to DefaultStorePath, the same path Sync uses when --db is absent.
QString StorePath(const StoreChoice& choice) {
    return choice.db.empty() ? history::DefaultStorePath() : QString::fromStdString(choice.db);
}

history::HistoryFilter TakeFilter(Args& args) {
    history::HistoryFilter filter;
    filter.sinceMs = TakeBound(args, "--since", false);
    filter.untilMs = TakeBound(args, "--until", true);
    filter.serial = Clean(TakeValue(args, "--serial"));
    filter.station = Clean(TakeValue(args, "--station"));
    filter.lot = Clean(TakeValue(args, "--lot"));
    // Lowering first lets OK, Ok and ok all select passes; the error quotes the lowered text.
    const std::string verdict = Lower(TakeValue(args, "--verdict"));
    // Only ok and ng set pass; with no --verdict it keeps the filter's default, and anything else
    // is a usage error.
    if (verdict == "ok")
        filter.pass = true;
    else if (verdict == "ng")
        filter.pass = false;
    else if (!verdict.empty())
        throw UsageError("--verdict takes ok or ng, not '" + verdict + "'");
    return filter;
}

int64_t TakeLimit(Args& args) {
    const std::string text = TakeValue(args, "--limit");
    // An absent --limit gives 0, which List and Export pass straight to the store.
    return text.empty() ? 0 : ParseNumber(text, "--limit");
}

// Fills OpenedStore in one of three ways: a server connection, an SQLite store, or empty with no
// queries, which callers must check before using queries.
OpenedStore OpenForReading(const StoreChoice& choice) {
    OpenedStore opened;
    // A server takes precedence and its where text names the URL; TakeStoreChoice already ruled
    // out both being given.
    if (!choice.server.empty()) {
        history::StoreResult<std::unique_ptr<history::PostgresStore>> server =
            history::PostgresStore::Connect(choice.server);
        if (!server) throw Failure(server.error().message);
        opened.queries = std::move(*server);
        opened.where = "server " + choice.server;
        return opened;
    }
    const QString path = StorePath(choice);
    opened.where = path.toStdString();
    // Only the default path may be missing: it then counts as an empty history rather than an
    // error, so a station that never recorded anything lists nothing.
    if (choice.db.empty() && !QFileInfo::exists(path)) {
        opened.empty = true;
        return opened;
    }
    history::SqliteStore::Options options;
    // An explicit --db that does not exist still reaches Open, with mustExist set; any error there
    // becomes a Failure.
    options.mustExist = true;
    history::StoreResult<std::unique_ptr<history::SqliteStore>> store =
        history::SqliteStore::Open(path, options);
    if (!store) throw Failure(store.error().message);
    opened.queries = std::move(*store);
    return opened;
}

// --json is taken here, before the body runs, so it is gone from args when the body rejects
// unknown options.
int RunHistoryCommand(const char* name, Args args, const InstrumentBody& body) {
    InstrumentOptions options;
    options.json = TakeFlag(args, "--json");
    return RunToolCommand(name, std::move(args), options, body);
}

// Builds one fixed-column text line per result; for an ISO text like 2024-05-01T08:00:00+08:00
// characters 0 to 9 give the date and 11 to 18 the time.
std::string ResultLine(const history::HistoryRecord& r) {
    const std::string iso = history::FormatIso8601(r.timeUtcMs, r.utcOffsetMinutes);
    // Blank serial, lot and operator print as a dash so the columns after them stay in place.
    const auto orDash = [](const std::string& text) { return text.empty() ? "-" : text; };
    std::string line = iso.substr(0, 10) + " " + iso.substr(11, 8) + "  " + (r.pass ? "OK" : "NG") +
                       "  " + core::PadToColumns(orDash(r.serial), 18) + " #" +
                       core::PadToColumns(std::to_string(r.attempt), 3) + "  " +
                       core::PadToColumns(r.station, 14) + "  " +
                       core::PadToColumns(orDash(r.lot), 10) + "  " +
                       core::PadToColumns(orDash(r.operatorName), 10);
    // Joins the names of the items whose verdict is NG with commas, so NG rows for Vcc and D+ end
    // the line with "  NG: Vcc,D+".
    std::string ng;
    for (const history::ItemRow& row : r.rows)
        if (row.verdict == "NG") ng += (ng.empty() ? "" : ",") + row.item;
    if (!ng.empty()) line += "  NG: " + ng;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Trailing blanks left by padding the last column are cut off before the line is returned.
    return line;
}

RecordingOptions TakeRecordingOptions(Args& args) {
    RecordingOptions options;
    // Recording is on unless --no-history is given.
    options.enabled = !TakeFlag(args, "--no-history");
    options.db = TakeValue(args, "--db");
    options.serial = Clean(TakeValue(args, "--serial"));
    options.lot = Clean(TakeValue(args, "--lot"));
    options.operatorName = Clean(TakeValue(args, "--operator"));
    options.station = Clean(TakeValue(args, "--station"));
    return options;
}

// Each read is tried on its own: a failure adds a note and leaves that part empty, so a record can
// still be made without the identity or the limits.
InstrumentContext ReadInstrumentContext(InstrumentSession& session, Report& report) {
    InstrumentContext context;
    context.productId = session.ProductId();
    try {
        context.info = session.ReadDeviceInfo();
    } catch (const Failure& e) {
        report.Note(std::string("recorded without the instrument's identity: ") + e.what());
    }
    try {
        const std::array<uint8_t, settings::TInstrumentSettings::kSize> bytes =
            session.ReadSettings().ToBytes();
        // limits is emplaced only after ReadSettings and ToBytes returned, so a failed read leaves
        // it unset rather than set and unfilled.
        context.limits.emplace();
        std::copy(bytes.begin(), bytes.end(), context.limits->begin());
    } catch (const Failure& e) {
        report.Note(std::string("recorded without the limits in force: ") + e.what());
    }
    return context;
}

// Assembles a record from the options, the program settings and the instrument context, then takes
// the measured values from the test result.
history::HistoryRecord BuildRecord(const results::TTestResult& result,
                                   const RecordingOptions& options,
                                   const InstrumentContext& context) {
    history::HistoryRecord record;
    // Stamping comes first, before the other fields are filled and before TakeTestResult fills the
    // rest.
    history::StampNewRecord(record);
    record.source = history::Source::Tool;
    record.serial = options.serial;
    record.lot = options.lot;
    // The operator falls back from --operator to the program's Operator option and may stay empty;
    // the station has a third fallback, DefaultStation.
    record.operatorName =
        !options.operatorName.empty()
            ? options.operatorName
            : history::CleanFreeText(
                  history::ProgramOption(QStringLiteral("Operator")).toStdString());
    record.station = !options.station.empty()
                         ? options.station
                         : history::CleanFreeText(
                               history::ProgramOption(QStringLiteral("Station")).toStdString());
    if (record.station.empty())
        record.station = history::CleanFreeText(history::DefaultStation().toStdString());
    record.productId = context.productId;
    if (context.info) {
        record.instrumentSerial = context.info->SerialNumber;
        record.firmwareChecksum = context.info->FirmwareChecksum;
    }
    record.limits = context.limits;
    // Text inside the test result is decoded with DecodeGbk as it is taken in.
    history::TakeTestResult(record, result, history::DecodeGbk);
    return record;
}

// Writes the record through the writer and returns the outcome as JSON; when the record was not
// stored it also adds a note that depends on whether the side file could be written.
QJsonObject WriteRecord(history::HistoryWriter& writer, history::HistoryRecord& record,
                        const Report& report) {
    const history::HistoryWriter::Outcome outcome = writer.Write(record);
    QJsonObject json;
    json.insert(QStringLiteral("recorded"), outcome.stored);
    json.insert(QStringLiteral("store"), writer.StorePath());
    json.insert(QStringLiteral("uuid"), QString::fromStdString(record.uuid));
    // attempt is given only for a stored record; otherwise it is JSON null.
    json.insert(QStringLiteral("attempt"),
                outcome.stored ? QJsonValue(record.attempt) : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("kept"), static_cast<qint64>(outcome.kept));
    json.insert(QStringLiteral("problem"),
                outcome.problem ? QJsonValue(QString::fromStdString(outcome.problem->message))
                                : QJsonValue(QJsonValue::Null));
    if (outcome.stored) return json;
    // The capitalized NOT RECORDED marks the case where neither the store nor the side file took
    // the result.
    if (outcome.sideFileFailed)
        report.Note(
            "NOT RECORDED: " +
            (outcome.problem ? outcome.problem->message : std::string("store unavailable")) +
            "; the side file " + writer.SidePath().toStdString() + " cannot be written either");
    else
        report.Note(
            "not recorded yet: " +
            (outcome.problem ? outcome.problem->message : std::string("store unavailable")) +
            "; kept in " + writer.SidePath().toStdString() +
            " and stored by the next program that writes the history");
    return json;
}

}  // namespace rx350::tool
