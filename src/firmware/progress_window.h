// The progress window of a firmware update: shown modally, it sends the flash image block by
// block from its first timer tick and closes itself.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "firmware/firmware_update.h"

class QLabel;
class QProgressBar;
class QTimer;

namespace rx350::firmware {

class TfmProgress : public QDialog {
public:
    using Sender = std::function<bool(uint8_t command, const uint8_t* payload, int32_t length)>;
    // `send` writes a command to the instrument being updated (false: not written) and
    // `serialNumber` scrambles the blocks.
    TfmProgress(Sender send, uint32_t serialNumber, QWidget* parent = nullptr);

    // Enables Timer1: the transfer starts about 10 ms after the window appears.
    void FormShow();
    // The whole transfer, run once. The window closes accepted after the end command went out,
    // rejected (after the notice "更新失败,连接仪器失败!") when a block or the end command could
    // not be written.
    void Timer1Timer();

    QLabel* lbUpdate = nullptr;
    QProgressBar* spSkinGauge1 = nullptr;
    QTimer* Timer1 = nullptr;
    uint32_t ImageSize = 0;
    const uint8_t* ImageData = nullptr;  // kFlashImageSize bytes, owned by the caller

    // Where commands go (false: not written) and which serial number scrambles the blocks.
    Sender SendCommand;
    std::function<uint32_t()> SerialNumber;
    // What the transfer came to, once the window has closed.
    TransferResult Result() const { return result_; }
    // The pause between showing the notes and the first block.
    int StartDelayMs = 1000;

    // Esc and the like do nothing: only the transfer closes the window.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool finished_ = false;  // only the transfer closes the window
    TransferResult result_;
};

}  // namespace rx350::firmware
