// The main window: four pages behind caption tabs, the status bar and the menu. Its handlers
// read their inputs, run an operation of the instrument layer (instrument/instrument_operations.h,
// instrument/update_operation.h) and hand what came to the page views, which own the updates of
// their controls. main_window.cpp builds the frame; main_window_instrument.cpp and
// main_window_firmware.cpp hold the handlers.
#pragma once

#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

#include "core/firmware/device_info.h"
#include "core/firmware/firmware_update.h"
#include "core/results/test_result.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_operations.h"
#include "instrument/update_operation.h"

class QAction;
class QLabel;
class QMenu;
class QPainter;
class QPlainTextEdit;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace rx350::platform {
class DrawGrid;
class HidController;
class SevenSegmentDisplay;
}  // namespace rx350::platform

namespace rx350::link {
class InstrumentLink;
class InstrumentSession;
}  // namespace rx350::link
namespace rx350::results {
class ProductionView;
class EngineeringView;
}  // namespace rx350::results
namespace rx350::protocol {
class ConsoleView;
class CalibrationView;
}  // namespace rx350::protocol
namespace rx350::shell {
class StatusView;
}
namespace rx350::firmware {
class TfmProgress;
}
namespace rx350::settings {
struct TInstrumentSettings;
}
namespace rx350::history {
class StationHistory;
struct Product;
}  // namespace rx350::history
namespace rx350::records {
class RecordsWindow;
class TodayCounters;
}  // namespace rx350::records

namespace rx350 {

// How a window is built; the program takes the defaults.
struct WindowOptions {
    // Timer1 checks the instrument's identity and firmware every second once the window is up.
    // Off, it is built but never started (tests that drive those checks themselves).
    bool identityTimer = true;
};

// What one identity check found, on the session thread, for the window.
struct IdentityCheck {
    link::Outcome<firmware::TDeviceInfo> read = link::Fault::NotOwned;
    bool instrumentInHand = false;  // the read failed with an instrument still checked out
    link::PinnedInstrument instrument;
    uint16_t productId = 0;
    // The settings record (limits in force), read when the instrument runs a firmware.
    std::optional<std::array<uint8_t, 88>> limits;
    // The firmware decision, made only for an identity with a serial number.
    bool checked = false;
    firmware::FlashImageFault imageFault = firmware::FlashImageFault::None;
    firmware::FirmwareCheck check = firmware::FirmwareCheck::Current;
};

class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    // `link` is the instrument connection the window works with; it goes to the instrument
    // session's thread at once. Null gives a window without one (every command then fails as
    // "not connected").
    explicit TfmMain(std::unique_ptr<link::InstrumentLink> link, WindowOptions options = {},
                     QWidget* parent = nullptr);
    ~TfmMain() override;

    // --- Frame, menu, options --------------------------------------------------------------
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void N1Click();
    void menuSimpleChineseClick(int tag);
    void menuAboutClick();
    void menuRecordsClick();
    // 大字判定: the verdict a third of the window high, failed rows tinted; kept in Options.ini.
    void menuBigVerdictClick(bool checked);
    // Lays the production page out for the big verdict or the normal one.
    void ApplyBigVerdict(bool big);
    void spDynamicSkinForm1CaptionTabChange(int index);
    void spSkinPageControl1Change(int index);
    // Current caption of the window for LanguageIndex.
    QString CurrentCaption() const;
    // Sets every text of the window, its pages, menu and status bar in the current language.
    void RetranslateUi();

    // --- Instrument link ---------------------------------------------------------------------
    // Asks the session to take the device changes (the session follows them by itself).
    void HidCtlDeviceChange();
    // Queues one command for the owned instrument; false, sending nothing, without one.
    bool SendCommand(uint8_t command, const uint8_t* payload, int32_t length);
    bool HasReaderThread() const;
    // The session that owns the instrument; null for a window without a link.
    link::InstrumentSession* Session() const { return session_.get(); }
    history::StationHistory* History() const { return history_.get(); }
    // The production page's view (tests show its states directly).
    results::ProductionView* ProductionPage() const { return productionView_.get(); }
    // Binds the window to the session's connection changes and messages, and lets reports be
    // posted from now on (called at the end of FormCreate).
    void BindInstrumentLink();

