// Shared helpers of the window and integration tests.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/notices.h"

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

// A private folder for Options.ini, locks, the virtual bus and the result history
// ($XDG_DATA_HOME), removed at the end of the test.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

}  // namespace rx350::testing
