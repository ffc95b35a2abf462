// Acts on the settings dialog as soon as the settings button has opened it, then makes sure it
// is closed, so that a failed check cannot leave the test in a modal loop.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <utility>

#include "ui/pages/settings_dialog.h"

namespace rx350::testing {

class DialogDriver {
public:
    explicit DialogDriver(std::function<void(settings::TfmSettings&)> act) : act_(std::move(act)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            settings::TfmSettings* dialog = settings::fmSettings;
            if (!dialog || !dialog->isVisible()) return;
            timer_.stop();
            opened_ = true;
            act_(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        timer_.start();
    }
    bool opened() const { return opened_; }

private:
    std::function<void(settings::TfmSettings&)> act_;
    QTimer timer_;
    bool opened_ = false;
};

}  // namespace rx350::testing
