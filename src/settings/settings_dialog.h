// The instrument settings dialog.
#pragma once

#include <QDialog>

namespace rx350::settings {

class TfmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfmSettings(QWidget* parent = nullptr);
};

extern TfmSettings* fmSettings;

}  // namespace rx350::settings
