// The main window's side of the instrument: the connection in the status bar, the dispatch of
// the instrument's messages to the page views, and the buttons that start operations.
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <utility>
#include <vector>

#include "core/protocol/calibration.h"
#include "core/protocol/protocol.h"
#include "core/results/instrument_messages.h"
#include "core/settings/settings_rules.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"
#include "instrument/instrument_session.h"
#include "store/products.h"
#include "ui/frame/main_window.h"
#include "ui/frame/status_view.h"
#include "ui/pages/calibration_password.h"
#include "ui/pages/data_window.h"
#include "ui/pages/engineering_view.h"
#include "ui/pages/production_view.h"
#include "ui/pages/protocol_views.h"
#include "ui/pages/settings_dialog.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/options.h"
#include "ui/station/station_history.h"
#include "ui/station/station_products.h"
#include "ui/widgets/notices.h"

namespace rx350 {

namespace {

// How long a started test may take before it counts as cut off, unless Options.ini says
// otherwise ([Test] TimeoutSeconds, 1 to 3600).
constexpr int kTestTimeoutMs = 30000;
constexpr int kLongestTestTimeoutSeconds = 3600;

int TestTimeoutMs() {
    bool number = false;
    const int seconds =
        shell::Options::ReadValue(QStringLiteral("Test/TimeoutSeconds")).toInt(&number);
    if (!number || seconds < 1 || seconds > kLongestTestTimeoutSeconds) return kTestTimeoutMs;
    return seconds * 1000;
}

QString AccessProblemText(const QString& path) {
    return QCoreApplication::translate(
               "rx350::TfmMain",
               "找到了仪器 %1，但无法打开它（通常是没有访问权限）。\n"
               "请安装 assets/udev/70-rx350.rules（见 README），然后重新插拔仪器。")
        .arg(path);
}

}  // namespace

void TfmMain::BindInstrumentLink() {
    if (!session_) return;
    session_->onConnection = [this](const link::DeviceChangeOutcome& outcome) {
        TakeConnection(outcome);
    };
    session_->onMessage = [this](uint32_t type, const QByteArray& payload) {
        DispatchInstrumentMessage(type, reinterpret_cast<const uint8_t*>(payload.constData()),
                                  static_cast<uint32_t>(payload.size()));
    };
    session_->onAccessProblems = [](const QStringList& paths) {
        for (const QString& path : paths) ShowNotice(AccessProblemText(path));
    };
    session_->onBusy = [this](bool busy) { ShowBusy(busy); };
}

void TfmMain::HidCtlDeviceChange() {
    if (!session_) {
        statusView_->ShowConnection(link::ConnectionState::NotConnected);
        productionView_->ShowNoInstrument();
        return;
    }
    session_->CheckDevices();
}

void TfmMain::TakeConnection(const link::DeviceChangeOutcome& outcome) {
    if (outcome.released) {
        // What was read of the instrument that left belongs to it alone.
        ++connection_;
        // An offered update belongs to the instrument that left.
        offeredUpdate_.reset();
        firmwareBar->hide();
        DeviceInfo = firmware::TDeviceInfo{};
        unreadIdentityRead_ = false;
        history_->ForgetLimits();
        // The product was verified on the instrument that left, not on the next one.
        history_->Products().InstrumentLeft();
    }
    if (!outcome.checkOutTried) return;
    if (outcome.state == link::ConnectionState::Owned && !outcome.released) ++connection_;
    statusView_->ShowConnection(outcome.state);
    if (outcome.state == link::ConnectionState::NotConnected) productionView_->ShowNoInstrument();
    // A new instrument gets the chosen product's limits, and is tested only once it gave them
    // back.
    if (outcome.state == link::ConnectionState::Owned) {
        history_->Products().InstrumentLeft();
        if (const auto& chosen = history_->Products().Chosen()) ApplyProduct(*chosen);
    }
}

void TfmMain::ApplyProduct(const history::Product& product) {
    if (!HasReaderThread()) {
        history_->Products().TakeApplied(product, std::nullopt);
        return;
    }
    const uint64_t connection = connection_;
    // The audit line is written from the instrument's thread, once the exchange is over, so a
    // window closed meanwhile does not lose it (the session ends before the products do).
    history::StationProducts* products = &history_->Products();
    const history::AuditEntry who = products->Stamp();
    session_->Post([this, product, connection, products, who](link::InstrumentLink& link,
                                                              link::OperationControl& control) {
        history::AuditEntry entry = who;
        entry.action = "apply";
        entry.part = product.part;
        entry.revision = product.revision;
        // The write goes to the instrument that was read, or nowhere.
        const link::PinnedInstrument instrument(link);
        if (const auto identity = link::ReadIdentity(link); identity && identity->SerialNumber != 0)
            entry.instrumentSerial = identity->SerialNumber;
        std::optional<history::RawSettings> after;
        const link::Outcome<settings::TInstrumentSettings> before = link::ReadSettings(link);
        if (!before) {
            entry.outcome = "failed";
            entry.detail = "the instrument's settings could not be read; nothing was written";
        } else {
            entry.before = before->ToBytes();
            const history::RawSettings target =
                history::LimitsForInstrument(product.settings, *entry.before);
            const auto record =
                settings::TInstrumentSettings::FromBytes(target.data(), target.size());
            const bool written = record && link::WriteSettings(instrument, *record);
            if (!written) {
                entry.outcome = "failed";
                entry.detail = "the settings could not be written";
            } else {
                if (const auto back = link::ReadSettings(link)) after = back->ToBytes();
                entry.after = after;
                entry.outcome = !after                                          ? "unconfirmed"
                                : history::SameLimits(*after, product.settings) ? "verified"
                                                                                : "mismatch";
            }
        }
        history::StationProducts::StampTime(entry);
        products->WriteAudit(entry);
        control.Reply([this, product, connection, after, instrument] {
            // Another instrument came meanwhile: it is verified on its own.
            if (connection != connection_) return;
            productPin_ = instrument;
            if (after) history_->SetLimits(after);
            history_->Products().TakeApplied(product, after);
        });
    });
}

void TfmMain::ShowBusy(bool busy) {
    // Input goes on while the instrument works; what needs it waits its turn.
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
    statusView_->ShowBusy(busy);
}

bool TfmMain::SendCommand(uint8_t command, const uint8_t* payload, int32_t length) {
    if (!HasReaderThread() || length < 0) return false;
    std::vector<uint8_t> bytes(payload, payload + length);
    session_->Post([command, bytes](link::InstrumentLink& link, link::OperationControl&) {
        link.SendCommand(command, bytes.data(), static_cast<int32_t>(bytes.size()));
    });
    return true;
}

bool TfmMain::HasReaderThread() const {
    return session_ && session_->State() == link::ConnectionState::Owned;
}

void TfmMain::DispatchInstrumentMessage(uint32_t type, const uint8_t* payload, uint32_t length) {
    using Forward = void (*)(TfmMain&, const uint8_t*, uint32_t);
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
    for (const auto& [messageType, forward] : kForwards)
        if (messageType == type) return forward(*this, payload, length);
}

void TfmMain::TakeTestResult(const uint8_t* payload, uint32_t length) {
    const link::Outcome<results::TTestResult> record = link::TakeResultRecord(payload, length);
    if (!record) {
        // No verdict came: "测试中" must not stay on screen as if the test still ran.
        productionView_->ShowNoVerdict();
        ShowNotice(QCoreApplication::translate("rx350::TfmMain", "必须更新固件才能正常工作！"));
        return;
    }
    CurrentResult = *record;
    // The verdict names its cable until the next serial is entered (the entry empties now).
    const QString serial = history_->edSerial->text().simplified();
    history_->TakeResult(
        CurrentResult, DeviceInfo,
        session_ ? session_->ProductId() : 0);  // handed over before the verdict shows
    productionView_->ShowResult(serial);
}

QString TfmMain::ResultCellText(int col, int row) const {
    return productionView_->CellText(col, row);
}

void TfmMain::TakeCalibration(const uint8_t* payload, uint32_t length) {
    if (!protocol::IsWholeCalibrationAnswer(length)) {
        ShowNotice(QCoreApplication::translate("rx350::TfmMain", "必须更新固件才能正常工作！"));
        return;
    }
    calibrationView_->ShowAnswer(payload, length);
}

void TfmMain::TakeTestStarted() {
    CurrentResult = results::TTestResult{};
    history_->TestStarted();
    productionView_->ShowTesting();
}

void TfmMain::btnTestClick() {
    if (!HasReaderThread()) {
        ShowNotice(QCoreApplication::translate("rx350::TfmMain", "仪器未连接!"));
        return;
    }
    if (!history_->MayStartTest()) return;
    // A product in force was verified on one instrument; another that came before this test's
    // turn holds limits nobody checked, and is not tested until it is verified in its turn.
    const bool productBound = history_->Products().InForce().has_value();
    // The test waits behind whatever runs; once started, nothing else is asked of the instrument
    // until its record came, so no answer of another exchange can swallow it.
    session_->Post([this, timeoutMs = TestTimeoutMs(), productBound, pin = productPin_](
                       link::InstrumentLink& link, link::OperationControl& control) {
        if (productBound && !pin.Check()) {
            control.Reply([this] { history_->MayStartTest(); });
            return;
        }
        if (!link::StartTest(link)) return;
        control.HoldUntilMessage(
            link::MSG_TEST_RESULT, timeoutMs,
            [&control, this](link::OperationControl::HoldEnd end) {
                using HoldEnd = link::OperationControl::HoldEnd;
                if (end == HoldEnd::Message || end == HoldEnd::Stopped) return;
                // No result: the verdict says the test was cut, and nothing is recorded.
                const bool left = end == HoldEnd::Departed;
                control.Reply([this, left] {
                    CurrentResult = results::TTestResult{};
                    history_->TestEnded();
                    productionView_->ShowInterrupted(
                        left ? QT_TRANSLATE_NOOP("ProductionView", "仪器已断开")
                             : QT_TRANSLATE_NOOP("ProductionView", "仪器没有给出结果"));
                });
            });
    });
}

void TfmMain::btnDataClick() {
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
        ShowNotice(QCoreApplication::translate("rx350::TfmMain", "仪器未连接!"));
        return;
    }
    if (settingsRunning_) return;  // the dialog is on its way or open
    settingsRunning_ = true;
    session_->Post([this](link::InstrumentLink& link, link::OperationControl& control) {
        // The write goes to the instrument that was read, or nowhere.
        const link::PinnedInstrument instrument(link);
        const link::Outcome<settings::TInstrumentSettings> read = link::ReadSettings(link);
        control.Reply([this, read, instrument] { TakeSettingsRead(read, instrument); });
    });
}

