/*
 * Turns the history commands' options into a store choice, a filter, a limit and recording
 * options, opens the chosen store, and builds and writes the record of a finished test. Options
 * are taken out of Args one at a time. Each text goes through TakeText, which refuses empty or
 * non-UTF-8 values before anything is parsed. OpenStore uses the PostgreSQL server when --server
 * is given and the SQLite file otherwise, opened read-only unless it is for writing. The
 * instrument commands call ReadInstrumentContext once per connection, then BuildRecord and
 * WriteRecord for each result, and act on the JSON and the lost flag that WriteRecord returns.
 */
#include "history_commands/history_options.h"

#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QTime>
#include <algorithm>
#include <cctype>

#include "core/base/text_columns.h"
#include "core/history/history_export.h"
#include "core/history/history_time.h"
#include "store/history_config.h"
#include "store/history_writer.h"
#include "store/postgres_store.h"
#include "store/products.h"
#include "store/sqlite_store.h"

namespace rx350::tool {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127, such as those of
// multi-byte UTF-8 text.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The offset of this machine's local time at an instant (always defined, unlike the offset at a
// local time, which a change of the clocks can skip or repeat).
int LocalOffsetMinutes(int64_t utcMs) {
    // offsetFromUtc is in seconds, so an offset of 28800 s becomes 480 minutes.
    return QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc() / 60;
}

bool ValidUtf8(std::string_view text) {
    // QString::fromUtf8 replaces each invalid sequence, so converting back gives the same bytes
    // only when the text was valid UTF-8.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString() ==
           text;
}

// The value of `option` when it is given: never empty (an empty value would quietly filter
// nothing), and UTF-8 (a text in another code page would be stored or searched as other text).
std::optional<std::string> TakeText(Args& args, const char* option, bool mayBeEmpty = false) {
    // Presence is checked before TakeValue so that an absent option can be told apart from one
    // given with an empty value.
    if (std::find(args.begin(), args.end(), option) == args.end()) return std::nullopt;
    std::string text = TakeValue(args, option);
    if (text.empty() && !mayBeEmpty)
        throw UsageError(std::string(option) + " needs a value that is not empty");
    if (!ValidUtf8(text))
        throw UsageError(std::string(option) +
                         " takes UTF-8 text; the value given is in another encoding");
    return text;
}

std::optional<int64_t> TakeBound(Args& args, const char* option, bool until) {
    const std::optional<std::string> given = TakeText(args, option);
    if (!given) return std::nullopt;
    const std::string& text = *given;
    const std::optional<history::IsoTime> time = history::ParseIso8601(text);
    if (!time)
        throw UsageError(std::string(option) +
                         " takes an ISO 8601 date or time (2024-05-01, 2024-05-01T08:00, "
                         "2024-05-01T08:00:00+08:00), not '" +
                         text + "'");
    // FilterBoundMs gets the local offset function, so a time without its own offset is read as
    // this machine's local time at that instant; `until` tells it that this bound closes the
    // range.
    return history::FilterBoundMs(*time, until, LocalOffsetMinutes);
}

// A text option, cleaned as typed text is; empty when absent. A filter's value must not be empty;
// a recorded field's may (a test without a scanned serial is recorded without one).
std::string TakeCleanText(Args& args, const char* option, bool mayBeEmpty = false) {
    const std::optional<std::string> text = TakeText(args, option, mayBeEmpty);
    if (!text) return {};
    // Checked again after cleaning, because a value that cleans to nothing would filter nothing.
    std::string cleaned = history::CleanFreeText(*text);
    if (cleaned.empty() && !mayBeEmpty)
        throw UsageError(std::string(option) + " needs a value that is not empty");
    return cleaned;
}

}  // namespace

// Both options are taken out of args before the conflict is checked; an empty string stands for an
// option not given.
StoreChoice TakeStoreChoice(Args& args) {
    StoreChoice choice;
    choice.db = TakeValue(args, "--db");
    choice.server = TakeValue(args, "--server");
    if (!choice.db.empty() && !choice.server.empty())
        throw UsageError("--db FILE or --server URL, not both");
    return choice;
}

QString StorePath(const StoreChoice& choice) {
    return choice.db.empty() ? history::DefaultStorePath() : QString::fromStdString(choice.db);
}

