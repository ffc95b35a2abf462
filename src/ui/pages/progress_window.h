// The progress window of a firmware update: it shows the transfer that the instrument session
// runs, block by block, and goes when the transfer has ended. Only that end closes it.
#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;
class QProgressBar;

namespace rx350::firmware {

class TfmProgress : public QDialog {
public:
    explicit TfmProgress(QWidget* parent = nullptr);

    // Before each block: its image offset and the image size.
    void ShowProgress(uint32_t offset, uint32_t imageSize);
    // The transfer ended. One that broke off tells "更新失败,连接仪器失败!" first: an instrument
    // that left or a write that failed must never look like a finished update.
    void Finish(bool written);

    QLabel* lbUpdate = nullptr;
    QProgressBar* spSkinGauge1 = nullptr;

    // Esc and the like do nothing: only the end of the transfer closes the window.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool finished_ = false;
};

}  // namespace rx350::firmware
