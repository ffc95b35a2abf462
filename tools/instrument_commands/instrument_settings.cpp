// rx350-tool instrument settings get / set: the instrument's settings record as named fields.
// `set` reads the same form back (text or JSON), runs the dialog's checks, keeps Reserved as
// read from the instrument, and writes only when every check passed.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>

#include "core/settings/settings_form.h"
#include "instrument_commands/instrument_bodies.h"
#include "product_commands/product_options.h"

namespace rx350::tool {

namespace {

// A field's value as a JSON number in its unit (ohms, volts, list codes); the standby limit's
// "免测" is 0 volts.
QJsonValue FieldJson(const settings::SettingsFormField& field) {
    // The standby limit's "not tested" value becomes 0 so the JSON field stays a number.
    if (field.value == settings::kStandbyNotTested) return 0;
    bool ok = false;
    const double number = QString::fromStdString(field.value).toDouble(&ok);
    // A value that does not parse as a number, such as a list item's text, is kept as a string.
    return ok ? QJsonValue(number) : QJsonValue(QString::fromStdString(field.value));
}

QJsonObject SettingsJson(const settings::TInstrumentSettings& record) {
    QJsonObject json;
    for (const settings::SettingsFormField& field : settings::SettingsFormFields(record))
        json.insert(QString::fromStdString(field.name), FieldJson(field));
    // Reserved is not among the form's fields, so it is added here as hexadecimal.
    json.insert(QStringLiteral("Reserved"),
                HexText(record.Reserved.data(), record.Reserved.size()));
    return json;
}

// Both fields come from the same record, so "settings" and "recordHex" always describe one state
// of the instrument.
QJsonObject RecordFields(const settings::TInstrumentSettings& record) {
    QJsonObject fields;
    fields.insert(QStringLiteral("settings"), SettingsJson(record));
    const auto bytes = record.ToBytes();
    fields.insert(QStringLiteral("recordHex"), HexText(bytes.data(), bytes.size()));
    return fields;
}

history::RawSettings RawOf(const settings::TInstrumentSettings& record) {
    // Zero-initialized first, then filled from the record's bytes.
    history::RawSettings bytes{};
    const auto raw = record.ToBytes();
    std::copy(raw.begin(), raw.end(), bytes.begin());
    return bytes;
}

void Merge(QJsonObject& into, const QJsonObject& from) {
    // Keys already in `into` are overwritten by those in `from`.
    for (auto it = from.begin(); it != from.end(); ++it) into.insert(it.key(), it.value());
}

}  // namespace

// The fields of a form given back: the text form, or a JSON document as `get --json` prints it
// (or only its "settings" object).
std::vector<settings::SettingsFormLine> ReadSettingsFormFile(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A file is taken as JSON when its first non-blank character is '{'; everything else, an empty
    // file included, goes to the text-form reader.
    const size_t first = text.find_first_not_of(" \t\r\n");
    std::vector<settings::SettingsFormLine> lines;
    if (first == std::string_view::npos || text[first] != '{') {
        std::string error;
        if (!settings::ReadSettingsForm(text, &lines, &error))
            throw CommandError("bad-file", kExitNegative, path + ": " + error);
        return lines;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(text.data(), static_cast<qsizetype>(text.size())), &parseError);
    // Anything but an object is refused with the parser's message, exit 1.
    if (!document.isObject())
        throw CommandError("bad-file", kExitNegative,
                           path + ": not a JSON object: " + parseError.errorString().toStdString());
    QJsonObject object = document.object();
    // The whole document that 'get --json' prints is accepted: its "settings" object is used and
    // its other keys ("command", "device" and so on) are ignored. Without one, the top-level
    // object itself is the form.
    if (object.value(QStringLiteral("settings")).isObject())
        object = object.value(QStringLiteral("settings")).toObject();
    // The same checks as for the text form: unknown names are refused there.
    std::string form;
    // The JSON is rewritten as a text form, one "Name = value" line per key, so both inputs go
    // through the same parser and checks. Numbers use the shortest exact form: 12.5 gives "12.5",
    // 100 gives "100". True/false, null, arrays and objects are refused.
    for (auto it = object.begin(); it != object.end(); ++it) {
        QString value;
        if (it.value().isDouble())
            value = QString::number(it.value().toDouble(), 'g', QLocale::FloatingPointShortest);
        else if (it.value().isString())
            value = it.value().toString();
        else
            throw CommandError(
                "bad-file", kExitNegative,
                path + ": " + it.key().toStdString() + " must be a number or a text");
        // A newline or '#' could not be carried as part of a single value in the rebuilt text
        // form, so such a value is refused before parsing.
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('#')))
            throw CommandError(
                "bad-file", kExitNegative,
                path + ": " + it.key().toStdString() + " holds a character a value cannot have");
        form += it.key().toStdString() + " = " + value.toStdString() + "\n";
    }
    std::string error;
    if (!settings::ReadSettingsForm(form, &lines, &error)) {
        // Line numbers of the made-up form mean nothing to the user; the field name is enough.
        const size_t colon = error.find(": ");
        // Only the text after the first ": " of the parser's message is kept, dropping the
        // position in the rebuilt form.
        throw CommandError(
            "bad-file", kExitNegative,
            path + ": " + (colon == std::string::npos ? error : error.substr(colon + 2)));
    }
    // The lines carry line number 0, as they have no position in the user's file.
    for (auto& line : lines) line.line = 0;
    return lines;
}

