// The About window.
#pragma once

#include <QDialog>

namespace rx350::shell {

class TfmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfmAbout(QWidget* parent = nullptr);
};

extern TfmAbout* fmAbout;

}  // namespace rx350::shell
