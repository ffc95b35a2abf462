// Options.ini: the program's only file of its own, beside the executable. Section "Options",
// key "SkinIndex". When that folder cannot be written, the file goes to the user's configuration
// folder instead, and is read from there at the next start.
#pragma once

#include <QString>

namespace rx350::shell {

constexpr int kDefaultSkinIndex = 7;

class Options {
public:
    // The file beside the executable, and the fallback in the user's configuration folder.
    static QString PrimaryPath();
    static QString FallbackPath();
    // Tests point the options at a folder of their own (empty restores the defaults).
    static void SetDirectoryForTests(const QString& directory);

    // The path to read: the primary file if it exists, else the fallback if that exists, else
    // the primary path.
    static QString PathToRead();

    // SkinIndex from the file; 7 when the file, the section or the key is missing, the value is
    // not an integer, or it lies outside the skin list (0..skinCount-1).
    static int LoadSkinIndex(int skinCount);
    // Writes SkinIndex; returns the path written, or an empty text when neither place could be
    // written.
    static QString SaveSkinIndex(int index);

    // A value of another section of the same file (used by the calibration password).
    static QString ReadValue(const QString& key, const QString& fallback = QString());
    // Writes a value of another section ("History/Operator") where SaveSkinIndex would write;
    // false when neither place could be written.
    static bool WriteValue(const QString& key, const QString& value);
};

}  // namespace rx350::shell
