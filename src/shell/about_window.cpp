#include "shell/about_window.h"

namespace rx350::shell {

TfmAbout* fmAbout = nullptr;

TfmAbout::TfmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("fmAbout");
    setWindowTitle(QStringLiteral("关于"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFixedSize(489, 458);
}

}  // namespace rx350::shell