void TfmMain::TakeSettingsRead(const link::Outcome<settings::TInstrumentSettings>& read,
                               const link::PinnedInstrument& instrument) {
    if (!read) {
        settingsRunning_ = false;
        ShowNotice(QCoreApplication::translate("rx350::TfmMain", "读取仪器设置失败!"));
        return;
    }
    if (!settings::fmSettings) settings::fmSettings = new settings::TfmSettings(this);
    settings::TfmSettings& dialog = *settings::fmSettings;
    const std::string separator = dialog.DecimalSeparator();
    dialog.Fill(settings::EntriesFromSettings(*read, separator));
    const auto& chosen = history_->Products().Chosen();
    dialog.SetProductPart(chosen ? QString::fromStdString(chosen->part) : QString());
    const int answer = dialog.exec();
    settingsRunning_ = false;
    if (answer != QDialog::Accepted) return;
    const settings::TInstrumentSettings edited =
        settings::SettingsFromEntries(*read, dialog.Entries(), separator);
    const std::optional<settings::ProductRequest> saveAs = dialog.SaveAsProduct();
    history::StationProducts* products = &history_->Products();
    history::AuditEntry entry = products->Stamp();
    entry.action = "settings-write";
    if (chosen) {
        entry.part = chosen->part;
        entry.revision = chosen->revision;
    }
    if (DeviceInfo.SerialNumber != 0) entry.instrumentSerial = DeviceInfo.SerialNumber;
    entry.before = read->ToBytes();
    // The instrument may have gone, or another taken its place, while the dialog was open; the
    // operator must not believe the new limits are in place.
    session_->Post([this, edited, instrument, entry, saveAs, products](
                       link::InstrumentLink& link, link::OperationControl& control) mutable {
        const link::Outcome<> written = link::WriteSettings(instrument, edited);
        // The limits in force from now on are what the instrument gives back.
        std::optional<std::array<uint8_t, 88>> limits;
        if (written)
            if (const auto back = link::ReadSettings(link)) limits = back->ToBytes();
        // Audited here, as the product's apply is: a window closed meanwhile loses no line.
        entry.after = limits;
        entry.outcome = !written                      ? "failed"
                        : !limits                     ? "unconfirmed"
                        : *limits == edited.ToBytes() ? "written"
                                                      : "mismatch";
        history::StationProducts::StampTime(entry);
        products->WriteAudit(entry);
        control.Reply([this, written, limits, edited, saveAs] {
            // Whatever the product had set, the dialog's limits replaced it (or may have).
            history_->Products().SettingsWritten();
            if (written) {
                history_->SetLimits(limits);
                if (saveAs) {
                    history::Product product;
                    product.part = saveAs->part.toStdString();
                    product.name = saveAs->name.toStdString();
                    product.note = saveAs->note.toStdString();
                    product.settings = edited.ToBytes();
                    history_->Products().SaveAsNewRevision(product);
                }
                return;
            }
            // A stalled instrument is still attached: say that it did not take the record.
            ShowNotice(
                written.error().fault == link::Fault::WriteFailed
                    ? QCoreApplication::translate("rx350::TfmMain", "写入仪器设置失败,仪器未响应!")
                    : QCoreApplication::translate("rx350::TfmMain",
                                                  "写入仪器设置失败,仪器未连接!"));
        });
    });
}

// The console's sends are not looked at: without an instrument the console stays silent.
void TfmMain::SendConsoleOperation(int index) {
    if (!HasReaderThread()) return;
    session_->Post([this, index](link::InstrumentLink& link, link::OperationControl& control) {
        if (!link::SendConsoleOperation(link, static_cast<protocol::ConsoleOperationIndex>(index)))
            return;
        control.Reply([this] {
            // An operation the instrument does not answer leaves a line, after the usual wait.
            QTimer::singleShot(link::kExchangeTimeoutMs, this,
                               [this, shown = consoleView_->AnswersShown()] {
                                   if (consoleView_->AnswersShown() == shown)
                                       consoleView_->ShowNoAnswer();
                               });
        });
    });
}

void TfmMain::SpeedButton9Click() {
    consoleView_->ShowHint();
}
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
    btnCalibration->setEnabled(protocol::IsCalibrationPassword(edPsw->text()));
}

void TfmMain::btnCalibrationClick() {
    if (!HasReaderThread()) return;
    session_->Post(
        [](link::InstrumentLink& link, link::OperationControl&) { link::Calibrate(link); });
}

}  // namespace rx350
