// rx350-tool product list | show | add | retire | export | import, instrument apply and history
// audit: the products a line tests with, putting one on the instrument with proof that it took,
// and the audit of both.
#include "product_commands/product_commands.h"

#include <QFile>
#include <QJsonArray>
#include <QSaveFile>
#include <algorithm>
#include <cstdio>

#include "core/base/text_columns.h"
#include "core/history/history_export.h"
#include "core/history/history_time.h"
#include "core/settings/settings_form.h"
#include "instrument_commands/instrument_bodies.h"
#include "product_commands/product_options.h"

namespace rx350::tool {

namespace {

using history::Product;
using history::ProductCatalog;

// Turns stored bytes back into a settings record by passing the whole RawSettings array to
// FromBytes.
settings::TInstrumentSettings RecordOf(const history::RawSettings& bytes) {
    return *settings::TInstrumentSettings::FromBytes(bytes.data(), bytes.size());
}

// Bytes of the array past what ToBytes returns stay zero because the array is value-initialized.
history::RawSettings BytesOf(const settings::TInstrumentSettings& record) {
    history::RawSettings bytes{};
    const auto raw = record.ToBytes();
    std::copy(raw.begin(), raw.end(), bytes.begin());
    return bytes;
}

// Presence is tested before TakeValue. Text that is not valid UTF-8 changes on the round trip
// through QString, so it differs from the input and is refused. An absent option skips the check.
std::string TakeText(Args& args, const char* option) {
    const bool given = std::find(args.begin(), args.end(), option) != args.end();
    const std::string text = TakeValue(args, option);
    if (given && QString::fromStdString(text).toStdString() != text)
        throw UsageError(std::string(option) + " takes UTF-8 text");
    return text;
}

// Columns: the ref padded to 20, the name to 24, the first 10 characters of the ISO time (the
// date), the creator padded to 10 or "-", then "  retired". Trailing spaces are cut, so a live
// product's line ends at its last word.
std::string ProductLine(const Product& p) {
    std::string line = core::PadToColumns(history::ProductRefText(p.part, p.revision), 20) + "  " +
                       core::PadToColumns(p.name, 24) + "  " +
                       history::FormatIso8601Utc(p.createdAtMs).substr(0, 10) + "  " +
                       core::PadToColumns(p.createdBy.empty() ? "-" : p.createdBy, 10) +
                       (p.Retired() ? "  retired" : "");
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return history::TerminalText(line);
}

// --all also lists retired revisions. A store error becomes Failure. An empty catalog prints "no
// products" but still reports an empty "products" array.
int List(Args& args, const InstrumentOptions&, Report& report) {
    const bool all = TakeFlag(args, "--all");
    const StoreChoice choice = TakeStoreChoice(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    OpenedStore store = OpenForWriting(choice);
    ProductCatalog catalog(*store.queries);
    const history::StoreResult<std::vector<Product>> products = catalog.List(all);
    if (!products) throw Failure(products.error().message);
    QJsonArray list;
    for (const Product& p : *products) {
        list.append(ProductJson(p));
        report.Line(ProductLine(p));
    }
    if (products->empty()) report.Line("no products");
    report.Fields().insert(QStringLiteral("store"), QString::fromStdString(store.where));
    report.Fields().insert(QStringLiteral("products"), list);
    return report.Finish("ok", 0);
}

int Show(Args& args, const InstrumentOptions&, Report& report) {
    const StoreChoice choice = TakeStoreChoice(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 1);
    const history::ProductRef ref = TakeProductRef(args[0]);
    OpenedStore store = OpenForWriting(choice);
    ProductCatalog catalog(*store.queries);
    // A retired revision stays readable when named.
    const Product p = ResolveProduct(catalog, ref, 1);
    QJsonObject json = ProductJson(p);
    QJsonObject fields;
    const settings::TInstrumentSettings record = RecordOf(p.settings);
    // JSON settings are the form's field names mapped to their text values, the same pairs
    // FormatSettingsForm prints below.
    for (const settings::SettingsFormField& f : settings::SettingsFormFields(record))
        fields.insert(QString::fromStdString(f.name), QString::fromStdString(f.value));
    json.insert(QStringLiteral("settings"), fields);
    report.Fields().insert(QStringLiteral("product"), json);
    report.Line(history::TerminalText("product  " + history::ProductRefText(p.part, p.revision) +
                                      (p.Retired() ? "  (retired)" : "")));
    report.Line(history::TerminalText("name     " + p.name));
    report.Line(history::TerminalText("made     " + history::FormatIso8601Utc(p.createdAtMs) +
                                      " by " + (p.createdBy.empty() ? "-" : p.createdBy) + " at " +
                                      p.station));
    if (!p.note.empty()) report.Line(history::TerminalText("note     " + p.note));
    if (p.retiredAtMs)
        report.Line(history::TerminalText("retired  " + history::FormatIso8601Utc(*p.retiredAtMs) +
                                          " by " + p.retiredBy));
    std::string form = settings::FormatSettingsForm(record);
    // One trailing newline is dropped so report.Line does not add an empty line.
    if (!form.empty() && form.back() == '\n') form.pop_back();
    report.Line(form);
    return report.Finish("ok", 0);
}

// The settings of a product from a form file: every field the dialog edits must be given (a
// product is a whole record, not changes to some instrument's), and the dialog's checks pass.
history::RawSettings SettingsFromForm(const std::string& path) {
    const std::vector<settings::SettingsFormLine> lines = ReadSettingsFormFile(path);
    std::string missing;
    // Iterating over a default record only provides the full list of field names. Missing ones are
    // joined, e.g. "a, b", and reported all at once.
    for (const settings::SettingsFormField& field :
         settings::SettingsFormFields(settings::TInstrumentSettings{})) {
        const bool given = std::any_of(lines.begin(), lines.end(),
                                       [&](const auto& line) { return line.name == field.name; });
        if (!given) missing += (missing.empty() ? "" : ", ") + field.name;
    }
    if (!missing.empty())
        throw CommandError("bad-file", 1,
                           path + ": a product needs every field; missing: " + missing);
    // Applied to a default record rather than to an instrument's, so the result depends only on
    // the file.
    const settings::SettingsFormOutcome outcome =
        settings::ApplySettingsForm(settings::TInstrumentSettings{}, lines);
    // BadField and Refused both exit 1, with the statuses "bad-file" and "refused"; only Passed
    // reaches BytesOf.
    switch (outcome.result) {
        case settings::SettingsFormOutcome::Result::Passed:
            break;
        case settings::SettingsFormOutcome::Result::BadField:
            throw CommandError("bad-file", 1, path + ": " + outcome.message);
        case settings::SettingsFormOutcome::Result::Refused:
            throw CommandError("refused", 1, path + ": " + outcome.message);
    }
    return BytesOf(outcome.record);
}

int Add(Args& args, const InstrumentOptions& options, Report& report) {
    const std::string name = history::CleanFreeText(TakeText(args, "--name"));
    const std::string note = history::CleanFreeText(TakeText(args, "--note"), 1000);
    const std::string form = TakeValue(args, "--form");
    const bool fromInstrument = TakeFlag(args, "--from-instrument");
    const AuditOptions audit = TakeAuditOptions(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 1);
    const history::ProductRef ref = TakeProductRef(args[0]);
    // The catalog picks the revision, so a PART@REV argument is refused.
    if (ref.revision)
        throw UsageError("a new product takes the next revision of its part: give PART alone");
    if (name.empty()) throw UsageError("--name needs a value that is not empty");
    // True when both sources or neither are given: --form f together with --from-instrument gives
    // false == false, and neither gives true == true, so exactly one source is required.
    if (form.empty() == !fromInstrument)
        throw UsageError("give the settings: --from-instrument or --form FILE");

    Product product;
    product.part = ref.part;
    product.name = name;
    product.note = note;
    // The store is opened before the instrument is asked: a store that cannot take the product
    // costs no exchange.
    OpenedStore store = OpenForWriting(audit.store);
    if (fromInstrument) {
        // The instrument session exists only in this branch, so adding from a form needs no
        // instrument; its device JSON goes into the report.
        CommandSession session(options);
        report.Fields().insert(QStringLiteral("device"), session.DeviceJson());
        product.settings = BytesOf(session.ReadSettings());
    } else {
        product.settings = SettingsFromForm(form);
    }
    // One stamp supplies the creation time, creator and station of the product, and is also passed
    // to AddRevision.
    const history::AuditEntry who = AuditStamp(audit);
    product.createdAtMs = who.timeUtcMs;
    product.createdBy = who.operatorName;
    product.station = who.station;
    ProductCatalog catalog(*store.queries);
    // The returned product is what the store kept, including the revision it assigned, so the
    // report uses *added and not product.
    const history::StoreResult<Product> added = catalog.AddRevision(product, who);
    if (!added) throw Failure(added.error().message);
    report.Fields().insert(QStringLiteral("store"), QString::fromStdString(store.where));
    report.Fields().insert(QStringLiteral("product"), ProductJson(*added));
    report.Line("added " +
                history::TerminalText(history::ProductRefText(added->part, added->revision)) +
                " (" + history::TerminalText(added->name) + ")");
    return report.Finish("added", 0);
}

int Retire(Args& args, const InstrumentOptions&, Report& report) {
    const AuditOptions audit = TakeAuditOptions(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 1);
    const history::ProductRef ref = TakeProductRef(args[0]);
    if (!ref.revision) throw UsageError("name the revision to retire: PART@REV");
    OpenedStore store = OpenForWriting(audit.store);
    ProductCatalog catalog(*store.queries);
    // The bool is false when the revision was already retired; that ends with status "unchanged"
    // and still exits 0.
    const history::StoreResult<bool> retired =
        catalog.Retire(ref.part, *ref.revision, AuditStamp(audit));
    if (!retired) throw Failure(retired.error().message);
    const std::string named =
        history::TerminalText(history::ProductRefText(ref.part, *ref.revision));
    report.Line(*retired ? "retired " + named : named + " was retired already");
    return report.Finish(*retired ? "retired" : "unchanged", 0);
}

int Export(Args& args, const InstrumentOptions&, Report& report) {
    // An empty or "-" output means standard output.
    const std::string output = TakeValue(args, "-o");
    const StoreChoice choice = TakeStoreChoice(args);
    RejectUnknownOptions(args);
    // PART or PART@REV each: those products (a part alone: all its revisions); none: all.
    OpenedStore store = OpenForWriting(choice);
    ProductCatalog catalog(*store.queries);
    std::vector<Product> products;
    // With no names, every revision is exported, retired ones included.
    if (args.empty()) {
        const history::StoreResult<std::vector<Product>> listed = catalog.List(true);
        if (!listed) throw Failure(listed.error().message);
        products = *listed;
    }
    // Names are appended in order without merging, so naming P and P@2 lists revision 2 twice.
    for (const std::string& text : args) {
        const history::ProductRef ref = TakeProductRef(text);
        if (ref.revision) {
            products.push_back(ResolveProduct(catalog, ref, 1));
            continue;
        }
        const history::StoreResult<std::vector<Product>> revisions = catalog.Revisions(ref.part);
        if (!revisions) throw Failure(revisions.error().message);
        // A part with no stored revision ends with "unknown-product" and exit 1, before anything
        // is written.
        if (revisions->empty())
            throw CommandError("unknown-product", 1,
                               "no product " + history::TerminalText(ref.part) + " is stored");
        products.insert(products.end(), revisions->begin(), revisions->end());
    }
    const std::string json = history::ProductsJson(products);
    // Only the JSON goes to standard output; the count goes to standard error, and report.Finish
    // is not called on this path.
    if (output.empty() || output == "-") {
        std::fwrite(json.data(), 1, json.size(), stdout);
        std::fflush(stdout);
        std::fprintf(stderr, "%zu products exported\n", products.size());
        return 0;
    }
    // QSaveFile writes to a temporary file that commit() moves into place, so FILE is left whole
    // or untouched. A failed open, a short write or a failed commit each end in Failure.
    QSaveFile file(QString::fromStdString(output));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(json.data(), static_cast<qint64>(json.size())) !=
            static_cast<qint64>(json.size()) ||
        !file.commit())
        throw Failure(output + ": cannot write: " + file.errorString().toStdString());
    report.Fields().insert(QStringLiteral("file"), QString::fromStdString(output));
    report.Fields().insert(QStringLiteral("count"), static_cast<int>(products.size()));
    report.Line(std::to_string(products.size()) + " products exported to " + output);
    return report.Finish("ok", 0);
}

int Import(Args& args, const InstrumentOptions&, Report& report) {
    const AuditOptions audit = TakeAuditOptions(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 1);
    // The file is parsed and checked before the store is opened, so a bad file ends with
    // "bad-file" and touches no store.
    const std::vector<uint8_t> bytes = ReadFile(args[0]);
    std::string error;
    const std::optional<std::vector<Product>> products = history::ProductsFromJson(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error);
    if (!products) throw CommandError("bad-file", 1, args[0] + ": " + error);
    OpenedStore store = OpenForWriting(audit.store);
    ProductCatalog catalog(*store.queries);
    std::vector<std::string> conflicts;
    int added = 0;
    // Import fills conflicts and added. Example: 5 products, 2 already stored with the same
    // record, gives added = 3, "3 of 5 products added", status "imported"; added = 0 gives
    // "unchanged".
    const history::StoreResult<history::ProductWrite> imported =
        catalog.Import(*products, AuditStamp(audit), &conflicts, &added);
    if (!imported) throw Failure(imported.error().message);
    report.Fields().insert(QStringLiteral("store"), QString::fromStdString(store.where));
    QJsonArray refused;
    std::string names;
    for (const std::string& c : conflicts) {
        refused.append(QString::fromStdString(c));
        names += (names.empty() ? "" : ", ") + history::TerminalText(c);
    }
    report.Fields().insert(QStringLiteral("conflicts"), refused);
    report.Fields().insert(QStringLiteral("added"), added);
    report.Fields().insert(QStringLiteral("count"), static_cast<int>(products->size()));
    // On Conflict every conflicting ref is named, and the exit status is 1.
    if (*imported == history::ProductWrite::Conflict)
        return report.Finish("conflict", 1,
                             "refused: the store holds another record under " + names +
                                 " (a revision is never changed; nothing was imported)");
    report.Line(std::to_string(added) + " of " + std::to_string(products->size()) +
                " products added; the others were stored already");
    return report.Finish(added > 0 ? "imported" : "unchanged", 0);
}

// Absent settings become JSON null; present ones become hex over every byte of the array.
QJsonValue SettingsHexJson(const std::optional<history::RawSettings>& settings) {
    if (!settings) return QJsonValue(QJsonValue::Null);
    return HexText(settings->data(), settings->size());
}

// The instrument's serial for the audit; none when its identity cannot be read.
std::optional<uint32_t> ReadSerial(CommandSession& session, Report& report) {
    try {
        return session.ReadDeviceInfo().SerialNumber;
    } catch (const Failure& e) {
        report.Note(std::string("audited without the instrument's serial: ") + e.what());
        return std::nullopt;
    }
}

int Apply(Args& args, const InstrumentOptions& options, Report& report) {
    const AuditOptions audit = TakeAuditOptions(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 1);
    const history::ProductRef ref = TakeProductRef(args[0]);
    // The product is found before the instrument is touched; a retired revision is not put on
    // an instrument.
    Product product;
    {
        // The block ends the OpenedStore's life before the instrument session is opened.
        OpenedStore store = OpenForWriting(audit.store);
        ProductCatalog catalog(*store.queries);
        // kExitUnavailable makes an unknown product exit 2, as the help states.
        product = ResolveProduct(catalog, ref, kExitUnavailable);
    }
    if (product.Retired())
        throw CommandError("retired", kExitUnavailable,
                           history::ProductRefText(product.part, product.revision) +
                               " is retired; nothing was written");
    report.Fields().insert(QStringLiteral("product"), ProductJson(product));

    CommandSession session(options);
    report.Fields().insert(QStringLiteral("device"), session.DeviceJson());
    history::AuditEntry entry = AuditStamp(audit);
    entry.action = "apply";
    entry.part = product.part;
    entry.revision = product.revision;
    entry.instrumentSerial = ReadSerial(session, report);
    // The settings before the write are read first and kept in the audit entry and the report.
    const history::RawSettings before = BytesOf(session.ReadSettings());
    entry.before = before;
    // The target is built from the product's settings together with the instrument's current
    // bytes; the help says Reserved keeps the instrument's value.
    const history::RawSettings target = history::LimitsForInstrument(product.settings, before);
    // An exception here leaves Apply before WriteAudit, so no audit entry is written for it.
    session.WriteSettings(RecordOf(target));
    std::optional<history::RawSettings> after;
    std::string problem;
    // Only CommandError is caught on the read-back; the entry then has no "after" value, and its
    // message explains "unconfirmed".
    try {
        after = BytesOf(session.ReadSettings());
    } catch (const CommandError& e) {
        problem = e.what();
    }
    entry.after = after;
    // The read-back is compared with the product's own settings through SameLimits, not with
    // target.
    const bool verified = after && history::SameLimits(*after, product.settings);
    entry.outcome = !after ? "unconfirmed" : verified ? "verified" : "mismatch";
    // The audit is written before the exit status is chosen, so unconfirmed and mismatch outcomes
    // are recorded too.
    report.Fields().insert(QStringLiteral("audit"), WriteAudit(audit, entry));
    report.Fields().insert(QStringLiteral("before"), SettingsHexJson(before));
    report.Fields().insert(QStringLiteral("after"), SettingsHexJson(after));
    const std::string named =
        history::TerminalText(history::ProductRefText(product.part, product.revision));
    // Exit statuses: unconfirmed gives kExitUnavailable, mismatch gives kExitNegative, verified
    // gives kExitOk.
    if (!after)
        return report.Finish(
            "unconfirmed", kExitUnavailable,
            "the settings of " + named + " were sent, but reading them back failed: " + problem);
    if (!verified)
        return report.Finish("mismatch", kExitNegative,
                             "仪器设置与产品不符: the instrument holds other settings than " +
                                 named + " after the write");
    report.Line("verified: the instrument holds " + named);
    return report.Finish("verified", kExitOk);
}

std::string AuditLine(const history::AuditEntry& e) {
    // ISO text of the form YYYY-MM-DDTHH:MM:SS… is shown as "YYYY-MM-DD HH:MM:SS"; this needs at
    // least 19 characters.
    const std::string iso = history::FormatIso8601(e.timeUtcMs, e.utcOffsetMinutes);
    // The product column is "-" without a part, PART@REV with a revision, or PART alone.
    std::string product =
        e.part.empty() ? "-" : (e.revision ? history::ProductRefText(e.part, *e.revision) : e.part);
    std::string line =
        iso.substr(0, 10) + " " + iso.substr(11, 8) + "  " + core::PadToColumns(e.action, 15) +
        "  " + core::PadToColumns(product, 18) + "  " + core::PadToColumns(e.outcome, 11) + "  " +
        core::PadToColumns(e.station, 12) + "  " +
        core::PadToColumns(e.operatorName.empty() ? "-" : e.operatorName, 10) + "  " +
        (e.instrumentSerial ? SerialText(*e.instrumentSerial) : std::string("-"));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return history::TerminalText(line);
}

int Audit(Args& args, const InstrumentOptions&, Report& report) {
    const StoreChoice choice = TakeStoreChoice(args);
    history::AuditFilter filter;
    {
        // The result filters that an audit line has: the time and the station.
        Args timeArgs;
        // Only these three options, with their values, are moved into timeArgs, so TakeFilter
        // parses the times and station as it does for results.
        for (const char* option : {"--since", "--until", "--station"}) {
            const auto it = std::find(args.begin(), args.end(), option);
            if (it == args.end()) continue;
            timeArgs.push_back(option);
            timeArgs.push_back(TakeValue(args, option));
        }
        const history::HistoryFilter f = TakeFilter(timeArgs);
        filter.sinceMs = f.sinceMs;
        filter.untilMs = f.untilMs;
        filter.station = f.station;
    }
    // The operator name is cleaned as it was when stored; the action is matched as given.
    filter.operatorName = history::CleanFreeText(TakeValue(args, "--operator"));
    filter.action = TakeValue(args, "--action");
    const std::string productText = TakeValue(args, "--product");
    if (!productText.empty()) {
        const history::ProductRef ref = TakeProductRef(productText);
        filter.part = ref.part;
        filter.revision = ref.revision;
    }
    const std::string instrument = TakeValue(args, "--instrument");
    // The serial is parsed with ParseNumber, whose errors name --instrument.
    if (!instrument.empty()) filter.instrumentSerial = ParseNumber(instrument, "--instrument");
    const int64_t limit = TakeLimit(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    OpenedStore store = OpenForWriting(choice);
    ProductCatalog catalog(*store.queries);
    const history::StoreResult<std::vector<history::AuditEntry>> lines =
        catalog.AuditLines(filter, limit);
    if (!lines) throw Failure(lines.error().message);
    QJsonArray list;
    for (const history::AuditEntry& e : *lines) {
        QJsonObject json;
        json.insert(QStringLiteral("time"), QString::fromStdString(history::FormatIso8601(
                                                e.timeUtcMs, e.utcOffsetMinutes)));
        json.insert(QStringLiteral("station"), QString::fromStdString(e.station));
        json.insert(QStringLiteral("operator"), QString::fromStdString(e.operatorName));
        json.insert(QStringLiteral("action"), QString::fromStdString(e.action));
        // A missing part, revision or serial becomes JSON null instead of an empty string or zero.
        json.insert(QStringLiteral("part"),
                    e.part.empty() ? QJsonValue(QJsonValue::Null) : QString::fromStdString(e.part));
        json.insert(QStringLiteral("revision"),
                    e.revision ? QJsonValue(*e.revision) : QJsonValue(QJsonValue::Null));
        json.insert(QStringLiteral("instrumentSerial"),
                    e.instrumentSerial ? QJsonValue(static_cast<qint64>(*e.instrumentSerial))
                                       : QJsonValue(QJsonValue::Null));
        json.insert(QStringLiteral("before"), SettingsHexJson(e.before));
        json.insert(QStringLiteral("after"), SettingsHexJson(e.after));
        json.insert(QStringLiteral("outcome"), QString::fromStdString(e.outcome));
        json.insert(QStringLiteral("detail"), QString::fromStdString(e.detail));
        list.append(json);
        report.Line(AuditLine(e));
    }
    if (lines->empty()) report.Line("no audit lines");
    report.Fields().insert(QStringLiteral("store"), QString::fromStdString(store.where));
    report.Fields().insert(QStringLiteral("audit"), list);
    return report.Finish("ok", 0);
}

// List, show, retire, export, import and audit run through RunHistoryCommand. Add and apply use
// RunInstrumentCommand, since they may open a CommandSession.
int RunList(Args args) {
    return RunHistoryCommand("product list", std::move(args), List);
}
int RunShow(Args args) {
    return RunHistoryCommand("product show", std::move(args), Show);
}
int RunAdd(Args args) {
    return RunInstrumentCommand("product add", std::move(args), Add);
}
int RunRetire(Args args) {
    return RunHistoryCommand("product retire", std::move(args), Retire);
}
int RunExport(Args args) {
    return RunHistoryCommand("product export", std::move(args), Export);
}
int RunImport(Args args) {
    return RunHistoryCommand("product import", std::move(args), Import);
}
int RunApply(Args args) {
    return RunInstrumentCommand("instrument apply", std::move(args), Apply);
}
int RunAudit(Args args) {
    return RunHistoryCommand("history audit", std::move(args), Audit);
}

// These macros are joined to the help literals by string concatenation and are undefined right
// after the table.
#define RX350_PRODUCT_STORE_HELP                                                               \
    "\n\nThe store: --db FILE (an SQLite history), --server URL (the plant's PostgreSQL "      \
    "server), or by\n"                                                                         \
    "default the station's own history ($XDG_DATA_HOME/rx350/history.sqlite); a missing file " \
    "is made."
#define RX350_PRODUCT_WHO_HELP                                                                  \
    "\nWho and where for the audit: --operator NAME (default: the window's operator, else the " \
    "login),\n"                                                                                 \
    "--station NAME (default: the window's station, else the host name)."

// Each entry holds a command name, a usage line, help text and the function that runs it;
// ProductCommands exposes the table.
const Command kProductCommands[] = {
    {"product list", "product list [--all] [--db FILE | --server URL] [--json]",
     "Lists the products in use, one revision per line (PART@REV, name, day made, by whom);\n"
     "--all adds the retired revisions. JSON: \"products\": [{\"part\", \"revision\", \"ref\", "
     "\"name\",\n"
     "\"createdAt\", \"createdBy\", \"station\", \"note\", \"retired\", \"retiredAt\", "
     "\"settingsHex\"}]." RX350_PRODUCT_STORE_HELP,
     RunList},
    {"product show", "product show PART[@REV] [--db FILE | --server URL] [--json]",
     "Shows one revision (PART alone: the newest in use; a retired one when named) with its\n"
     "settings in the form 'instrument settings get' prints. Exit status 1 when there is no "
     "such\n"
     "product (status \"unknown-product\")." RX350_PRODUCT_STORE_HELP,
     RunShow},
    {"product add",
     "product add PART --name TEXT (--from-instrument | --form FILE) [--note TEXT]\n"
     "            [--operator NAME] [--station NAME] [--db FILE | --server URL] [--json] "
     "[--device PATH]",
     "Stores the next revision of PART (1 for a new part) with the instrument's current "
     "settings\n"
     "(--from-instrument) or those of FILE, a settings form as 'instrument settings get' prints "
     "it\n"
     "(text or JSON) that gives every field and passes the settings dialog's checks. A "
     "revision is\n"
     "never changed: to change a product, add it again. Exit status: 0 added; 1 a bad FILE "
     "(\"bad-file\",\n"
     "\"refused\") or the store failed; 2 no instrument." RX350_PRODUCT_WHO_HELP
         RX350_PRODUCT_STORE_HELP,
     RunAdd},
    {"product retire",
     "product retire PART@REV [--operator NAME] [--station NAME] [--db FILE | --server URL] "
     "[--json]",
     "Retires a revision: it is no longer applied nor chosen, but stays readable ('product "
     "show',\n"
     "'product list --all'). Status \"retired\", or \"unchanged\" when it was "
     "retired already." RX350_PRODUCT_WHO_HELP RX350_PRODUCT_STORE_HELP,
     RunRetire},
    {"product export",
     "product export [PART[@REV]...] [-o FILE] [--db FILE | --server URL] [--json]",
     "Writes the products (all revisions, retired ones too; or those named: a part alone "
     "stands for\n"
     "all its revisions) as one JSON file to FILE (whole or not at all) or standard output:\n"
     "{\"format\": \"rx350-products\", \"version\": 1, \"products\": [...], \"sha256\"}, the "
     "checksum taken\n"
     "over a canonical form of the products, so a changed or cut file is "
     "refused on import." RX350_PRODUCT_STORE_HELP,
     RunExport},
    {"product import",
     "product import FILE [--operator NAME] [--station NAME] [--db FILE | --server URL] "
     "[--json]",
     "Stores the products of an export file that the store lacks. A revision that is stored "
     "with the\n"
     "same record is taken as it is (importing twice changes nothing); one stored with a "
     "different\n"
     "record refuses the whole import (status \"conflict\", exit 1, \"conflicts\" names them): "
     "a\n"
     "revision is never changed. A revision retired in the file is retired here too. Exit "
     "status: 0\n"
     "imported or unchanged; 1 a bad file (checksum, format), a conflict, or the store "
     "failed." RX350_PRODUCT_WHO_HELP RX350_PRODUCT_STORE_HELP,
     RunImport},
    {"instrument apply",
     "instrument apply PART[@REV] [--operator NAME] [--station NAME] [--db FILE | --server URL]\n"
     "                 [--json] [--device PATH]",
     "Writes the product's settings to the instrument (Reserved stays as the instrument holds "
     "it),\n"
     "reads them back and compares. PART alone: its newest revision in use. The write is "
     "audited\n"
     "with the settings before and after. Exit status: 0 verified; 1 the instrument holds "
     "other\n"
     "settings after the write (\"mismatch\", 仪器设置与产品不符); 2 no instrument, occupied, no "
     "answer,\n"
     "the read-back failed (\"unconfirmed\"), or no such product in use (\"unknown-product\",\n"
     "\"retired\"; nothing is written). JSON: \"product\", \"before\", \"after\" (hex), "
     "\"audit\"." RX350_PRODUCT_WHO_HELP RX350_PRODUCT_STORE_HELP,
     RunApply},
    {"history audit",
     "history audit [--since TIME] [--until TIME] [--station NAME] [--operator NAME]\n"
     "              [--action WORD] [--product PART[@REV]] [--instrument SERIAL] [--limit N]\n"
     "              [--db FILE | --server URL] [--json]",
     "Lists the audit newest first: products added, imported and retired, and every settings "
     "write\n"
     "to an instrument (\"apply\" from 'instrument apply', \"settings-write\" from 'instrument "
     "settings\n"
     "set' and the settings dialog) with its time, station, operator, instrument serial and "
     "outcome\n"
     "(\"verified\", \"mismatch\", \"written\", \"unconfirmed\", \"done\"). JSON: \"audit\": "
     "[{\"time\",\n"
     "\"station\", \"operator\", \"action\", \"part\", \"revision\", \"instrumentSerial\", "
     "\"before\", \"after\",\n"
     "\"outcome\", \"detail\"}], the settings before and after the write as "
     "hex." RX350_PRODUCT_STORE_HELP,
     RunAudit},
};

#undef RX350_PRODUCT_STORE_HELP
#undef RX350_PRODUCT_WHO_HELP

}  // namespace

// The span refers to the static array, so it stays valid for the whole program.
std::span<const Command> ProductCommands() {
    return kProductCommands;
}

}  // namespace rx350::tool
