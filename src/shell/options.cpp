#include "shell/options.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace rx350::shell {
namespace {

QString g_testDirectory;

bool WriteSkinIndexTo(const QString& path, int index) {
    QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return false;
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue("Options/SkinIndex", index);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace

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
    if (WriteSkinIndexTo(PrimaryPath(), index)) {
        // A fallback left from an earlier save would hide this one at the next start; if it
        // cannot go, it is brought up to date instead.
        const QString fallback = FallbackPath();
        if (QFileInfo::exists(fallback) && !QFile::remove(fallback))
            WriteSkinIndexTo(fallback, index);
        return PrimaryPath();
    }
    if (WriteSkinIndexTo(FallbackPath(), index)) return FallbackPath();
    return {};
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

}  // namespace rx350::shell
