// The window's side of the history: the "条码" entry on the production page (a barcode scanner
// types the serial and sends Enter), the operator, lot and serial options in the menu, and the
// history's line in the status bar. Each finished test is handed to the history service with
// the serial, the operator, the instrument's identity and the limits in force (the settings
// record as last read: once per connection and after every write), without waiting.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/firmware/device_info.h"
#include "core/history/history_record.h"
#include "core/results/test_result.h"
#include "store/products.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QWidget;

namespace rx350::history {

class HistoryService;
class StationProducts;

struct StationControls {
    QWidget* entryParent = nullptr;  // the production page's button column
    QMenu* menu = nullptr;
    QAction* menuBefore = nullptr;  // the items go before this one
    QWidget* statusBar = nullptr;   // its layout takes the history's panel
    int statusPanelIndex = 2;       // where in the status bar's layout
};

class StationHistory final : public QObject {
    Q_OBJECT
public:
    // `startTest` is the test button's handler. The store is the user's default one and the
    // server the one named in Options.ini or RX350_HISTORY_SERVER.
    StationHistory(const StationControls& controls, std::function<void()> startTest,
                   QObject* parent = nullptr);
    ~StationHistory() override;

    // A finished test: handed to the writer thread at once; the entry is emptied for the next
    // cable.
    void TakeResult(const results::TTestResult& result, const firmware::TDeviceInfo& identity,
                    uint16_t productId);
    // The instrument started a test: the product in force now is the one its result is
    // recorded with (a product chosen meanwhile reaches the instrument only after the test).
    void TestStarted();
    // The started test ended without a result.
    void TestEnded() { testProduct_.reset(); }
    // False, with a notice, when a serial is required and none was entered.
    bool MayStartTest();
    // The settings record as the instrument in hand gave it, the limits in force from now on
    // (none: it could not be read).
    void SetLimits(const std::optional<RawSettings>& limits) { limits_ = limits; }
    // The instrument left: its limits go with it.
    void ForgetLimits() { limits_.reset(); }

    // Sets the entry's, the menu items' and the status panel's texts in the current language.
    void Retranslate();

    HistoryService& Service() { return *service_; }
    // The product box above the serial entry.
    StationProducts& Products() { return *products_; }
    // The station's name as results are recorded with it.
    const QString& Station() const { return station_; }
    // Asks for a text (operator, lot); the default shows an input box. Tests replace it.
    std::function<std::optional<QString>(const QString& title, const QString& current)> askText;

    QLabel* lbSerial = nullptr;
    QLineEdit* edSerial = nullptr;
    QLabel* spHistoryStatus = nullptr;
    QAction* menuOperator = nullptr;
    QAction* menuLot = nullptr;
    QMenu* menuSerialOptions = nullptr;
    QAction* menuEnterStartsTest = nullptr;
    QAction* menuSerialRequired = nullptr;

private:
    void BuildControls(const StationControls& controls);
    void SerialEntered();
    void menuOperatorClick();
    void menuLotClick();
    void ShowState();

    std::function<void()> startTest_;
    std::unique_ptr<HistoryService> service_;
    std::unique_ptr<StationProducts> products_;
    std::optional<RawSettings> limits_;
    // The product in force when the running test started; none: no test announced its start.
    std::optional<std::optional<Product>> testProduct_;
    QString operator_;
    QString lot_;
    QString station_;
    bool storeFailing_ = false;
};

}  // namespace rx350::history
