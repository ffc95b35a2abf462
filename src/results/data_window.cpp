/*
 * Holds the global data-window pointer, which starts null, and builds that dialog with one
 * plain-text memo as its child.
 */
#include "results/data_window.h"

#include <QPlainTextEdit>

namespace rx350::results {

TfmData* fmData = nullptr;

TfmData::TfmData(QWidget* parent) : QDialog(parent) {
    setObjectName("fmData");
    setWindowTitle(QStringLiteral("数据"));
    memoData = new QPlainTextEdit(this);
    memoData->setObjectName("memoData");
}

}  // namespace rx350::results