// An absent text filter is left empty, and an absent bound, product or verdict stays unset. The
// product is parsed as typed, not cleaned, and shown through TerminalText in the error so that its
// bytes do not reach the terminal as given.
history::HistoryFilter TakeFilter(Args& args) {
    history::HistoryFilter filter;
    filter.sinceMs = TakeBound(args, "--since", false);
    filter.untilMs = TakeBound(args, "--until", true);
    filter.serial = TakeCleanText(args, "--serial");
    filter.station = TakeCleanText(args, "--station");
    filter.lot = TakeCleanText(args, "--lot");
    if (const std::optional<std::string> given = TakeText(args, "--product")) {
        const std::optional<history::ProductRef> ref = history::ParseProductRef(*given);
        if (!ref)
            throw UsageError("--product takes PART or PART@REV (REV a revision number), not '" +
                             history::TerminalText(*given) + "'");
        filter.productPart = ref->part;
        filter.productRevision = ref->revision;
    }
    if (const std::optional<std::string> given = TakeText(args, "--verdict")) {
        // Matched without regard to case: "OK", "Ok" and "ok" all set pass to true; the error
        // quotes the lowered text.
        const std::string verdict = Lower(*given);
        if (verdict == "ok")
            filter.pass = true;
        else if (verdict == "ng")
            filter.pass = false;
        else
            throw UsageError("--verdict takes ok or ng, not '" + verdict + "'");
    }
    return filter;
}

int64_t TakeLimit(Args& args) {
    const std::optional<std::string> text = TakeText(args, "--limit");
    // Absent gives 0, which means all results.
    if (!text) return 0;
    // Decimal digits only: "010" is ten, and "0x10" no number.
    int64_t limit = 0;
    for (const char c : *text) {
        // The bound is checked before each digit is added. At most 999,999,999,999 × 10 + 9 =
        // 9,999,999,999,999, far inside int64_t, so no step can overflow; a longer value is
        // refused (leading zeros do not count toward its size).
        if (c < '0' || c > '9' || limit > 999'999'999'999)
            throw UsageError("--limit takes a decimal number of results (0 for all), not '" +
                             *text + "'");
        limit = limit * 10 + (c - '0');
    }
    return limit;
}

namespace {

// The server is used when it is named, and shown through DisplayAddress rather than as typed. When
// reading the default SQLite file and the file does not exist, `empty` is set and `queries` is
// left null, so callers must check `empty` first. A file named by --db is always passed to Open,
// even when it is missing.
OpenedStore OpenStore(const StoreChoice& choice, bool forWriting) {
    OpenedStore opened;
    if (!choice.server.empty()) {
        history::StoreResult<std::unique_ptr<history::PostgresStore>> server =
            history::PostgresStore::Connect(choice.server);
        if (!server) throw Failure(server.error().message);
        opened.queries = std::move(*server);
        opened.where = "server " + history::PostgresStore::DisplayAddress(choice.server);
        return opened;
    }
    const QString path = StorePath(choice);
    opened.where = path.toStdString();
    if (!forWriting && choice.db.empty() && !QFileInfo::exists(path)) {
        opened.empty = true;
        return opened;
    }
    history::SqliteStore::Options options;
    // Read-only when reading, so nothing is created or migrated.
    options.readOnly = !forWriting;
    history::StoreResult<std::unique_ptr<history::SqliteStore>> store =
        history::SqliteStore::Open(path, options);
    if (!store) throw Failure(store.error().message);
    opened.queries = std::move(*store);
    return opened;
}

}  // namespace

OpenedStore OpenForReading(const StoreChoice& choice) {
    return OpenStore(choice, false);
}

OpenedStore OpenForWriting(const StoreChoice& choice) {
    return OpenStore(choice, true);
}

// Unlike RunInstrumentCommand, this does not take --device, so it stays in args for the body.
int RunHistoryCommand(const char* name, Args args, const InstrumentBody& body) {
    InstrumentOptions options;
    options.json = TakeFlag(args, "--json");
    return RunToolCommand(name, std::move(args), options, body);
}

std::string ResultLine(const history::HistoryRecord& r) {
    const std::string iso = history::FormatIso8601(r.timeUtcMs, r.utcOffsetMinutes);
    const auto orDash = [](const std::string& text) { return text.empty() ? "-" : text; };
    // Date and time are cut from fixed positions of the ISO text: "2024-05-01T08:00:00+08:00"
    // gives "2024-05-01 08:00:00", the time in the record's own offset. An empty serial, lot or
    // operator is shown as "-" so the columns stay aligned.
    std::string line = iso.substr(0, 10) + " " + iso.substr(11, 8) + "  " + (r.pass ? "OK" : "NG") +
                       "  " + core::PadToColumns(orDash(r.serial), 18) + " #" +
                       core::PadToColumns(std::to_string(r.attempt), 3) + "  " +
                       core::PadToColumns(r.station, 14) + "  " +
                       core::PadToColumns(orDash(r.lot), 10) + "  " +
                       core::PadToColumns(orDash(r.operatorName), 10);
    std::string ng;
    for (const history::ItemRow& row : r.rows)
        if (row.verdict == "NG") ng += (ng.empty() ? "" : ",") + row.item;
    // With no failed items, the padding of the operator column is left at the end of the line and
    // trimmed next.
    if (!ng.empty()) line += "  NG: " + ng;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // The texts may come from anywhere (another station, an older program): shown, never obeyed.
    return history::TerminalText(line);
}

RecordingOptions TakeRecordingOptions(Args& args) {
    RecordingOptions options;
    options.enabled = !TakeFlag(args, "--no-history");
    options.db = TakeValue(args, "--db");
    // mayBeEmpty lets an empty value through, so `--serial ""` records no serial instead of
    // failing.
    options.serial = TakeCleanText(args, "--serial", true);
    options.lot = TakeCleanText(args, "--lot", true);
    options.operatorName = TakeCleanText(args, "--operator", true);
    options.station = TakeCleanText(args, "--station", true);
    return options;
}

// Each read is tried on its own, so a Failure leaves only that field unset, notes why on standard
// error, and the record is still built with the other field.
InstrumentContext ReadInstrumentContext(CommandSession& session, Report& report) {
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
        context.limits.emplace();
        // The settings are kept as their kSize raw bytes, copied into the record's RawSettings.
        std::copy(bytes.begin(), bytes.end(), context.limits->begin());
    } catch (const Failure& e) {
        report.Note(std::string("recorded without the limits in force: ") + e.what());
    }
    return context;
}

