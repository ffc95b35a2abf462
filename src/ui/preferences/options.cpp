#include "ui/preferences/options.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace rx350::shell {
namespace {

QString g_testDirectory;

bool WriteValueTo(const QString& path, const QString& key, const QVariant& value) {
    QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return false;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace

// The fallback is read instead of the file beside the program once it exists, so it starts as a
// copy of that file: the other sections (the history's) are not lost by a move to it.
bool Options::WriteToFallback(const QString& key, const QVariant& value) {
    const QString fallback = FallbackPath();
    if (!QFileInfo::exists(fallback) && QFileInfo(PrimaryPath()).isFile()) {
        QDir().mkpath(QFileInfo(fallback).absolutePath());
        QFile::copy(PrimaryPath(), fallback);
    }
    return WriteValueTo(fallback, key, value);
}

QString Options::PrimaryPath() {
    const QString dir =
        g_testDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : g_testDirectory;
    return dir + "/Options.ini";
}

QString Options::FallbackPath() {
    const QString dir =
        g_testDirectory.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/rx350"
            : g_testDirectory + "/fallback";
    return dir + "/Options.ini";
}

QString Options::SystemPath() {
    return g_testDirectory.isEmpty() ? QStringLiteral("/etc/rx350/Options.ini")
                                     : g_testDirectory + "/system/Options.ini";
}

void Options::SetDirectoryForTests(const QString& directory) {
    g_testDirectory = directory;
}

QString Options::PathToRead() {
    // Whether the primary file looks writable says nothing about whether the last save reached
    // it (a writable file in a read-only folder cannot be replaced); the fallback's presence does.
    if (QFileInfo(FallbackPath()).isFile()) return FallbackPath();
    return PrimaryPath();
}

int Options::LoadSkinIndex(int skinCount) {
    QSettings settings(PathToRead(), QSettings::IniFormat);
    bool ok = false;
    const int index = settings.value("Options/SkinIndex").toString().trimmed().toInt(&ok);
    if (!ok || index < 0 || index >= skinCount) return kDefaultSkinIndex;
    return index;
}

QString Options::SaveSkinIndex(int index) {
    // Try the file beside the executable first; a read-only install falls back to the user's
    // configuration folder rather than losing the choice.
    if (WriteValueTo(PrimaryPath(), "Options/SkinIndex", index)) {
        // A fallback left from an earlier save would hide this one at the next start; if it
        // cannot go, it is brought up to date instead.
        const QString fallback = FallbackPath();
        if (QFileInfo::exists(fallback) && !QFile::remove(fallback))
            WriteValueTo(fallback, "Options/SkinIndex", index);
        return PrimaryPath();
    }
    if (WriteToFallback("Options/SkinIndex", index)) return FallbackPath();
    return {};
}

bool Options::LoadBigVerdict() {
    const QString value = ReadValue("Options/BigVerdict").trimmed().toLower();
    return value == QLatin1String("1") || value == QLatin1String("true");
}

bool Options::SaveBigVerdict(bool on) {
    return WriteValue("Options/BigVerdict", on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString Options::ReadAdministratorValue(const QString& key) {
    for (const QString& path : {PrimaryPath(), SystemPath()}) {
        if (!QFileInfo(path).isFile()) continue;
        QSettings settings(path, QSettings::IniFormat);
        const QString value = settings.value(key).toString().trimmed();
        if (!value.isEmpty()) return value;
    }
    return {};
}

QString Options::ReadValue(const QString& key, const QString& fallback) {
    QSettings settings(PathToRead(), QSettings::IniFormat);
    return settings.value(key, fallback).toString();
}

bool Options::WriteValue(const QString& key, const QString& value) {
    // Where the file is read from next time: beside the program, or the fallback it moved to.
    if (PathToRead() == FallbackPath()) return WriteValueTo(FallbackPath(), key, value);
    return WriteValueTo(PrimaryPath(), key, value) || WriteToFallback(key, value);
}

}  // namespace rx350::shell
