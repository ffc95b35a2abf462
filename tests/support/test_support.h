// Shared helpers of the window and integration tests.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <string>

#include "ui/widgets/notices.h"

namespace rx350::testing {

// Records every box instead of showing it. Questions are answered with `answer`.
class RecordingNotices final : public platform::NoticePresenter {
public:
    RecordingNotices() { platform::SetNoticePresenter(this); }
    ~RecordingNotices() override { platform::SetNoticePresenter(nullptr); }
    void Notice(const QString& text) override { notices << text; }
    bool Question(const QString& text) override {
        questions << text;
        return answer;
    }
    void Error(const QString& text) override { errors << text; }

    QStringList notices, questions, errors;
    bool answer = true;
};

// Whether a test that cannot run here fails instead of skipping: in CI (CI set in the
// environment, as .ci/run does), where a skip would let a green suite hide an untested case.
bool SkipsFail();

// Skips the test function when `condition` does not hold for want of `why` (a program that is
// not installed, a case that needs root): one line in a developer's run, a failure in CI.
#define RX350_REQUIRE_OR_SKIP(condition, why)                                         \
    do {                                                                              \
        if (!(condition)) {                                                           \
            if (::rx350::testing::SkipsFail()) QFAIL("CI runs every test, but " why); \
            QSKIP(why);                                                               \
        }                                                                             \
    } while (false)

// The HID backend the integration tests drive: the virtual bus, or (RX350_TEST_BACKEND=hidraw)
// the hidraw backend over the umockdev test bed, where rx350-sim's instrument is plugged in as a
// hidraw node (tests/hidraw/hidraw_bed.h).
enum class Backend { VirtualBus, Hidraw };
Backend TestBackend();
// The name a test gives a device: the file name on the virtual bus, also for the hidraw node
// that the bed plugged in for it.
QString DeviceName(const std::string& path);

// A private folder for Options.ini, locks, the virtual bus and the result history
// ($XDG_DATA_HOME), removed at the end of the test.
// On the hidraw backend the program's own bus stays empty; a process whose test bed cannot be
// set up ends here, saying why: with exit status 77 (ctest counts the test as skipped), or 1 in
// CI (SkipsFail).
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

}  // namespace rx350::testing
