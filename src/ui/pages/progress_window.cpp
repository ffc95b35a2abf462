/*
 * Builds the firmware update's progress window: a percentage gauge above a wrapped note, centred
 * on the primary screen and deleted once it closes. The update calls ShowProgress before each
 * block, which rescales the gauge to the image size, and calls Finish once when the transfer ends.
 * Finish sets the flag that closeEvent and reject test, so no other path can close the window
 * before that call.
 */
#include "ui/pages/progress_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "core/firmware/firmware_update.h"
#include "core/firmware/flash_image.h"
#include "ui/preferences/app_state.h"
#include "ui/widgets/notices.h"

namespace rx350::firmware {

TfmProgress::TfmProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("fmProgress");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QCoreApplication::translate("Firmware", TransferCaptionText(0)));
    // The window's own input waits; the transfer does not depend on it.
    setWindowModality(Qt::ApplicationModal);

    spSkinGauge1 = new QProgressBar(this);
    spSkinGauge1->setObjectName("spSkinGauge1");
    spSkinGauge1->setFormat(QStringLiteral("%p%"));
    spSkinGauge1->setTextVisible(true);
    // The range is empty until the first ShowProgress supplies the image size.
    spSkinGauge1->setRange(static_cast<int>(kFirstSentOffset), static_cast<int>(kFirstSentOffset));
    lbUpdate = new QLabel(QCoreApplication::translate("Firmware", kTransferNotesText), this);
    lbUpdate->setObjectName("lbUpdate");
    lbUpdate->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(spSkinGauge1);
    layout->addWidget(lbUpdate);
    setFixedSize(460, 150);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfmProgress::ShowProgress(uint32_t offset, uint32_t imageSize) {
    // The range is set again for every block, so the image size only has to arrive with the first
    // one. The gauge's %p% is (offset − kFirstSentOffset) × 100 / (imageSize − kFirstSentOffset).
    spSkinGauge1->setRange(static_cast<int>(kFirstSentOffset), static_cast<int>(imageSize));
    spSkinGauge1->setValue(static_cast<int>(offset));
}

void TfmProgress::Finish(bool written) {
    // This must come before close(), or closeEvent would ignore the close and the window would
    // stay up.
    finished_ = true;
    if (written)
        spSkinGauge1->setValue(spSkinGauge1->maximum());
    else
        ShowNotice(QCoreApplication::translate("Firmware", kConnectionFailedText));
    close();
}

void TfmProgress::closeEvent(QCloseEvent* event) {
    if (finished_) {
        QDialog::closeEvent(event);
    } else {
        // Closing by the title bar or the system is refused while the transfer still runs.
        event->ignore();
    }
}

void TfmProgress::reject() {
    if (finished_) QDialog::reject();
}

}  // namespace rx350::firmware
