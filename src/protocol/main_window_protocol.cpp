// The main window's protocol console and zero calibration pages.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "link/instrument_operations.h"
#include "protocol/calibration.h"
#include "protocol/calibration_password.h"
#include "protocol/console.h"
#include "protocol/protocol_page.h"
#include "results/ui_text.h"
#include "shell/main_window.h"

namespace rx350 {
namespace {

// The send's result is not looked at: without an instrument the console stays silent.
void SendConsoleOperation(TfmMain& window, protocol::ConsoleOperationIndex index) {
    if (window.Link() != nullptr) link::SendConsoleOperation(*window.Link(), index);
}

}  // namespace

namespace protocol {

// Builds one memo line from the hex text. When the answer has text bytes, they are decoded as GBK
// and put in parentheses after it.
void ShowConsoleAnswer(TfmMain& window, const uint8_t* payload, uint32_t length) {
    const ConsoleAnswerLine answer = DescribeConsoleAnswer(payload, length);
    QString line = results::FromUtf8(answer.hex);
    if (answer.hasText)
        line += QLatin1Char('(') + results::DecodeGbk(answer.textBytes) + QLatin1Char(')');
    results::MemoAddLine(window.Memo1, line);
}

// The four readings are formatted with the locale's decimal separator. The verdict gets its text
// and colour, and adjustSize then resizes the label to fit the new text.
void ShowCalibrationAnswer(TfmMain& window, const uint8_t* payload, uint32_t length) {
    const CalibrationDisplay d = DescribeCalibration(payload, length, results::DecimalSeparator());
    window.edCalibrationVbus->setText(results::FromUtf8(d.vbus));
    window.edCalibrationGnd->setText(results::FromUtf8(d.gnd));
    window.edCalibrationDP->setText(results::FromUtf8(d.dp));
    window.edCalibrationDM->setText(results::FromUtf8(d.dm));
    window.lbCalibration->setText(results::FromUtf8(d.verdict));
    QPalette palette = window.lbCalibration->palette();
    // verdictColour is taken as a packed RGB value, as QColor::fromRgb reads it.
    palette.setColor(QPalette::WindowText, QColor::fromRgb(d.verdictColour));
    window.lbCalibration->setPalette(palette);
    window.lbCalibration->adjustSize();
}

}  // namespace protocol

// Clears the console memo and puts the hint back as its only line.
void TfmMain::SpeedButton9Click() {
    Memo1->clear();
    results::MemoAddLine(Memo1, QString::fromUtf8(protocol::kConsoleHint));
}
// Each console button sends one fixed operation; without an instrument nothing is sent.
void TfmMain::SpeedButton2Click() {
    SendConsoleOperation(*this, protocol::kPowerOn);
}
void TfmMain::SpeedButton4Click() {
    SendConsoleOperation(*this, protocol::kPowerOff);
}
void TfmMain::RzBitBtn1Click() {
    SendConsoleOperation(*this, protocol::kAuth72);
}
void TfmMain::SpeedButton5Click() {
    SendConsoleOperation(*this, protocol::kAuth74);
}
void TfmMain::SpeedButton6Click() {
    SendConsoleOperation(*this, protocol::kAuth76);
}
void TfmMain::SpeedButton7Click() {
    SendConsoleOperation(*this, protocol::kAuth78);
}
void TfmMain::SpeedButton8Click() {
    SendConsoleOperation(*this, protocol::kAuth7A);
}

// Checked again on every edit, so the button is enabled only while the text is accepted as the
// calibration password.
void TfmMain::edPswChange() {
    btnCalibration->setEnabled(protocol::IsCalibrationPassword(edPsw->text()));
}

// Calibration starts only with a link, and its outcome is not looked at here.
void TfmMain::btnCalibrationClick() {
    if (link_) link::Calibrate(*link_);
}

}  // namespace rx350
