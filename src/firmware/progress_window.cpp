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
#include <random>

#include "firmware/flash_image.h"
#include "link/protocol.h"
#include "platform/notices.h"
#include "shell/app_state.h"
#include "shell/main_window.h"
#include "shell/splash_window.h"

namespace rx350::firmware {

namespace {

// A new nonce for every block: a non-negative 31-bit pseudo-random number plus the tick count.
// The instrument takes the nonce from the block, so any source serves.
uint32_t NextNonce() {
    static std::mt19937 generator{std::random_device{}()};
    return (generator() & 0x7FFFFFFFu) + shell::TickCount();
}

}  // namespace

TfmProgress::TfmProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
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

    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, &TfmProgress::Timer1Timer);

    SendCommand = [](uint8_t command, const uint8_t* payload, int32_t length) {
        return fmMain != nullptr && fmMain->SendCommand(command, payload, length);
    };
    SerialNumber = [] { return fmMain != nullptr ? fmMain->DeviceInfo.SerialNumber : 0u; };
}

void TfmProgress::FormShow() { Timer1->start(); }

void TfmProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfmProgress::Timer1Timer() {
    Timer1->stop();
    setWindowTitle(PickLanguageText(QStringLiteral("正在更新固件,请稍等..."),
                                    QStringLiteral("正在更新固件,請稍等..."),
                                    QStringLiteral("Updating System Firmware...")));
    lbUpdate->setText(
        QStringLiteral("1.完成更新后，有可能自动恢复出厂设置，请重新设置。\n"
                       "2.如果更新失败，请同时按住仪器上面4个键重新开机更新。"));
    spSkinGauge1->setRange(static_cast<int>(kFirstSentOffset), static_cast<int>(ImageSize));
    spSkinGauge1->setValue(static_cast<int>(kFirstSentOffset));
    QCoreApplication::processEvents();
    if (StartDelayMs > 0) {
        QEventLoop pause;
        QTimer::singleShot(StartDelayMs, &pause, &QEventLoop::quit);
        pause.exec();
    }

    bool written = ImageData != nullptr;
    for (uint32_t offset = kFirstSentOffset; written && offset < ImageSize;
         offset += kBlockDataSize) {
        spSkinGauge1->setValue(static_cast<int>(offset));
        QCoreApplication::processEvents();
        const auto block =
            BuildFirmwareBlock(std::span<const uint8_t, kFlashImageSize>(ImageData, kFlashImageSize),
                               ImageSize, offset, NextNonce(), SerialNumber());
        written = SendCommand(link::CMD_FIRMWARE_BLOCK, block.data(),
                              static_cast<int32_t>(block.size()));
    }
    const uint8_t done = 0x00;
    written = written && SendCommand(link::CMD_FIRMWARE_DONE, &done, 1);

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
        event->ignore();
    }
}

void TfmProgress::reject() {
    if (finished_) QDialog::reject();
}

}  // namespace rx350::firmware
