// Options.ini: the program's only file of its own, beside the executable. Section "Options",
// key "SkinIndex". When that file cannot be written, the choice goes to the user's configuration
// folder instead, and is read from there at the next start: the file that took the last save is
// the one read.
#pragma once

#include <QString>
#include <QVariant>

namespace rx350::shell {

constexpr int kDefaultSkinIndex = 7;

class Options {
public:
    // The file beside the executable, the fallback in the user's configuration folder, and the
    // system-wide file an administrator may keep in /etc.
    static QString PrimaryPath();
    static QString FallbackPath();
    static QString SystemPath();
    // Tests point the options at a folder of their own (empty restores the defaults).
    static void SetDirectoryForTests(const QString& directory);

    // The path to read: the fallback when it exists (a save only leaves one there when the
    // primary file could not take it), else the primary path.
    static QString PathToRead();

    // SkinIndex from the file; 7 when the file, the section or the key is missing, the value is
    // not an integer, or it lies outside the skin list (0..skinCount-1).
    static int LoadSkinIndex(int skinCount);
    // Writes SkinIndex to the primary file, else to the fallback; returns the path written, or
    // an empty text when neither place could be written. A save to the primary file removes
    // the fallback, so the next start reads what was saved last.
    static QString SaveSkinIndex(int index);

    // BigVerdict: the verdict a third of the window high and failed rows tinted. Off when the
    // key is missing or holds anything but 1 or true.
    static bool LoadBigVerdict();
    // Keeps the choice where the file is read from next time; false when nothing could be
    // written.
    static bool SaveBigVerdict(bool on);

    // A value that only an administrator sets (the calibration password): from the file beside
    // the executable, else from the system-wide file; never from the user's fallback, where
    // anyone could put a value of their own.
    static QString ReadAdministratorValue(const QString& key);
    // A value of another section of the file in force ("History/Operator").
    static QString ReadValue(const QString& key, const QString& fallback = QString());
    // Writes a value of another section where the file is read from next time; false when
    // neither place could be written.
    static bool WriteValue(const QString& key, const QString& value);

private:
    static bool WriteToFallback(const QString& key, const QVariant& value);
};

}  // namespace rx350::shell
