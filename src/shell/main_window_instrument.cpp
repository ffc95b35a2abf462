// The main window's side of the instrument: the connection in the status bar, the dispatch of
// the instrument's messages to the page views, and the buttons that start operations.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "history/station_history.h"
#include "link/instrument_link.h"
#include "link/instrument_operations.h"
#include "link/protocol.h"
#include "platform/notices.h"
#include "protocol/calibration.h"
#include "protocol/calibration_password.h"
#include "protocol/protocol_views.h"
#include "results/data_window.h"
#include "results/engineering_view.h"
#include "results/instrument_messages.h"
#include "results/production_view.h"
#include "settings/settings_dialog.h"
#include "settings/settings_rules.h"
#include "shell/app_state.h"
#include "shell/main_window.h"
#include "shell/status_view.h"

namespace rx350 {

namespace {

// Builds the notice for an instrument node that was found but could not be opened. It comes in the
// three languages PickLanguageText chooses between, with the path put into each through %1.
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

// Without a link nothing is wired, so no device change or message ever reaches this window.
// Posting is enabled only after the device-change signal, the message handler and the
// access-problem signal are all connected.
void TfmMain::BindInstrumentLink() {
    if (!link_) return;
    connect(link_.get(), &link::InstrumentLink::deviceChange, this, &TfmMain::HidCtlDeviceChange);
    link_->SetMessageHandler([this](uint32_t type, const uint8_t* payload, uint32_t length) {
        DispatchInstrumentMessage(type, payload, length);
    });
    connect(link_.get(), &link::InstrumentLink::accessProblemsFound, this, [this] {
        // The list is taken from the link each time it reports problems, and every path in it gets
        // a notice of its own.
        for (const QString& path : link_->TakeAccessProblems()) ShowNotice(AccessProblemText(path));
    });
    link_->EnablePosting();
}

// With no link the status bar always reads not connected and the production page shows no
// instrument.
void TfmMain::HidCtlDeviceChange() {
    if (!link_) {
        statusView_->ShowConnection(link::ConnectionState::NotConnected);
        productionView_->ShowNoInstrument();
        return;
    }
    const link::DeviceChangeOutcome outcome = link_->HandleDeviceChange();
    // A released instrument resets the identity record and clears the flag that stops the timer
    // from re-reading an unreadable identity, so the next instrument's identity is read afresh.
    if (outcome.released) {
        DeviceInfo = firmware::TDeviceInfo{};
        unreadIdentityRead_ = false;
    }
    // Only a change in which a check-out was tried updates the status bar; other changes leave it
    // as it was.
    if (!outcome.checkOutTried) return;
    statusView_->ShowConnection(outcome.state);
    if (outcome.state == link::ConnectionState::NotConnected) productionView_->ShowNoInstrument();
}

bool TfmMain::SendCommand(uint8_t command, const uint8_t* payload, int32_t length) {
    // False both with no link and when the link's send fails.
    return link_ && link_->SendCommand(command, payload, length).ok();
}

bool TfmMain::WaitForMessage(uint32_t type, uint8_t* destination, uint32_t destinationSize,
                             uint32_t timeoutMs, uint32_t* receivedLength) {
    if (!link_) return false;
    const link::Outcome<uint32_t> taken =
        link_->WaitForMessage(type, destination, destinationSize, timeoutMs);
    // The received length is written only on success and only when a place for it was given;
    // otherwise it is left untouched.
    if (taken && receivedLength != nullptr) *receivedLength = *taken;
    return taken.ok();
}

bool TfmMain::HasReaderThread() const {
    return link_ && link_->HasReaderThread();
}

void TfmMain::DispatchInstrumentMessage(uint32_t type, const uint8_t* payload, uint32_t length) {
    using Forward = void (*)(TfmMain&, const uint8_t*, uint32_t);
    // The table is built once. The lambdas capture nothing, so they convert to plain function
    // pointers that are handed the window.
    static const std::pair<uint32_t, Forward> kForwards[] = {
        {link::MSG_TEXT,
         [](TfmMain& w, const uint8_t* p, uint32_t n) { w.engineeringView_->ShowText(p, n); }},
        {link::MSG_TEST_RESULT,
         [](TfmMain& w, const uint8_t* p, uint32_t n) { w.TakeTestResult(p, n); }},
        {link::MSG_PROTOCOL_BYTES,
         [](TfmMain& w, const uint8_t* p, uint32_t n) { w.consoleView_->ShowAnswer(p, n); }},
        {link::MSG_OUTPUT_VOLTAGE,
         [](TfmMain& w, const uint8_t* p, uint32_t n) {
             w.productionView_->ShowOutputVoltage(results::OutputVoltageMv(p, n));
         }},
        {link::MSG_DIAGNOSTICS, [](TfmMain& w, const uint8_t* p,
                                   uint32_t n) { w.engineeringView_->ShowDiagnostics(p, n); }},
        {link::MSG_CALIBRATION,
         [](TfmMain& w, const uint8_t* p, uint32_t n) { w.TakeCalibration(p, n); }},
        {link::MSG_TEST_STARTED, [](TfmMain& w, const uint8_t*, uint32_t) { w.TakeTestStarted(); }},
        {link::MSG_RAW_BYTES,
         [](TfmMain& w, const uint8_t* p, uint32_t n) { w.engineeringView_->ShowRawBytes(p, n); }},
    };
    // The first entry whose type matches forwards the payload and ends the search; a type not in
    // the table is dropped without a word.
    for (const auto& [messageType, forward] : kForwards)
        if (messageType == type) return forward(*this, payload, length);
}

void TfmMain::TakeTestResult(const uint8_t* payload, uint32_t length) {
    const link::Outcome<results::TTestResult> record = link::TakeResultRecord(payload, length);
    // A payload that gives no result record leaves CurrentResult and the history untouched.
    if (!record) {
        // No verdict came: "测试中" must not stay on screen as if the test still ran.
        productionView_->ShowNoVerdict();
        ShowNotice(QStringLiteral("必须更新固件才能正常工作！"));
        return;
    }
    CurrentResult = *record;
    history_->TakeResult(CurrentResult, DeviceInfo);  // handed over before the verdict shows
    productionView_->ShowResult();
}

void TfmMain::TakeCalibration(const uint8_t* payload, uint32_t length) {
    // Only an answer of the whole calibration length reaches the calibration view; any other
    // length brings the firmware notice instead.
    if (!protocol::IsWholeCalibrationAnswer(length)) {
        ShowNotice(QStringLiteral("必须更新固件才能正常工作！"));
        return;
    }
    calibrationView_->ShowAnswer(payload, length);
}

void TfmMain::TakeTestStarted() {
    // The previous result is cleared as soon as the instrument says a test began, so none of it
    // stays beside the running test.
    CurrentResult = results::TTestResult{};
    productionView_->ShowTesting();
}

void TfmMain::btnTestClick() {
    if (!HasReaderThread()) {
        ShowNotice(QStringLiteral("仪器未连接!"));
        return;
    }
    // The history may refuse the test; it then starts without a notice from here.
    if (!history_->MayStartTest()) return;
    link::StartTest(*link_);
}

void TfmMain::btnDataClick() {
    // Does nothing until the data window exists.
    if (results::fmData != nullptr) results::fmData->show();
}

void TfmMain::AppendEngineeringLog(const QString& line) {
    engineeringView_->AppendLine(line);
}

void TfmMain::dgResultDrawCell(QPainter& painter, int col, int row, const QRect& rect) {
    productionView_->DrawCell(painter, col, row, rect);
}

void TfmMain::FormResize() {
    productionView_->FitGrid();
}

void TfmMain::btnEditClick() {
    if (!HasReaderThread()) {
        ShowNotice(QStringLiteral("仪器未连接!"));
        return;
    }
    // The write goes to the instrument that was read, or nowhere.
    const link::PinnedInstrument instrument(*link_);
    const link::Outcome<settings::TInstrumentSettings> received = link::ReadSettings(*link_);
    if (!received) {
        ShowNotice(QStringLiteral("读取仪器设置失败!"));
        return;
    }
    // The dialog is made once, owned by this window, and reused for every later edit.
    if (!settings::fmSettings) settings::fmSettings = new settings::TfmSettings(this);
    settings::TfmSettings& dialog = *settings::fmSettings;
    // The same separator formats the entries and parses them back, so a value the operator leaves
    // alone reads back as the value that was shown.
    const std::string separator = dialog.DecimalSeparator();
    dialog.Fill(settings::EntriesFromSettings(*received, separator));
    // A cancelled dialog writes nothing to the instrument.
    if (dialog.exec() != QDialog::Accepted) return;
    const settings::TInstrumentSettings edited =
        settings::SettingsFromEntries(*received, dialog.Entries(), separator);
    // The instrument may have gone while the dialog was open; the operator must not believe the
    // new limits are in place.
    const link::Outcome<> written = link::WriteSettings(instrument, edited);
    if (written) {
        history_->ReadLimits();  // the limits in force from now on
        return;
    }
    // A stalled instrument is still attached: say that it did not take the record.
    ShowNotice(written.error().fault == link::Fault::WriteFailed
                   ? QStringLiteral("写入仪器设置失败,仪器未响应!")
                   : QStringLiteral("写入仪器设置失败,仪器未连接!"));
}

// The console's sends are not looked at: without an instrument the console stays silent.
void TfmMain::SendConsoleOperation(int index) {
    // A missing link or a failed send returns at once, with no wait set up.
    if (!link_ ||
        !link::SendConsoleOperation(*link_, static_cast<protocol::ConsoleOperationIndex>(index)))
        return;
    // An operation the instrument does not answer leaves a line, after the usual wait.
    QTimer::singleShot(link::kExchangeTimeoutMs, this,
                       [this, shown = consoleView_->AnswersShown()] {
                           if (consoleView_->AnswersShown() == shown) consoleView_->ShowNoAnswer();
                       });
}

void TfmMain::SpeedButton9Click() {
    consoleView_->ShowHint();
}
// Each of these buttons sends one console operation; SpeedButton9 only shows the hint.
void TfmMain::SpeedButton2Click() {
    SendConsoleOperation(protocol::kPowerOn);
}
void TfmMain::SpeedButton4Click() {
    SendConsoleOperation(protocol::kPowerOff);
}
void TfmMain::RzBitBtn1Click() {
    SendConsoleOperation(protocol::kAuth72);
}
void TfmMain::SpeedButton5Click() {
    SendConsoleOperation(protocol::kAuth74);
}
void TfmMain::SpeedButton6Click() {
    SendConsoleOperation(protocol::kAuth76);
}
void TfmMain::SpeedButton7Click() {
    SendConsoleOperation(protocol::kAuth78);
}
void TfmMain::SpeedButton8Click() {
    SendConsoleOperation(protocol::kAuth7A);
}

void TfmMain::edPswChange() {
    // Checked again on every edit, so the button is enabled only while the field holds a text
    // IsCalibrationPassword accepts.
    btnCalibration->setEnabled(protocol::IsCalibrationPassword(edPsw->text()));
}

void TfmMain::btnCalibrationClick() {
    // Without a link the click does nothing.
    if (link_) link::Calibrate(*link_);
}

}  // namespace rx350
