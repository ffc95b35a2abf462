#include "support/test_support.h"

#include <QDir>
#include <cstdlib>

#include "shell/options.h"

namespace rx350::testing {

TestEnvironment::TestEnvironment() {
    shell::Options::SetDirectoryForTests(dir_.path());
    QDir(dir_.path()).mkpath("locks");
    QDir(dir_.path()).mkpath("bus");
    QFile::setPermissions(dir_.path() + "/locks",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(dir_.path() + "/bus",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("RX350_LOCK_DIR", qPrintable(dir_.path() + "/locks"), 1);
    setenv("RX350_HID_DIR", qPrintable(dir_.path() + "/bus"), 1);
    // The history the window and the tool write goes to the test's folder too.
    setenv("XDG_DATA_HOME", qPrintable(dir_.path() + "/data"), 1);
    unsetenv("RX350_HISTORY_SERVER");
}

TestEnvironment::~TestEnvironment() {
    shell::Options::SetDirectoryForTests(QString());
    unsetenv("RX350_LOCK_DIR");
    unsetenv("RX350_HID_DIR");
    unsetenv("XDG_DATA_HOME");
}

}  // namespace rx350::testing