int InstrumentSettingsGet(Args& args, const InstrumentOptions& options, Report& report) {
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    CommandSession session(options);
    report.Fields().insert(QStringLiteral("device"), session.DeviceJson());
    const settings::TInstrumentSettings record = session.ReadSettings();
    Merge(report.Fields(), RecordFields(record));
    std::string form = settings::FormatSettingsForm(record);
    // Line adds its own newline, so the form's last one is dropped to avoid an empty line at the
    // end.
    if (!form.empty() && form.back() == '\n') form.pop_back();
    report.Line(form);
    return report.Finish("ok", kExitOk);
}

int InstrumentSettingsSet(Args& args, const InstrumentOptions& options, Report& report) {
    // The audit options are taken out first, so after the unknown-option check only FILE remains.
    const AuditOptions audit = TakeAuditOptions(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 1);
    // The form is read before the instrument is touched: a broken file changes nothing.
    const std::vector<settings::SettingsFormLine> lines = ReadSettingsFormFile(args[0]);

    CommandSession session(options);
    report.Fields().insert(QStringLiteral("device"), session.DeviceJson());
    // The instrument's current record is the base: fields the file leaves out keep these values.
    const settings::TInstrumentSettings received = session.ReadSettings();
    const settings::SettingsFormOutcome outcome = settings::ApplySettingsForm(received, lines);
    for (const settings::SettingsFormLine& line : lines) {
        if (line.name != "Reserved") continue;
        // Blanks are removed and letters lower-cased before comparing to the hex of the read
        // Reserved; a difference only gives a note, as the written record keeps the read Reserved
        // either way.
        QString given = QString::fromStdString(line.value).remove(QLatin1Char(' ')).toLower();
        if (given != HexText(received.Reserved.data(), received.Reserved.size()))
            report.Note(
                "Reserved is carried as read from the instrument; the file's Reserved is not "
                "written");
    }
    // A bad field and a failed check both end with exit 1 before anything is written; a refusal
    // also names the failed check in "step".
    switch (outcome.result) {
        case settings::SettingsFormOutcome::Result::Passed:
            break;
        case settings::SettingsFormOutcome::Result::BadField:
            throw CommandError("bad-file", kExitNegative, args[0] + ": " + outcome.message);
        case settings::SettingsFormOutcome::Result::Refused:
            report.Fields().insert(QStringLiteral("step"), outcome.step);
            throw CommandError("refused", kExitNegative,
                               outcome.message + " (nothing was written)");
    }

    QJsonArray changed;
    for (const std::string& name : outcome.changed) changed.append(QString::fromStdString(name));
    report.Fields().insert(QStringLiteral("changed"), changed);
    // Nothing is written and nothing is audited; the report shows the record as read.
    if (outcome.changed.empty()) {
        // Nothing to write: the instrument keeps its record byte for byte.
        Merge(report.Fields(), RecordFields(received));
        report.Line("unchanged: the instrument already holds these settings");
        return report.Finish("unchanged", kExitOk);
    }
    history::AuditEntry entry = AuditStamp(audit);
    entry.action = "settings-write";
    // The serial is asked only for the audit entry: if the question fails the write still goes
    // ahead, with a note.
    try {
        entry.instrumentSerial = session.ReadDeviceInfo().SerialNumber;
    } catch (const Failure& e) {
        report.Note(std::string("audited without the instrument's serial: ") + e.what());
    }
    entry.before = RawOf(received);
    session.WriteSettings(outcome.record);
    // The write has no answer of its own: reading the record back is how a script knows it took.
    std::optional<settings::TInstrumentSettings> stored;
    std::optional<CommandError> unread;
    try {
        // Only a CommandError is kept here; the audit below is written whether or not the
        // read-back succeeded.
        stored = session.ReadSettings();
    } catch (const CommandError& e) {
        unread = e;
    }
    if (stored) entry.after = RawOf(*stored);
    // The audit outcome: "unconfirmed" when the record could not be read back, "written" when it
    // equals what was sent, "mismatch" otherwise.
    entry.outcome = !stored ? "unconfirmed" : *stored == outcome.record ? "written" : "mismatch";
    report.Fields().insert(QStringLiteral("audit"), WriteAudit(audit, entry));
    // The read-back failure is passed on with its own status word and exit status, for example
    // "no-answer" with exit 2, after the audit has been recorded.
    if (unread)
        throw CommandError(unread->word, unread->exitStatus,
                           "the settings were sent, but reading them back failed, so it "
                           "is not known whether the instrument took them: " +
                               std::string(unread->what()));
    Merge(report.Fields(), RecordFields(*stored));
    // A record that reads back different from what was sent ends with "not-taken", exit 1; the
    // report still holds what the instrument now has.
    if (*stored != outcome.record)
        throw CommandError(
            "not-taken", kExitNegative,
            "the instrument holds other settings than were written (read back after the write)");
    std::string names;
    // The changed field names are joined with ", " for the text line, for example "written: A, B".
    for (const std::string& name : outcome.changed) names += (names.empty() ? "" : ", ") + name;
    report.Line("written: " + names);
    return report.Finish("written", kExitOk);
}

}  // namespace rx350::tool
