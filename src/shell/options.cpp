#include "shell/options.h"

#include <QCoreApplication>
#include <QDir>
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

void Options::SetDirectoryForTests(const QString& directory) {
    g_testDirectory = directory;
}

QString Options::PathToRead() {
    const QFileInfo primary(PrimaryPath());
    const QFileInfo fallback(FallbackPath());
    // The fallback only holds the choice when the primary place could not take it.
    const bool primaryWritable = primary.exists() ? primary.isFile() && primary.isWritable()
                                                  : QFileInfo(primary.absolutePath()).isWritable();
    if (fallback.isFile() && (!primary.isFile() || !primaryWritable)) return fallback.filePath();
    return primary.filePath();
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
    if (WriteValueTo(PrimaryPath(), "Options/SkinIndex", index)) return PrimaryPath();
    if (WriteValueTo(FallbackPath(), "Options/SkinIndex", index)) return FallbackPath();
    return {};
}

QString Options::ReadValue(const QString& key, const QString& fallback) {
    QSettings settings(PathToRead(), QSettings::IniFormat);
    return settings.value(key, fallback).toString();
}

bool Options::WriteValue(const QString& key, const QString& value) {
    // Where the file is read from next time: beside the program, or the fallback it moved to.
    const QString read = PathToRead();
    if (read == FallbackPath() && WriteValueTo(FallbackPath(), key, value)) return true;
    return WriteValueTo(PrimaryPath(), key, value) || WriteValueTo(FallbackPath(), key, value);
}

}  // namespace rx350::shell