    // --- Test results ------------------------------------------------------------------------
    void DispatchInstrumentMessage(uint32_t type, const uint8_t* payload, uint32_t length);
    void btnTestClick();
    void btnDataClick();
    void AppendEngineeringLog(const QString& line);
    void dgResultDrawCell(QPainter& painter, int col, int row, const QRect& rect);
    void FormResize();
    // The text of a result grid's cell as drawn (row and column names, values).
    QString ResultCellText(int col, int row) const;

    // --- Settings ------------------------------------------------------------------------------
    void btnEditClick();

    // --- Protocol console and calibration --------------------------------------------------
    void SpeedButton9Click();
    void SpeedButton2Click();
    void SpeedButton4Click();
    void RzBitBtn1Click();
    void SpeedButton5Click();
    void SpeedButton6Click();
    void SpeedButton7Click();
    void SpeedButton8Click();
    void edPswChange();
    void btnCalibrationClick();

    // --- Device information and firmware -------------------------------------------------
    // Queues an identity read; false when no instrument is owned. DeviceInfo follows when the
    // answer is in.
    bool ReadDeviceInfo();
    void menuUsbDogInfoClick();
    void Timer1Timer();
    // `fromMenu` stands for the sender: true from the menu item, false from the timer.
    void menuUpdataFirmwareClick(bool fromMenu);

    // --- State -----------------------------------------------------------------------------------
    firmware::TDeviceInfo DeviceInfo{};
    results::TTestResult CurrentResult{};

    // --- Controls (objectName = member name) ----------------------------------------------
    QWidget* captionStrip = nullptr;  // the skinned frame's caption area
    QToolButton* btnMenu = nullptr;
    QToolButton* btnQuick1 = nullptr;
    QToolButton* btnQuick2 = nullptr;
    QTabBar* captionTabs = nullptr;
    QTabWidget* spSkinPageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* spSkinTabSheet1 = nullptr;
    // Production test page.
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnTest = nullptr;
    QPushButton* btnData = nullptr;
    QWidget* spSkinPanel4 = nullptr;
    QLabel* spSkinStdLabel1 = nullptr;
    platform::SevenSegmentDisplay* ssaOutputVoltage = nullptr;
    QLabel* lbResult = nullptr;
    QLabel* lbCableType = nullptr;
    platform::DrawGrid* dgResult = nullptr;
    // Protocol console page.
    QWidget* spSkinPanel2 = nullptr;
    QWidget* spSkinPanel3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* SpeedButton9 = nullptr;
    QPushButton* SpeedButton2 = nullptr;
    QPushButton* SpeedButton4 = nullptr;
    QPushButton* RzBitBtn1 = nullptr;
    QPushButton* SpeedButton5 = nullptr;
    QPushButton* SpeedButton6 = nullptr;
    QPushButton* SpeedButton7 = nullptr;
    QPushButton* SpeedButton8 = nullptr;
    // Calibration page.
    QPlainTextEdit* Memo2 = nullptr;
    QLabel* RzLabel5 = nullptr;
    QLineEdit* edPsw = nullptr;
    QPushButton* btnCalibration = nullptr;
    QLabel* RzLabel1 = nullptr;
    QLabel* RzLabel2 = nullptr;
    QLabel* RzLabel3 = nullptr;
    QLabel* RzLabel4 = nullptr;
    QLineEdit* edCalibrationVbus = nullptr;
    QLineEdit* edCalibrationGnd = nullptr;
    QLineEdit* edCalibrationDP = nullptr;
    QLineEdit* edCalibrationDM = nullptr;
    QLabel* lbCalibration = nullptr;
    // Engineering page.
    QPlainTextEdit* memoEngneer = nullptr;
    QWidget* spSkinPanel1 = nullptr;
    // Status bar.
    QWidget* spSkinStatusBar1 = nullptr;
    QLabel* spSkinStatusPanel1 = nullptr;
    QLabel* spSkinStatusPanel2 = nullptr;
    QLabel* spSkinStatusPanel3 = nullptr;
    // Menu.
    QMenu* menuMain = nullptr;
    QAction* N1 = nullptr;
    QMenu* menuLanguage = nullptr;
    QAction* menuSimpleChinese = nullptr;
    QAction* menuTraditionalChinese = nullptr;
    QAction* menuEnglish = nullptr;
    QAction* menuBigVerdict = nullptr;
    QAction* menuUsbDogInfo = nullptr;
    QAction* menuUpdataFirmware = nullptr;
    // The bar above the pages that offers an update the timer found (hidden otherwise).
    QWidget* firmwareBar = nullptr;
    // Below the verdict: the serial of the cable it belongs to.
    QLabel* lbVerdictSerial = nullptr;
    QLabel* lbFirmwareBar = nullptr;
    QPushButton* btnFirmwareBar = nullptr;
    QAction* N3 = nullptr;
    QAction* menuAbout = nullptr;
    QAction* menuRecords = nullptr;
    QLabel* lbTodayCounters = nullptr;
    // The records window while it is open.
    QPointer<records::RecordsWindow> fmRecords;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildCaptionStrip();
    void BuildPages();
    void BuildProductionPage();
    void BuildProtocolPage();
    void BuildCalibrationPage();
    void BuildEngineeringPage();
    void BuildStatusBar();
    void BuildMenu();
    void ConnectHandlers();
    void MarkCurrentLanguage();
    void RefreshIcons();
    void TellBusRefusal();
    void TakeConnection(const link::DeviceChangeOutcome& outcome);
    void ShowBusy(bool busy);
    // Reads the identity (and, with `decide`, the limits and the firmware decision) in one
    // operation; the window takes the outcome in TakeIdentityCheck.
    void StartIdentityCheck(bool decide, bool fromMenu);
    void TakeIdentityCheck(const IdentityCheck& check, bool decide, bool fromMenu);
    void DecideFirmware(const IdentityCheck& check, bool fromMenu);
    void StartUpdate(const IdentityCheck& check, bool fromMenu);
    void TakeUpdateResult(const firmware::FirmwareUpdateOperation::Result& result, bool fromMenu);
    void TakeSettingsRead(const link::Outcome<settings::TInstrumentSettings>& read,
                          const link::PinnedInstrument& instrument);
    // Writes the product's limits to the instrument, reads them back and tells the product box
    // whether they took; the audit keeps a line of it.
    void ApplyProduct(const history::Product& product);
    void TakeTestResult(const uint8_t* payload, uint32_t length);
    void TakeTestStarted();
    void TakeCalibration(const uint8_t* payload, uint32_t length);
    void SendConsoleOperation(int index);

