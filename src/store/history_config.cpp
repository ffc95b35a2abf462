/*
 * Resolves where the history is kept and what a new record starts with, using Qt for paths,
 * settings, host name, UUIDs and text decoding. None of the functions keeps state, so
 * ProgramOption looks for the file again on every call.
 */
#include "store/history_config.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QSysInfo>
#include <QUuid>

namespace rx350::history {

QString DefaultStorePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/rx350/history.sqlite");
}

QString ServerAddress(const QString& fromOptions) {
    // A variable that is set but empty wins as well, turning off a server named in Options.ini.
    if (qEnvironmentVariableIsSet("RX350_HISTORY_SERVER"))
        return qEnvironmentVariable("RX350_HISTORY_SERVER").trimmed();
    return fromOptions.trimmed();
}

QString ProgramOptionsPath() {
    const QString here = QCoreApplication::applicationDirPath();
    // The file beside the binary is tried before the build tree's copy, and canonicalFilePath
    // resolves the "..".
    for (const QString& candidate :
         {here + QStringLiteral("/Options.ini"), here + QStringLiteral("/../src/Options.ini")})
        if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
    const QString fallback =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/rx350/Options.ini");
    // Empty when no file is found; ProgramOption then returns an empty string.
    return QFileInfo(fallback).isFile() ? fallback : QString();
}

QString ProgramOption(const QString& key) {
    const QString path = ProgramOptionsPath();
    if (path.isEmpty()) return {};
    // A key that is missing from the section reads as an empty string.
    return QSettings(path, QSettings::IniFormat).value(QStringLiteral("History/") + key).toString();
}

QString DefaultStation() {
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("station") : host;
}

void StampNewRecord(HistoryRecord& record) {
    record.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
    const QDateTime now = QDateTime::currentDateTime();
    record.timeUtcMs = now.toMSecsSinceEpoch();
    // Time and offset come from the same `now`; offsetFromUtc is in seconds, so 7200 gives 120
    // minutes.
    record.utcOffsetMinutes = now.offsetFromUtc() / 60;
}

std::string DecodeGbk(std::string_view bytes) {
    QStringDecoder decoder("GBK");
    const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // When this Qt cannot decode GBK, each byte becomes one Latin-1 character instead of the call
    // failing.
    if (!decoder.isValid()) return QString::fromLatin1(view).toStdString();
    return QString(decoder.decode(view)).toStdString();
}

}  // namespace rx350::history
