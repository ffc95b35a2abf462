/*
 * Writes the test certificate of one stored result as a PDF and reports the file, the record's
 * identity and the SHA-256 of its stored record. The serial's results are read through
 * OpenForReading, and the first one ForEach yields, or the first whose UUID matches --uuid, is
 * drawn by WriteCertificate. RunCertificate sets up an offscreen Qt GUI application before the
 * page is drawn and turns Failures into an error report, while usage errors go on to the caller.
 */
#include "history_commands/history_certificate.h"

#include <QGuiApplication>

#include "documents/certificate.h"
#include "history_commands/history_options.h"
#include "instrument_commands/command_session.h"

namespace rx350::tool {

namespace {

// All options are taken before RejectUnknownOptions, so any option left over is reported as
// unknown.
int Certificate(Args& args, const InstrumentOptions&, Report& report) {
    const std::string serial = history::CleanFreeText(TakeValue(args, "--serial"));
    const std::string uuid = TakeValue(args, "--uuid");
    const std::string output = TakeValue(args, "-o");
    const std::string language = TakeValue(args, "--language");
    const StoreChoice choice = TakeStoreChoice(args);
    RejectUnknownOptions(args);
    ExpectCount(args, 0);
    if (serial.empty()) throw UsageError("--serial names the cable");
    // A PDF cannot go to standard output, so - is refused like a missing -o.
    if (output.empty() || output == "-") throw UsageError("-o FILE.pdf names the certificate");
    if (!uuid.empty() && !history::IsUuidText(uuid))
        throw UsageError("--uuid takes a UUID (8-4-4-4-12 hex digits)");
    // sc or no --language gives index 0, tc gives 1 and en gives 2.
    int languageIndex = 0;
    if (language == "tc")
        languageIndex = 1;
    else if (language == "en")
        languageIndex = 2;
    else if (!language.empty() && language != "sc")
        throw UsageError("--language is sc, tc or en");

    const OpenedStore store = OpenForReading(choice);
    std::optional<history::HistoryRecord> found;
    if (!store.empty) {
        // The serial's results, newest first: the newest one, or the one --uuid names.
        history::HistoryFilter filter;
        filter.serial = serial;
        const history::StoreResult<> read =
            store.queries->ForEach(filter, 0, [&](const history::HistoryRecord& r) {
                if (!uuid.empty() && r.uuid != uuid) return true;
                found = r;
                return false;
            });
        if (!read) throw Failure(read.error().message);
    }
    // An empty store lands here too, and the message names where the search looked.
    if (!found)
        throw Failure("no result of serial " + serial + (uuid.empty() ? "" : " with UUID " + uuid) +
                      " in " + store.where);

    const records::CertificateOutcome written =
        records::WriteCertificate(QString::fromStdString(output), *found, languageIndex);
    if (!written.written) throw Failure(written.error.toStdString());
    // The hash is computed from the same record that was drawn and is printed and put in the JSON
    // fields.
    const std::string hash = records::RecordSha256(*found);
    report.Fields().insert(QStringLiteral("file"), QString::fromStdString(output));
    report.Fields().insert(QStringLiteral("uuid"), QString::fromStdString(found->uuid));
    report.Fields().insert(QStringLiteral("serial"), QString::fromStdString(found->serial));
    report.Fields().insert(QStringLiteral("attempt"), found->attempt);
    report.Fields().insert(QStringLiteral("result"),
                           found->pass ? QStringLiteral("OK") : QStringLiteral("NG"));
    report.Fields().insert(QStringLiteral("recordSha256"), QString::fromStdString(hash));
    report.Line("certificate of " + found->serial + " (attempt " + std::to_string(found->attempt) +
                ", " + (found->pass ? "OK" : "NG") + ") written to " + output);
    report.Line("record " + found->uuid + "  SHA-256 " + hash);
    return report.Finish("ok", 0);
}

}  // namespace

// Does not use RunHistoryCommand because the certificate needs a QGuiApplication to draw.
int RunCertificate(Args args) {
    InstrumentOptions options;
    options.json = TakeFlag(args, "--json");
    // The page is drawn without a screen: the tool runs where there is none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt requires argc and argv to stay valid as long as the application object lives, hence
    // static storage.
    static int argc = 1;
    static char program[] = "rx350-tool";
    static char* argv[] = {program, nullptr};
    // Built after QT_QPA_PLATFORM is set, since the platform is chosen when the application
    // starts.
    QGuiApplication application(argc, argv);
    Report report("history certificate", options);
    try {
        return Certificate(args, options, report);
    } catch (const UsageError&) {
        throw;
    } catch (const Failure& e) {
        return report.Finish("error", e.exitStatus, e.what());
    }
}

}  // namespace rx350::tool
