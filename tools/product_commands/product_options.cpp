/*
 * Turns command-line options into a store choice and the operator and station of an audit line,
 * stamps that line, resolves product references against a catalog, and reports products and audit
 * writes as JSON. TakeAuditOptions reads its options while they are still in the argument list,
 * because TakeStoreChoice and CleanOption remove what they read. AuditStamp fills any gap from the
 * program options and then the environment. ResolveProduct turns store errors into exceptions,
 * while WriteAudit turns them into JSON and a line on standard error, so a failed audit write does
 * not end the command that made the settings write.
 */
#include "product_commands/product_options.h"

#include <QDateTime>
#include <QJsonValue>
#include <algorithm>
#include <cstdio>

#include "core/history/history_export.h"
#include "core/history/history_time.h"
#include "instrument_commands/command_session.h"
#include "store/history_config.h"

namespace rx350::tool {

namespace {

std::string CleanOption(Args& args, const char* option) {
    // Whether the option appears must be checked before TakeValue removes it; afterwards it is no
    // longer in the list.
    const bool given = std::find(args.begin(), args.end(), option) != args.end();
    std::string cleaned = history::CleanFreeText(TakeValue(args, option));
    // An option that is given but comes out empty after cleaning, such as one of only spaces, is a
    // usage error. An option that is absent is not an error: its cleaned value is returned and
    // left for AuditStamp to fill in.
    if (given && cleaned.empty())
        throw UsageError(std::string(option) + " needs a value that is not empty");
    return cleaned;
}

}  // namespace

AuditOptions TakeAuditOptions(Args& args) {
    AuditOptions options;
    options.store = TakeStoreChoice(args);
    options.operatorName = CleanOption(args, "--operator");
    options.station = CleanOption(args, "--station");
    return options;
}

history::AuditEntry AuditStamp(const AuditOptions& options) {
    history::AuditEntry entry;
    const QDateTime now = QDateTime::currentDateTime();
    // The time and the offset come from one reading of the clock, so they agree with each other.
    entry.timeUtcMs = now.toMSecsSinceEpoch();
    // offsetFromUtc is in seconds; for example 3600 becomes 60 minutes.
    entry.utcOffsetMinutes = now.offsetFromUtc() / 60;
    // The operator is taken from the first source that is not empty after cleaning: --operator,
    // then the program option "Operator", then $USER.
    entry.operatorName =
        !options.operatorName.empty()
            ? options.operatorName
            : history::CleanFreeText(
                  history::ProgramOption(QStringLiteral("Operator")).toStdString());
    if (entry.operatorName.empty())
        entry.operatorName = history::CleanFreeText(qEnvironmentVariable("USER").toStdString());
    // The station follows the same order: --station, then the program option "Station", then
    // DefaultStation().
    entry.station = !options.station.empty()
                        ? options.station
                        : history::CleanFreeText(
                              history::ProgramOption(QStringLiteral("Station")).toStdString());
    if (entry.station.empty())
        entry.station = history::CleanFreeText(history::DefaultStation().toStdString());
    return entry;
}

history::ProductRef TakeProductRef(const std::string& text) {
    const std::optional<history::ProductRef> ref = history::ParseProductRef(text);
    // The text is passed through TerminalText before it is echoed back in the error message.
    if (!ref)
        throw UsageError("'" + history::TerminalText(text) +
                         "' is no product: give PART or PART@REV (REV a revision number)");
    return *ref;
}

history::Product ResolveProduct(history::ProductCatalog& catalog, const history::ProductRef& ref,
                                int exitStatus) {
    const history::StoreResult<std::optional<history::Product>> found = catalog.Resolve(ref);
    // A store that cannot answer fails with the caller's exit status, the same status used for an
    // unknown product.
    if (!found) throw Failure(found.error().message, exitStatus);
    const std::string named =
        ref.revision ? history::ProductRefText(ref.part, *ref.revision) : ref.part;
    if (!*found)
        throw CommandError(
            "unknown-product", exitStatus,
            "no product " + history::TerminalText(named) +
                (ref.revision ? std::string(" is stored") : std::string(" in use is stored")));
    return **found;
}

QJsonObject WriteAudit(const AuditOptions& options, const history::AuditEntry& entry) {
    QJsonObject json;
    try {
        // A Failure while opening the store is caught below. In that case "store" is never set,
        // and only "recorded" and "problem" are reported.
        OpenedStore store = OpenForWriting(options.store);
        json.insert(QStringLiteral("store"), QString::fromStdString(store.where));
        history::ProductCatalog catalog(*store.queries);
        const history::StoreResult<> written = catalog.Audit(entry);
        json.insert(QStringLiteral("recorded"), written.ok());
        json.insert(QStringLiteral("problem"),
                    written ? QJsonValue(QJsonValue::Null)
                            : QJsonValue(QString::fromStdString(written.error().message)));
        if (!written)
            std::fprintf(stderr, "the settings write is NOT in the audit: %s\n",
                         written.error().message.c_str());
    } catch (const Failure& e) {
        json.insert(QStringLiteral("recorded"), false);
        json.insert(QStringLiteral("problem"), QString::fromUtf8(e.what()));
        std::fprintf(stderr, "the settings write is NOT in the audit: %s\n", e.what());
    }
    return json;
}

QJsonObject ProductJson(const history::Product& p) {
    QJsonObject json;
    json.insert(QStringLiteral("part"), QString::fromStdString(p.part));
    json.insert(QStringLiteral("revision"), p.revision);
    json.insert(QStringLiteral("ref"),
                QString::fromStdString(history::ProductRefText(p.part, p.revision)));
    json.insert(QStringLiteral("name"), QString::fromStdString(p.name));
    json.insert(QStringLiteral("createdAt"),
                QString::fromStdString(history::FormatIso8601Utc(p.createdAtMs)));
    json.insert(QStringLiteral("createdBy"), QString::fromStdString(p.createdBy));
    json.insert(QStringLiteral("station"), QString::fromStdString(p.station));
    json.insert(QStringLiteral("note"), QString::fromStdString(p.note));
    json.insert(QStringLiteral("retired"), p.Retired());
    json.insert(QStringLiteral("retiredAt"),
                p.retiredAtMs
                    ? QJsonValue(QString::fromStdString(history::FormatIso8601Utc(*p.retiredAtMs)))
                    : QJsonValue(QJsonValue::Null));
    json.insert(QStringLiteral("settingsHex"), HexText(p.settings.data(), p.settings.size()));
    return json;
}

}  // namespace rx350::tool