history::HistoryRecord BuildRecord(const results::TTestResult& result,
                                   const RecordingOptions& options,
                                   const InstrumentContext& context) {
    history::HistoryRecord record;
    history::StampNewRecord(record);
    record.source = history::Source::Tool;
    record.serial = options.serial;
    record.lot = options.lot;
    // The operator falls back from --operator to the window's Operator program option. The station
    // has a third step, the default station, so it stays empty only if all three are empty.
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
    // The test result is taken in last, with DecodeGbk given as the decoder for its texts.
    history::TakeTestResult(record, result, history::DecodeGbk);
    return record;
}

Recording WriteRecord(history::HistoryWriter& writer, history::HistoryRecord& record,
                      const Report& report) {
    const history::HistoryWriter::Outcome outcome = writer.Write(record);
    Recording recording;
    // Lost means neither the store nor a side file took the record. When it is lost, one is taken
    // off outcome.kept, with 0 as the floor: a kept count of 2 is reported as 1.
    recording.lost = !outcome.stored && outcome.sideFileFailed;
    QJsonObject& json = recording.json;
    json.insert(QStringLiteral("recorded"), outcome.stored);
    json.insert(QStringLiteral("store"), writer.StorePath());
    json.insert(QStringLiteral("uuid"), QString::fromStdString(record.uuid));
    // The attempt is reported only for a stored record; otherwise it is null.
    json.insert(QStringLiteral("attempt"),
                outcome.stored ? QJsonValue(record.attempt) : QJsonValue(QJsonValue::Null));
    // What waits in side files for the store: a result held in memory only ends with this
    // program.
    json.insert(QStringLiteral("kept"),
                static_cast<qint64>(std::max<int64_t>(0, outcome.kept - (recording.lost ? 1 : 0))));
    // keptIn is null when the record was stored or no side file was named.
    json.insert(QStringLiteral("keptIn"), outcome.stored || outcome.keptIn.isEmpty()
                                              ? QJsonValue(QJsonValue::Null)
                                              : QJsonValue(outcome.keptIn));
    json.insert(QStringLiteral("problem"),
                outcome.problem ? QJsonValue(QString::fromStdString(outcome.problem->message))
                                : QJsonValue(QJsonValue::Null));
    // A stored record gets no message and no note.
    if (outcome.stored) return recording;
    const std::string why =
        outcome.problem ? outcome.problem->message : std::string("store unavailable");
    if (recording.lost) {
        // The caller tells it, with the status it ends with.
        recording.message = "NOT RECORDED: " + why + "; no side file could keep it either (" +
                            outcome.sideProblem + ")";
    } else {
        report.Note("not recorded yet: " + why + "; kept in " + outcome.keptIn.toStdString() +
                    " and stored by the next program that writes the history");
    }
    return recording;
}

}  // namespace rx350::tool
