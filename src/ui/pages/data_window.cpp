/*
 * Builds the data window: a fixed-size, modeless dialog holding one text box, memoData, which the
 * result view fills with the lines of the last result through the global fmData.
 */
#include "ui/pages/data_window.h"

#include <QCoreApplication>
#include <QPlainTextEdit>

#include "ui/preferences/ui_fonts.h"

namespace rx350::results {

TfmData* fmData = nullptr;

TfmData::TfmData(QWidget* parent) : QDialog(parent) {
    setObjectName("fmData");
    setWindowTitle(QCoreApplication::translate("ProductionView", "数据"));
    // A fixed dialog frame: no resizing, no minimise or maximise, modeless.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    setFont(rx350::ui::SongTiFont(16));
    // Size and position are fixed pixels; the text box sits 16 pixels in from the left, top and
    // right of the 633 by 485 dialog.
    setFixedSize(633, 485);
    move(608, 277);
    memoData = new QPlainTextEdit(this);
    memoData->setObjectName("memoData");
    memoData->setGeometry(16, 16, 601, 457);
    memoData->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoData->setReadOnly(false);
}

}  // namespace rx350::results
