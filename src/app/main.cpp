// Start-up: one running copy, the splash, the title, the windows, the message loop.
#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>
#include <string>

#include "instrument/instrument_link.h"
#include "system/instance_lock.h"
#include "ui/frame/about_window.h"
#include "ui/frame/main_window.h"
#include "ui/frame/single_instance.h"
#include "ui/frame/splash_window.h"
#include "ui/pages/data_window.h"
#include "ui/pages/settings_dialog.h"
#include "ui/preferences/ui_language.h"
#include "ui/widgets/notices.h"

namespace {

// An error that escapes an event handler is shown in an error box, and the program goes on.
class Application final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            rx350::platform::Notices().Error(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            rx350::platform::Notices().Error(QString());
        }
        return false;
    }
};

int Run(int argc, char** argv) {
    Application app(argc, argv);
    using namespace rx350;
    // The splash, the boxes and the windows speak the language chosen last time.
    shell::ApplyUiLanguage(shell::LoadUiLanguage());
    // Later starts ask this copy to come forward; without the socket they still end quietly.
    shell::ComeForwardListener forward;
    if (!forward.Listen()) qWarning("later starts cannot bring this window forward");
    try {
        shell::fmStart = new shell::TfmStart;
        shell::fmStart->ShowAtOnce();
        shell::fmStart->ShownAtTick = shell::TickCount();

        // No display name: the platform would append it to every title ("… — RX-350"), and
        // the window's caption names the program already. Boxes take the application name.
        QApplication::setApplicationName(QStringLiteral("RX-350"));

        auto main = std::make_unique<TfmMain>(std::make_unique<link::InstrumentLink>());
        fmMain = main.get();
        QObject::connect(&forward, &shell::ComeForwardListener::comeForward, main.get(),
                         [window = main.get()] {
                             window->showNormal();
                             window->raise();
                             window->activateWindow();
                         });
        settings::fmSettings = new settings::TfmSettings(main.get());
        results::fmData = new results::TfmData(main.get());
        shell::fmAbout = new shell::TfmAbout(main.get());
        main->show();
        return app.exec();
    } catch (const std::exception& e) {
        platform::Notices().Error(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        platform::Notices().Error(QString());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The lock dies with the process, so a killed copy never blocks the next start.
    std::string problem;
    auto running = rx350::platform::InstanceLock::TryAcquire("Keldris", &problem);
    if (!running && problem.empty()) {
        // Another copy runs: it comes forward, and this one ends quietly with exit code 0.
        QCoreApplication app(argc, argv);
        rx350::shell::AskRunningCopyToComeForward();
        return 0;
    }
    if (!running) {
        // Whether a copy runs cannot be told: that is said, never passed over in silence.
        Application app(argc, argv);
        rx350::shell::ApplyUiLanguage(rx350::shell::LoadUiLanguage());
        return rx350::shell::ReportLockUnusable(QString::fromStdString(problem));
    }
    return Run(argc, argv);
}
