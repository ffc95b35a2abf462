/*
 * Defines the settings dialog's global pointer, which starts null, and gives the dialog its object
 * name and title.
 */
#include "settings/settings_dialog.h"

namespace rx350::settings {

TfmSettings* fmSettings = nullptr;

TfmSettings::TfmSettings(QWidget* parent) : QDialog(parent) {
    setObjectName("fmSettings");
    setWindowTitle(QStringLiteral("仪器设置"));
}

}  // namespace rx350::settings
