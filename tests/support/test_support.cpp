/*
 * Implements the shared test helpers. SkipsFail and TestBackend read the environment once and
 * cache the answer in function-local statics. DeviceName maps a device path to the name a test
 * uses. TestEnvironment points Options, the lock folder, the bus folder and the history at its own
 * temporary directory for as long as it lives, and the destructor clears them again. On the hidraw
 * backend the constructor first makes sure the test bed can be set up, and ends the process if it
 * cannot.
 */
#include "support/test_support.h"

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/preferences/options.h"

#ifdef RX350_HIDRAW_BED
#include "hidraw/hidraw_bed.h"
#endif

namespace rx350::testing {

bool SkipsFail() {
    // Evaluated once and lowercased: CI counts as set unless it is empty, "0", "false" or "no", so
    // CI=TRUE and CI=1 both turn skips into failures.
    static const bool strict = [] {
        const QByteArray ci = qgetenv("CI").toLower();
        return !ci.isEmpty() && ci != "0" && ci != "false" && ci != "no";
    }();
    return strict;
}

Backend TestBackend() {
    // Only the exact lowercase value "hidraw" selects the hidraw backend; unset or any other value
    // gives the virtual bus.
    static const Backend backend = [] {
        const char* name = std::getenv("RX350_TEST_BACKEND");
        return name && std::strcmp(name, "hidraw") == 0 ? Backend::Hidraw : Backend::VirtualBus;
    }();
    return backend;
}

QString DeviceName(const std::string& path) {
#ifdef RX350_HIDRAW_BED
    if (TestBackend() == Backend::Hidraw)
        if (HidrawBed* bed = HidrawBed::Get()) {
            // A path the bed knows is named by its port; an empty answer falls through to the
            // file-name rule below.
            const std::string port = bed->PortNameOf(path);
            if (!port.empty()) return QString::fromStdString(port);
        }
#endif
    // With no slash, rfind returns npos and npos + 1 wraps to 0, so a bare name comes back whole;
    // "/x/bus/a.hid" gives "a.hid".
    return QString::fromStdString(path.substr(path.rfind('/') + 1));
}

TestEnvironment::TestEnvironment() {
    if (TestBackend() == Backend::Hidraw) {
        // The reason stays set when the bed is not compiled in; Get fills it on failure, and
        // clearing it marks success.
        std::string whyNot = "this build has no umockdev (libumockdev-dev)";
#ifdef RX350_HIDRAW_BED
        if (HidrawBed::Get(&whyNot)) whyNot.clear();
#endif
        if (!whyNot.empty()) {
            std::fprintf(stderr, "%s: the hidraw test bed is not available: %s\n",
                         SkipsFail() ? "FAIL (CI runs every test)" : "SKIP", whyNot.c_str());
            std::fflush(stderr);
            // _Exit ends the process at once, without destructors or atexit handlers, which is why
            // stderr is flushed first.
            std::_Exit(SkipsFail() ? 1 : 77);
        }
    }
    shell::Options::SetDirectoryForTests(dir_.path());
    QDir(dir_.path()).mkpath("locks");
    QDir(dir_.path()).mkpath("bus");
    // Both folders are limited to the owner before their paths are exported for the processes a
    // test starts.
    QFile::setPermissions(dir_.path() + "/locks",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(dir_.path() + "/bus",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("RX350_LOCK_DIR", qPrintable(dir_.path() + "/locks"), 1);
    setenv("RX350_HID_DIR", qPrintable(dir_.path() + "/bus"), 1);
    // The history the window and the tool write goes to the test's folder too.
    setenv("XDG_DATA_HOME", qPrintable(dir_.path() + "/data"), 1);
    // Cleared so that the test does not inherit one from the caller's environment.
    unsetenv("RX350_HISTORY_SERVER");
}

TestEnvironment::~TestEnvironment() {
    // dir_ is destroyed only after this body, so the folders still exist while the variables are
    // cleared.
    shell::Options::SetDirectoryForTests(QString());
    unsetenv("RX350_LOCK_DIR");
    unsetenv("RX350_HID_DIR");
    unsetenv("XDG_DATA_HOME");
}

}  // namespace rx350::testing
