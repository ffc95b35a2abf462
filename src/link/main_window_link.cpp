// The main window's side of the instrument link: the connection state in the status bar, and
// the command channel handed through to the link.
#include <QLabel>
#include <QPalette>

#include "link/instrument_link.h"
#include "platform/hid_controller.h"
#include "platform/notices.h"
#include "platform/seven_segment.h"
#include "shell/app_state.h"
#include "shell/main_window.h"

namespace rx350 {

namespace {

// Copies the panel's palette so only the text colour changes and every other role stays as it was,
// then sets the text.
void ShowStatus(QLabel* panel, const QString& text, QColor colour) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::WindowText, colour);
    panel->setPalette(palette);
    panel->setText(text);
}

const QColor kGreen(0x00, 0x80, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

// PickLanguageText chooses one of the three texts, and each has the node path put in for %1.
QString AccessProblemText(const QString& path) {
    return PickLanguageText(
        QStringLiteral("找到了仪器 %1，但无法打开它（通常是没有访问权限）。\n"
                       "请安装 assets/udev/70-rx350.rules（见 README），然后重新插拔仪器。")
            .arg(path),
        QStringLiteral("找到了儀器 %1，但無法開啟它（通常是沒有存取權限）。\n"
                       "請安裝 assets/udev/70-rx350.rules（見 README），然後重新插拔儀器。")
            .arg(path),
        QStringLiteral(
            "The instrument %1 was found but cannot be opened (usually a missing permission).\n"
            "Install assets/udev/70-rx350.rules (see README), then unplug and replug the "
            "instrument.")
            .arg(path));
}

}  // namespace

// Without a link nothing is wired. Otherwise device changes reach HidCtlDeviceChange, messages
// reach DispatchInstrumentMessage, and access problems become notices. EnablePosting is called
// only after the handler and both connections are in place.
void TfmMain::BindInstrumentLink() {
    if (!link_) return;
    connect(link_.get(), &link::InstrumentLink::deviceChange, this, &TfmMain::HidCtlDeviceChange);
    link_->SetMessageHandler([this](uint32_t type, const uint8_t* payload, uint32_t length) {
        DispatchInstrumentMessage(type, payload, length);
    });
    connect(link_.get(), &link::InstrumentLink::accessProblemsFound, this, [this] {
        // Each path handed back by TakeAccessProblems gets its own notice.
        for (const QString& path : link_->TakeAccessProblems()) ShowNotice(AccessProblemText(path));
    });
    link_->EnablePosting();
}

// Without a link the status bar shows not connected and the voltage display is set to zero,
// matching the NotConnected case below.
void TfmMain::HidCtlDeviceChange() {
    if (!link_) {
        ShowStatus(spSkinStatusPanel2, QStringLiteral("仪器未连接"), kRed);
        ssaOutputVoltage->SetValue(0);
        ssaOutputVoltage->SetPowerOff(false);
        return;
    }
    const link::DeviceChangeOutcome outcome = link_->HandleDeviceChange();
    // A released instrument takes its firmware details with it, so DeviceInfo is reset to empty.
    if (outcome.released) DeviceInfo = firmware::TDeviceInfo{};
    // When no check-out was tried, the status bar keeps whatever text it had.
    if (!outcome.checkOutTried) return;

    switch (outcome.state) {
        case link::ConnectionState::NotConnected:
            ShowStatus(spSkinStatusPanel2, QStringLiteral("仪器未连接"), kRed);
            ssaOutputVoltage->SetValue(0);
            ssaOutputVoltage->SetPowerOff(false);
            break;
        case link::ConnectionState::Owned:
            ShowStatus(spSkinStatusPanel2, QStringLiteral("仪器已连接"), kGreen);
            break;
        case link::ConnectionState::Occupied:
            ShowStatus(
                spSkinStatusPanel2,
                PickLanguageText(QStringLiteral("仪器已被占用"), QStringLiteral("儀器已被佔用"),
                                 QStringLiteral("Device already in using")),
                kRed);
            break;
    }
}

// Gives false both without a link and on any fault; which fault it was is dropped here.
bool TfmMain::SendCommand(uint8_t command, const uint8_t* payload, int32_t length) {
    return link_ && link_->SendCommand(command, payload, length).ok();
}

bool TfmMain::WaitForMessage(uint32_t type, uint8_t* destination, uint32_t destinationSize,
                             uint32_t timeoutMs, uint32_t* receivedLength) {
    if (!link_) return false;
    // *receivedLength is written only on success and only when the pointer is not null; on any
    // fault it keeps its earlier value.
    const link::Outcome<uint32_t> taken =
        link_->WaitForMessage(type, destination, destinationSize, timeoutMs);
    if (taken && receivedLength != nullptr) *receivedLength = *taken;
    return taken.ok();
}

bool TfmMain::HasReaderThread() const {
    return link_ && link_->HasReaderThread();
}

}  // namespace rx350
