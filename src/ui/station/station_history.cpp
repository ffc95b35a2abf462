/*
 * Connects the production page to the test history. The serial entry, the menu items and a status
 * panel are placed on widgets the caller owns, and each finished test becomes a HistoryRecord
 * handed to HistoryService. Operator, lot and station are read from Options at construction and
 * cleaned like every typed text, and menu edits write them back. A scanned line holding the
 * product prefix is split: the serial part stays in the entry and the rest goes to
 * StationProducts. ShowState recomputes the menu texts and the status panel whenever the service
 * reports a change.
 */
#include "ui/station/station_history.h"

#include <QAction>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>
#include <algorithm>

#include "store/history_config.h"
#include "store/history_service.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/options.h"
#include "ui/preferences/ui_fonts.h"
#include "ui/station/station_products.h"
#include "ui/widgets/notices.h"

namespace rx350::history {

namespace {

// Operator, lot, station and server are read once, at construction. The two serial options are
// read when the menu is built and written as "1" or "0" on each toggle.
const QString kOperatorKey = QStringLiteral("History/Operator");
const QString kLotKey = QStringLiteral("History/Lot");
const QString kStationKey = QStringLiteral("History/Station");
const QString kServerKey = QStringLiteral("History/Server");
const QString kEnterKey = QStringLiteral("History/EnterStartsTest");
const QString kRequiredKey = QStringLiteral("History/SerialRequired");

// The button column's free space below the test button: the product box, then the serial.
constexpr int kProductTop = 155;
// 246 leaves room for StationProducts' three rows starting at kProductTop: its state label ends at
// 155 + 49 + 40 = 244, so the serial label starts two pixels below it.
constexpr int kSerialTop = 246;

// After trimming and lowering, only "1" or "true" count as on. For example, " TRUE " is on, while
// "yes" or an unset key is off.
bool OptionOn(const QString& key) {
    const QString value = shell::Options::ReadValue(key).trimmed().toLower();
    return value == QStringLiteral("1") || value == QStringLiteral("true");
}

// Values read from Options, typed into an input box or left in the serial entry all pass through
// this same cleaning before they are used or recorded.
QString Clean(const QString& text) {
    return QString::fromStdString(CleanFreeText(text.toStdString()));
}

}  // namespace

StationHistory::StationHistory(const StationControls& controls, std::function<void()> startTest,
                               QObject* parent)
    : QObject(parent), startTest_(std::move(startTest)) {
    operator_ = Clean(shell::Options::ReadValue(kOperatorKey));
    lot_ = Clean(shell::Options::ReadValue(kLotKey));
    station_ = Clean(shell::Options::ReadValue(kStationKey));
    // An unset or blank station name falls back to the default name, which is cleaned as well.
    if (station_.isEmpty()) station_ = Clean(DefaultStation());
    // Cancel gives none, so the caller keeps the old value. OK on an empty box gives an empty
    // text, which clears the value.
    askText = [](const QString& title, const QString& current) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(nullptr, title, title, QLineEdit::Normal, current, &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    // The service must exist before BuildControls, because BuildControls ends in Retranslate,
    // which reaches ShowState and reads the service's store and forward state.
    service_ = std::make_unique<HistoryService>(
        DefaultStorePath(), ServerAddress(shell::Options::ReadValue(kServerKey)));
    BuildControls(controls);
    // StationProducts is built only after the controls, so the Retranslate inside BuildControls
    // skips it. It shares the same button column and the service's store path.
    products_ = std::make_unique<StationProducts>(controls.entryParent, kProductTop,
                                                  service_->StorePath(), station_);
    products_->SetOperator(operator_);
    connect(service_.get(), &HistoryService::storeStateChanged, this, &StationHistory::ShowState);
    connect(service_.get(), &HistoryService::forwardStateChanged, this, &StationHistory::ShowState);
    // A server problem already known at construction is told once, here.
    if (!service_->ServerProblem().isEmpty())
        ShowNotice(QCoreApplication::translate("StationHistory", "测试记录不会上传到服务器：%1")
                       .arg(service_->ServerProblem()));
}

StationHistory::~StationHistory() {
    // StationProducts is destroyed first, in the body. Its destructor waits for its worker thread
    // to make a last audit write and close its store, and doing it here means that wait finishes
    // while service_ still exists.
    products_.reset();
}

void StationHistory::BuildControls(const StationControls& controls) {
    // The free space of the button column, below the test button and the product box.
    lbSerial = new QLabel(controls.entryParent);
    lbSerial->setObjectName("lbSerial");
    // The label is 22 pixels high, and the entry sits 24 pixels below its top with a height of 30.
    // Both fill the column's 145-pixel width.
    lbSerial->setGeometry(8, kSerialTop, 145, 22);
    lbSerial->setFont(ui::SongTiFont(16, true));
    edSerial = new QLineEdit(controls.entryParent);
    edSerial->setObjectName("edSerial");
    edSerial->setGeometry(8, kSerialTop + 24, 145, 30);
    edSerial->setFont(ui::SongTiFont(16));
    edSerial->setMaxLength(static_cast<int>(kFreeTextMaxBytes));
    // A scanner ends each code with Enter, so every scan reaches SerialEntered.
    connect(edSerial, &QLineEdit::returnPressed, this, &StationHistory::SerialEntered);

    menuOperator = new QAction(controls.menu);
    menuOperator->setObjectName("menuOperator");
    menuLot = new QAction(controls.menu);
    menuLot->setObjectName("menuLot");
    menuSerialOptions = new QMenu(controls.menu);
    menuSerialOptions->setObjectName("menuSerialOptions");
    menuEnterStartsTest = menuSerialOptions->addAction(QString());
    menuEnterStartsTest->setObjectName("menuEnterStartsTest");
    menuEnterStartsTest->setCheckable(true);
    // The saved state is checked before the toggled handlers are connected, so loading it writes
    // nothing back to Options.
    menuEnterStartsTest->setChecked(OptionOn(kEnterKey));
    menuSerialRequired = menuSerialOptions->addAction(QString());
    menuSerialRequired->setObjectName("menuSerialRequired");
    menuSerialRequired->setCheckable(true);
    menuSerialRequired->setChecked(OptionOn(kRequiredKey));
    // Each insert puts its item directly before menuBefore, so the three appear in this order:
    // operator, lot, serial options.
    controls.menu->insertAction(controls.menuBefore, menuOperator);
    controls.menu->insertAction(controls.menuBefore, menuLot);
    controls.menu->insertMenu(controls.menuBefore, menuSerialOptions);
    connect(menuOperator, &QAction::triggered, this, &StationHistory::menuOperatorClick);
    connect(menuLot, &QAction::triggered, this, &StationHistory::menuLotClick);
    connect(menuEnterStartsTest, &QAction::toggled, this, [](bool on) {
        shell::Options::WriteValue(kEnterKey, on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(menuSerialRequired, &QAction::toggled, this, [](bool on) {
        shell::Options::WriteValue(kRequiredKey, on ? QStringLiteral("1") : QStringLiteral("0"));
    });

    spHistoryStatus = new QLabel(controls.statusBar);
    spHistoryStatus->setObjectName("spHistoryStatus");
    spHistoryStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    spHistoryStatus->setFont(ui::SongTiFont(12, true));
    // The panel stays hidden until ShowState has something to report.
    spHistoryStatus->hide();
    // The panel is placed only when the status bar's layout is a box layout, and statusPanelIndex
    // picks its position there.
    if (auto* row = qobject_cast<QBoxLayout*>(controls.statusBar->layout()))
        row->insertWidget(controls.statusPanelIndex, spHistoryStatus);
    Retranslate();
}

void StationHistory::Retranslate() {
    lbSerial->setText(QCoreApplication::translate("StationHistory", "条码"));
    menuSerialOptions->setTitle(QCoreApplication::translate("StationHistory", "条码选项"));
    menuEnterStartsTest->setText(
        QCoreApplication::translate("StationHistory", "扫码回车即开始测试"));
    menuSerialRequired->setText(
        QCoreApplication::translate("StationHistory", "测试前必须输入条码"));
    // products_ is null during the constructor's first call, because it is created after the
    // controls.
    if (products_) products_->Retranslate();
    ShowState();
}

void StationHistory::SerialEntered() {
    // A part number's code chooses the product: it is never a serial and starts nothing. What
    // stood in the entry before it stays the serial.
    const QString prefix = products_->ScanPrefix();
    const QString text = edSerial->text();
    // Case is ignored and the first occurrence counts. With prefix "P:", the text "SN42p:CBL-7"
    // gives at = 4: the entry keeps "SN42" and "CBL-7" goes to the product box. An empty prefix
    // never matches.
    const qsizetype at = prefix.isEmpty() ? -1 : text.indexOf(prefix, 0, Qt::CaseInsensitive);
    if (at >= 0) {
        edSerial->setText(Clean(text.left(at)));
        products_->TakeScannedCode(text.mid(at + prefix.size()));
        return;
    }
    edSerial->setText(Clean(edSerial->text()));
    // Only a line without a product code can start a test, and only with the option checked and a
    // handler given.
    if (menuEnterStartsTest->isChecked() && startTest_) startTest_();
}

void StationHistory::TestStarted() {
    // An empty result is stored too: an engaged but empty testProduct_ means the test started with
    // no verified product, and TakeResult must keep that instead of asking again.
    testProduct_ = products_->InForce();
}

bool StationHistory::MayStartTest() {
    if (!products_->MayStartTest()) return false;
    // The product check runs first and shows its own notice. The serial is checked only when the
    // option requires it, and a text that cleans to empty counts as missing.
    if (!menuSerialRequired->isChecked() || !Clean(edSerial->text()).isEmpty()) return true;
    ShowNotice(QCoreApplication::translate("StationHistory", "请先输入条码!"));
    edSerial->setFocus();
    return false;
}

void StationHistory::TakeResult(const results::TTestResult& result,
                                const firmware::TDeviceInfo& identity, uint16_t productId) {
    HistoryRecord record;
    StampNewRecord(record);
    record.source = Source::Window;
    record.station = station_.toStdString();
    record.operatorName = operator_.toStdString();
    record.lot = lot_.toStdString();
    record.serial = Clean(edSerial->text()).toStdString();
    record.instrumentSerial = identity.SerialNumber;
    record.firmwareChecksum = identity.FirmwareChecksum;
    record.productId = productId;
    record.limits = limits_;
    // A product captured at test start takes precedence over the one in force now. Without a
    // captured one, the product verified at this moment is used. The reset keeps the next result
    // from reusing it.
    const std::optional<Product> product = testProduct_ ? *testProduct_ : products_->InForce();
    testProduct_.reset();
    if (product) {
        record.productPart = product->part;
        record.productRevision = product->revision;
    }
    TakeTestResult(record, result, DecodeGbk);
    service_->Record(std::move(record));
    // The next cable's serial goes into an empty entry.
    edSerial->clear();
    edSerial->setFocus();
}

void StationHistory::menuOperatorClick() {
    const std::optional<QString> name =
        askText(QCoreApplication::translate("StationHistory", "操作员"), operator_);
    if (!name) return;
    // The cleaned name also goes to the product box, whose audit stamps carry it.
    operator_ = Clean(*name);
    products_->SetOperator(operator_);
    shell::Options::WriteValue(kOperatorKey, operator_);
    ShowState();
}

void StationHistory::menuLotClick() {
    const std::optional<QString> lot =
        askText(QCoreApplication::translate("StationHistory", "批号"), lot_);
    if (!lot) return;
    lot_ = Clean(*lot);
    shell::Options::WriteValue(kLotKey, lot_);
    ShowState();
}

void StationHistory::ShowState() {
    menuOperator->setText(
        operator_.isEmpty()
            ? QCoreApplication::translate("StationHistory", "操作员...")
            : QCoreApplication::translate("StationHistory", "操作员: %1").arg(operator_));
    menuLot->setText(lot_.isEmpty()
                         ? QCoreApplication::translate("StationHistory", "批号...")
                         : QCoreApplication::translate("StationHistory", "批号: %1").arg(lot_));

    const HistoryService::StoreState store = service_->Store();
    const Forwarder::Status forward = service_->Forward();
    QString text;
    QString tip;
    // Unwritten results take precedence over the upload backlog. The waiting count shows only
    // while forwarding is on, the server is unreachable and results are queued.
    if (store.kept > 0) {
        text = QCoreApplication::translate("StationHistory", "%1 条结果未存入记录").arg(store.kept);
        tip = store.problem ? QString::fromStdString(store.problem->message) : QString();
    } else if (service_->Forwarding() && !forward.reachable && forward.waiting > 0) {
        text =
            QCoreApplication::translate("StationHistory", "%1 条结果等待上传").arg(forward.waiting);
        tip = QString::fromStdString(forward.problem);
    }
    spHistoryStatus->setText(text);
    spHistoryStatus->setToolTip(tip);
    spHistoryStatus->setVisible(!text.isEmpty());

    // The operator hears of a store that fails once, when it starts failing, and again when it
    // takes results again.
    const bool failing = store.kept > 0;
    // storeFailing_ starts false, so a healthy start says nothing. Each change between failing and
    // writing gives exactly one notice.
    if (failing == storeFailing_) return;
    storeFailing_ = failing;
    if (failing) {
        // The notice names the side file's path, or memory when the side file could not be written
        // either.
        const QString where = store.sideFileFailed
                                  ? QCoreApplication::translate("StationHistory", "暂存在内存中")
                                  : store.sidePath;
        ShowNotice(
            QCoreApplication::translate(
                "StationHistory", "测试记录无法写入：%1\n结果已暂存（%2），可写入后自动补存。")
                .arg(tip, where));
    } else {
        ShowNotice(QCoreApplication::translate("StationHistory",
                                               "测试记录已恢复写入，暂存的结果已全部存入。"));
    }
}

}  // namespace rx350::history
