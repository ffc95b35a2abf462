/*
 * Shows a modal firmware-update dialog whose first timer tick runs the whole flash-image transfer.
 * The constructor builds the gauge, notes label and a 10 ms timer, and showing the window starts
 * that timer. The tick sets the caption and notes, waits StartDelayMs, then sends the image
 * through SendCommand while the callback moves the gauge and pumps events. It ends by accepting or
 * rejecting the dialog, and until then closeEvent and reject refuse to close it.
 */
#include "firmware/progress_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "firmware/firmware_update.h"
#include "firmware/flash_image.h"
#include "platform/notices.h"
#include "shell/app_state.h"

namespace rx350::firmware {

TfmProgress::TfmProgress(Sender send, uint32_t serialNumber, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      SendCommand(std::move(send)),
      SerialNumber([serialNumber] { return serialNumber; }) {
    setObjectName("fmProgress");
    setWindowTitle(QStringLiteral("正在更新固件"));
    setModal(true);

    spSkinGauge1 = new QProgressBar(this);
    spSkinGauge1->setObjectName("spSkinGauge1");
    spSkinGauge1->setFormat(QStringLiteral("Progress..."));
    spSkinGauge1->setTextVisible(true);
    lbUpdate = new QLabel(this);
    lbUpdate->setObjectName("lbUpdate");
    lbUpdate->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(spSkinGauge1);
    layout->addWidget(lbUpdate);
    setFixedSize(460, 150);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Starting the transfer from a timer instead of inside showEvent lets the window appear and
    // paint first.
    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TfmProgress::Timer1Timer);
}

void TfmProgress::FormShow() {
    Timer1->start();
}

void TfmProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfmProgress::Timer1Timer() {
    // Stopping the timer first means the transfer runs once, even though the event pumping below
    // keeps the loop turning.
    Timer1->stop();
    setWindowTitle(PickLanguageText(QString::fromUtf8(TransferCaptionText(0)),
                                    QString::fromUtf8(TransferCaptionText(1)),
                                    QString::fromUtf8(TransferCaptionText(2))));
    lbUpdate->setText(QString::fromUtf8(kTransferNotesText));
    // The gauge counts image offsets, so it starts at kFirstSentOffset rather than zero.
    spSkinGauge1->setRange(static_cast<int>(kFirstSentOffset), static_cast<int>(ImageSize));
    spSkinGauge1->setValue(static_cast<int>(kFirstSentOffset));
    QCoreApplication::processEvents();
    if (StartDelayMs > 0) {
        QEventLoop pause;
        QTimer::singleShot(StartDelayMs, &pause, &QEventLoop::quit);
        pause.exec();
    }

    if (ImageData != nullptr && SendCommand)
        result_ = TransferFlashImage(
            std::span<const uint8_t, kFlashImageSize>(ImageData, kFlashImageSize), ImageSize,
            SerialNumber(), SendCommand, [this](uint32_t offset) {
                spSkinGauge1->setValue(static_cast<int>(offset));
                // Pumping events per block keeps the gauge redrawn during the blocking transfer.
                QCoreApplication::processEvents();
            });
    const bool written = result_.complete;

    // Set before accept or reject, because closeEvent and the reject override close nothing until
    // it is true.
    finished_ = true;
    if (written) {
        accept();
        return;
    }
    // An instrument that left or a write that failed must never look like a finished update.
    ShowNotice(QStringLiteral("更新失败,连接仪器失败!"));
    QDialog::reject();
}

void TfmProgress::closeEvent(QCloseEvent* event) {
    if (finished_) {
        QDialog::closeEvent(event);
    } else {
        // Close requests can arrive through the pumped events mid-transfer; ignoring them keeps
        // the dialog up.
        event->ignore();
    }
}

void TfmProgress::reject() {
    if (finished_) QDialog::reject();
}

}  // namespace rx350::firmware