    std::unique_ptr<link::InstrumentSession> session_;
    std::unique_ptr<results::ProductionView> productionView_;
    std::unique_ptr<results::EngineeringView> engineeringView_;
    std::unique_ptr<protocol::ConsoleView> consoleView_;
    std::unique_ptr<protocol::CalibrationView> calibrationView_;
    std::unique_ptr<shell::StatusView> statusView_;
    // Records every finished test; owns the serial entry, its menu items and status panel.
    std::unique_ptr<history::StationHistory> history_;
    // This station's counters for today on the production page.
    std::unique_ptr<records::TodayCounters> todayCounters_;
    bool shownOnce_ = false;
    bool destroyed_ = false;
    // The firmware texts the program carries, decoded once for every check.
    // Used on the session thread only, by one operation at a time.
    std::shared_ptr<firmware::DecodedPayloads> carriedFirmware_;
    // Instruments (by serial number) that the automatic check has sent an image to in this run,
    // and those told that it did not take: the timer never sends a second one by itself.
    std::set<uint32_t> autoUpdated_, autoUpdateTold_;
    // The identity was read on this connection and said serial number 0: the timer does not
    // ask again until the instrument comes anew.
    bool unreadIdentityRead_ = false;
    // An identity check, a settings edit or a firmware update is queued or runs; the timer and
    // a second click add nothing while it does.
    int identityChecks_ = 0;
    bool settingsRunning_ = false;
    bool updateRunning_ = false;
    // The window was closed while a transfer ran: it closes when the update ends.
    bool closeWhenDone_ = false;
    // Counts connections, so an answer that belongs to an earlier one is not taken for this.
    uint64_t connection_ = 0;
    // The instrument the chosen product was last written to and read back from; a test of a
    // product in force goes to that instrument only.
    link::PinnedInstrument productPin_;
    // The progress window of the update in progress.
    QPointer<firmware::TfmProgress> progress_;
    // The timer's check found an instrument to update: the bar says so and waits for a click,
    // which asks the question (never a box that opens by itself under a scanner's keystrokes).
    std::optional<IdentityCheck> offeredUpdate_;
    uint64_t offeredConnection_ = 0;
    void OfferUpdate(const IdentityCheck& check);
    void FirmwareBarClick();
};

// The windows created at start-up (null outside the program's run and in tests that make their
// own).
extern TfmMain* fmMain;

}  // namespace rx350
