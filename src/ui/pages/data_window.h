// The data window: the voltage drops of the last result, in a modeless box that stays for the
// program's life.
#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace rx350::results {

class TfmData : public QDialog {
    Q_OBJECT
public:
    explicit TfmData(QWidget* parent = nullptr);
    QPlainTextEdit* memoData = nullptr;
};

extern TfmData* fmData;

}  // namespace rx350::results
