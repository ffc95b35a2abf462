/*
 * Routes notices, yes/no questions and errors to one presenter. A presenter installed with
 * SetNoticePresenter is used when there is one; otherwise a built-in presenter shows a modal
 * QMessageBox over the active window. ShowNotice is the plain entry point into the same path.
 */
#include "platform/notices.h"

#include <QApplication>
#include <QMessageBox>

namespace rx350::platform {
namespace {

class MessageBoxPresenter final : public NoticePresenter {
public:
    void Notice(const QString& text) override {
        QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }
    bool Question(const QString& text) override {
        QMessageBox box(QMessageBox::Information, QApplication::applicationDisplayName(), text,
                        QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
        // Only Yes gives true; No, or closing the box another way, gives false.
        return box.exec() == QMessageBox::Yes;
    }
    void Error(const QString& text) override {
        QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                        QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }
};

// Not owned here. Setting it to nullptr brings the message box fallback back.
NoticePresenter* g_presenter = nullptr;

}  // namespace

NoticePresenter& Notices() {
    static MessageBoxPresenter fallback;
    return g_presenter ? *g_presenter : fallback;
}

void SetNoticePresenter(NoticePresenter* presenter) {
    g_presenter = presenter;
}

}  // namespace rx350::platform

namespace rx350 {
void ShowNotice(const QString& text) {
    platform::Notices().Notice(text);
}
}  // namespace rx350
