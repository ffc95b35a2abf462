/*
 * Builds and runs the main window: a caption strip of menu buttons and page tabs, a firmware bar,
 * a page control with four pages and a status bar. The constructor builds the widgets first. It
 * then hands them to the views and the station history that drive them, wires the handlers, starts
 * the instrument session and ends with FormCreate, which sets skin, verdict size and language.
 * Instrument work is posted to the session; the destructor stops that thread before the objects it
 * may use are destroyed.
 */
#include "ui/frame/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStringDecoder>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/app/build_date.h"
#include "core/app/captions.h"
#include "core/base/language.h"
#include "core/firmware/firmware_update.h"
#include "instrument/hid_controller.h"
#include "instrument/instrument_link.h"
#include "instrument/instrument_session.h"
#include "store/history_service.h"
#include "system/instance_lock.h"
#include "ui/frame/about_window.h"
#include "ui/frame/bus_notice.h"
#include "ui/frame/splash_window.h"
#include "ui/frame/status_view.h"
#include "ui/pages/engineering_view.h"
#include "ui/pages/production_view.h"
#include "ui/pages/protocol_views.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/options.h"
#include "ui/preferences/ui_fonts.h"
#include "ui/preferences/ui_language.h"
#include "ui/records/records_window.h"
#include "ui/records/today_counters.h"
#include "ui/station/station_history.h"
#include "ui/station/station_products.h"
#include "ui/widgets/draw_grid.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/seven_segment.h"
#include "ui/widgets/skins.h"
#include "ui/widgets/text_colours.h"

namespace rx350 {

// The program's main window. The destructor clears this pointer only if it still points at that
// window.
TfmMain* fmMain = nullptr;

namespace {

// The height of the button column's fixed part: 设置, 测试, the product box, the serial entry
// and today's counters (their bottom edge, as placed below, and a small gap).
constexpr int kFixedButtonsHeight = 372;

// The client size the window starts at; the constructor adds the caption strip's height on top.
constexpr int kClientWidth = 755;
constexpr int kClientHeight = 507;
constexpr int kStatusBarHeight = 30;
// Width of the right-hand button column on the production, protocol and engineering pages.
constexpr int kButtonColumnWidth = 161;

// Decodes the bytes CaptionBytes gives back in the named codec. Where Qt lacks that codec, each
// byte becomes one Latin-1 character instead.
QString DecodeCaption(const uint8_t* bytes, size_t size, const char* codec) {
    const std::string raw = shell::CaptionBytes(bytes, size);
    QStringDecoder decoder(codec);
    if (!decoder.isValid()) return QString::fromLatin1(raw.data(), static_cast<int>(raw.size()));
    return decoder.decode(QByteArrayView(raw.data(), static_cast<qsizetype>(raw.size())));
}

// The helpers below name each widget, so it can be found by object name, and place it at fixed
// coordinates in its parent.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect place) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, QRect place,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    label->setAlignment(align);
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect place, bool readOnly) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(place);
    edit->setReadOnly(readOnly);
    return edit;
}

}  // namespace

// The order of steps matters. The Build calls must come before the views that take their controls.
// The views and history must exist before ConnectHandlers and FormCreate's translation, and the
// session starts only once everything is built.
TfmMain::TfmMain(std::unique_ptr<link::InstrumentLink> link, WindowOptions options, QWidget* parent)
    : QMainWindow(parent),
      carriedFirmware_(std::make_shared<firmware::DecodedPayloads>(firmware::ProgramPayloads())) {
    setObjectName("fmMain");
    // The instrument is talked to on a thread of its own: an instrument that is slow to answer
    // never holds up the window.
    if (link) session_ = std::make_unique<link::InstrumentSession>(std::move(link));
    setFont(ui::SongTiFont(12));

    auto* central = new QWidget(this);
    central->setObjectName("spDynamicSkinForm1");
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);

    // BuildMenu must come before RefreshIcons below, which sets menuAbout's icon.
    BuildCaptionStrip();
    BuildPages();
    BuildStatusBar();
    BuildMenu();
    layout->addWidget(captionStrip);
    firmwareBar = new QWidget(central);
    firmwareBar->setObjectName("firmwareBar");
    auto* barRow = new QHBoxLayout(firmwareBar);
    barRow->setContentsMargins(8, 4, 8, 4);
    lbFirmwareBar = new QLabel(QString(), firmwareBar);
    lbFirmwareBar->setObjectName("lbFirmwareBar");
    btnFirmwareBar = new QPushButton(QString(), firmwareBar);
    btnFirmwareBar->setObjectName("btnFirmwareBar");
    // A scanner's Enter never reaches it: it takes the focus only from a click.
    btnFirmwareBar->setFocusPolicy(Qt::NoFocus);
    // Nor is it an auto-default button, so Enter elsewhere in the window never presses it.
    btnFirmwareBar->setAutoDefault(false);
    barRow->addWidget(lbFirmwareBar);
    barRow->addStretch(1);
    barRow->addWidget(btnFirmwareBar);
    firmwareBar->setStyleSheet(
        QStringLiteral("#firmwareBar { background: #ffd54f; }"
                       "#lbFirmwareBar { color: #000000; }"));
    // Starts hidden. In its row the stretch keeps the label at the left and the button at the
    // right.
    firmwareBar->hide();
    connect(btnFirmwareBar, &QPushButton::clicked, this, [this] { FirmwareBarClick(); });
    layout->addWidget(firmwareBar);
    // The page control takes all the height the strip, the bar and the status bar leave.
    layout->addWidget(spSkinPageControl1, 1);
    layout->addWidget(spSkinStatusBar1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    // A one-second period; the timer runs only once it is started at the end of the constructor.
    Timer1->setInterval(1000);

    // The views keep the controls just built and get CurrentResult. They must exist before
    // RetranslateUi, which calls their Retranslate without a null check.
    productionView_ = std::make_unique<results::ProductionView>(
        results::ProductionControls{lbResult, lbCableType, dgResult, ssaOutputVoltage,
                                    lbVerdictSerial},
        CurrentResult, nullptr);
    engineeringView_ = std::make_unique<results::EngineeringView>(memoEngneer);
    consoleView_ = std::make_unique<protocol::ConsoleView>(Memo1);
    calibrationView_ = std::make_unique<protocol::CalibrationView>(protocol::CalibrationControls{
        edCalibrationVbus, edCalibrationGnd, edCalibrationDP, edCalibrationDM, lbCalibration});
    statusView_ = std::make_unique<shell::StatusView>(spSkinStatusPanel2);
    ui::PinFonts(this);
    // A new skin: the texts with colours of their own are made readable on its grounds.
    connect(&platform::SkinList::Events(), &platform::SkinEvents::applied, this, [this] {
        platform::RefreshTextColours(this);
        RefreshIcons();
        productionView_->FitVerdictFont();
    });
    // Run once now, because the handler above runs only when a skin is applied.
    RefreshIcons();
    // The station history gets the button column, the menu with its separator N3 and the status
    // bar. Its callback runs the same handler as the test button.
    history_ = std::make_unique<history::StationHistory>(
        history::StationControls{Panel1, menuMain, N3, spSkinStatusBar1, 2},
        [this] { btnTestClick(); });
    // A new serial is a new cable: the last one's verdict and grid go (a running test stays).
    productionView_->ShowWaiting();
    // textEdited fires only on the operator's edits, not on text set by code, and nothing is
    // cleared while a test runs.
    connect(history_->edSerial, &QLineEdit::textEdited, this, [this] {
        if (productionView_->Testing()) return;
        CurrentResult = results::TTestResult{};
        productionView_->ShowWaiting();
    });
    // A chosen product is put on the instrument and read back before a test may run.
    history_->Products().apply = [this](const history::Product& product) { ApplyProduct(product); };
    // Today's counters of this station, below the serial entry; counted again after each
    // result is stored.
    lbTodayCounters = new QLabel(Panel1);
    lbTodayCounters->setObjectName("lbTodayCounters");
    // Inside the column's fixed part: 306 + 60 = 366, a small gap short of kFixedButtonsHeight
    // (372).
    lbTodayCounters->setGeometry(8, 306, 145, 60);
    lbTodayCounters->setFont(ui::SongTiFont(13, true));
    todayCounters_ = std::make_unique<records::TodayCounters>(
        lbTodayCounters, history_->Service().StorePath(), history_->Station());
    // todayCounters_ is the receiver, so the connection ends when the destructor resets it, before
    // the history.
    connect(&history_->Service(), &history::HistoryService::recorded, todayCounters_.get(),
            &records::TodayCounters::Refresh);

    ConnectHandlers();

    // The client height (507) plus the strip's preferred height; the strip lies outside the 755 ×
    // 507 client area.
    resize(kClientWidth, kClientHeight + captionStrip->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The first device-change event comes while the window is being built, so an instrument
    // attached at start-up is taken at once.
    if (session_) {
        BindInstrumentLink();
        TakeConnection(session_->Start());
    } else {
        // Without a session the device-change handler runs once, directly.
        HidCtlDeviceChange();
    }
    shell::DescrambleCaptionsOnce();
    CurrentResult = results::TTestResult{};
    // Last, because it calls RetranslateUi, which needs the views, history_ and todayCounters_.
    FormCreate();
    // Without options.identityTimer the timer is never started, and FormShow then leaves it off as
    // well.
    if (options.identityTimer) Timer1->start();
}

TfmMain::~TfmMain() {
    // The instrument's thread ends first, as on a close: an exchange under way audits into the
    // products, which go with the history below.
    if (session_) session_->Stop();
    // FormDestroy saves the skin index; its destroyed_ flag keeps a second call from saving again.
    FormDestroy();
    // The counters go before the history, whose recorded signal they listen to and whose store
    // path they were given.
    todayCounters_.reset();
    // Results handed over are written before the window goes.
    history_.reset();
    // The session ends (and with it the reader thread) before the window's members go; nothing
    // touches the window after.
    session_.reset();
    // Only if no other window has taken the pointer in the meantime.
    if (fmMain == this) fmMain = nullptr;
}

void TfmMain::BuildCaptionStrip() {
    captionStrip = new QWidget(this);
    captionStrip->setObjectName("captionStrip");
    captionStrip->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(captionStrip);
    row->setContentsMargins(4, 2, 4, 0);
    row->setSpacing(2);

    btnMenu = new QToolButton(captionStrip);
    btnMenu->setObjectName("btnMenu");
    btnMenu->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnMenu->setFixedWidth(90);
    btnQuick1 = new QToolButton(captionStrip);
    btnQuick1->setObjectName("btnQuick1");
    btnQuick2 = new QToolButton(captionStrip);
    btnQuick2->setObjectName("btnQuick2");
    btnQuick2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    captionTabs = new QTabBar(captionStrip);
    captionTabs->setObjectName("captionTabs");
    captionTabs->setDrawBase(false);
    captionTabs->setExpanding(false);
    // Four tabs, one per page by index; tab 3 is hidden by FormCreate.
    for (int page = 0; page < 4; ++page) captionTabs->addTab(QString());

    row->addWidget(btnMenu);
    row->addWidget(btnQuick1);
    row->addWidget(btnQuick2);
    row->addStretch(1);
    // The stretch pushes the tabs to the right, and they sit on the strip's bottom edge.
    row->addWidget(captionTabs, 0, Qt::AlignBottom);
}

// The pictures in colours that stand out from their grounds in the skin in use: on the caption
// strip the strip's text colour (like the texts beside them); on the selected tab, which stands
// on the page's ground, and in the menu, the nearest shade of their own colour that does.
void TfmMain::RefreshIcons() {
    // Colours come from the application palette, so this must run again after each skin is
    // applied.
    const QPalette palette = QApplication::palette();
    const QColor onStrip = palette.color(QPalette::HighlightedText);
    const auto on = [](const QColor& wanted, const QColor& ground) {
        return platform::SkinList::MarkOn(wanted, ground);
    };
    btnMenu->setIcon(ui::MenuIcon(onStrip));
    btnQuick1->setIcon(ui::QuickIcon(3, onStrip));
    btnQuick2->setIcon(ui::QuickIcon(4, onStrip));
    // Only the first three tabs get icons.
    for (int page = 0; page < 3; ++page)
        captionTabs->setTabIcon(
            page, ui::PageIcon(page, onStrip,
                               on(ui::PageIconColour(page), palette.color(QPalette::Window))));
    menuAbout->setIcon(ui::AboutIcon(on(ui::AboutIconColour(), palette.color(QPalette::Base)),
                                     palette.color(QPalette::HighlightedText)));
}

// The order of addTab fixes the indexes the caption tabs and the handlers use: 0 production, 1
// protocol, 2 calibration, 3 engineering.
void TfmMain::BuildPages() {
    spSkinPageControl1 = new QTabWidget(this);
    spSkinPageControl1->setObjectName("spSkinPageControl1");
    BuildProductionPage();
    BuildProtocolPage();
    BuildCalibrationPage();
    BuildEngineeringPage();
    spSkinPageControl1->addTab(TabSheet1, QString());
    spSkinPageControl1->addTab(TabSheet2, QString());
    spSkinPageControl1->addTab(TabSheet4, QString());
    spSkinPageControl1->addTab(spSkinTabSheet1, QString());
}

void TfmMain::BuildProductionPage() {
    // Made without a parent; addTab in BuildPages reparents it into the page control.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName("TabSheet1");
    auto* row = new QHBoxLayout(TabSheet1);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    Panel2 = new QWidget(TabSheet1);
    Panel2->setObjectName("Panel2");
    auto* left = new QVBoxLayout(Panel2);
    left->setContentsMargins(1, 0, 1, 1);
    left->setSpacing(0);
    lbCableType = new QLabel(QString(), Panel2);
    lbCableType->setObjectName("lbCableType");
    lbCableType->setFont(ui::SongTiFont(29));
    // Four columns and thirteen rows; the widths below add up to 120 + 212 + 168 + 58 = 558
    // pixels.
    dgResult = new platform::DrawGrid(4, 13, Panel2);
    dgResult->setObjectName("dgResult");
    const int widths[4] = {120, 212, 168, 58};
    for (int c = 0; c < 4; ++c) dgResult->SetColumnWidth(c, widths[c]);
    dgResult->SetDefaultRowHeight(28);
    left->addWidget(lbCableType);
    left->addWidget(dgResult, 1);

    Panel1 = new QWidget(TabSheet1);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedWidth(kButtonColumnWidth);
    // Buttons 57 high at 72-pixel steps: tops at 15, 87 and 159, the last ending at 216.
    btnEdit = MakeButton(Panel1, "btnEdit", QString(), {8, 15, 145, 57});
    btnTest = MakeButton(Panel1, "btnTest", QString(), {8, 87, 145, 57});
    btnData = MakeButton(Panel1, "btnData", QString(), {8, 159, 145, 57});
    for (QPushButton* b : {btnEdit, btnTest, btnData}) b->setFont(ui::SongTiFont(21, true));

    spSkinPanel4 = new QWidget(Panel1);
    spSkinPanel4->setObjectName("spSkinPanel4");
    auto* bottom = new QVBoxLayout(spSkinPanel4);
    bottom->setContentsMargins(4, 4, 4, 4);
    bottom->setSpacing(4);
    spSkinStdLabel1 = new QLabel(QString(), spSkinPanel4);
    spSkinStdLabel1->setObjectName("spSkinStdLabel1");
    spSkinStdLabel1->setAlignment(Qt::AlignCenter);
    ssaOutputVoltage = new platform::SevenSegmentDisplay(spSkinPanel4);
    ssaOutputVoltage->setObjectName("ssaOutputVoltage");
    ssaOutputVoltage->setMinimumHeight(52);
    lbResult = new QLabel(QString(), spSkinPanel4);
    lbResult->setObjectName("lbResult");
    lbResult->setAlignment(Qt::AlignCenter);
    lbResult->setAutoFillBackground(true);
    // Where Comic Sans MS is missing, Comic Neue (its free look-alike, installed with the
    // program) stands in, else a plain sans: never the calligraphic face a system may pick for
    // an unknown informal family.
    QFont verdict;
    verdict.setFamilies({QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"),
                         QStringLiteral("Comic Relief"), QStringLiteral("DejaVu Sans"),
                         QStringLiteral("Arial")});
    verdict.setStyleHint(QFont::SansSerif);
    verdict.setStyle(QFont::StyleNormal);
    verdict.setPixelSize(48);
    verdict.setBold(true);
    lbResult->setFont(verdict);
    QPalette pal = lbResult->palette();
    pal.setColor(QPalette::Window, Qt::black);
    lbResult->setPalette(pal);
    platform::SetTextColour(lbResult, QColor(0x00, 0xFF, 0x00));
    lbResult->setMinimumHeight(90);
    bottom->addWidget(spSkinStdLabel1);
    bottom->addWidget(ssaOutputVoltage);
    bottom->addWidget(lbResult);
    lbVerdictSerial = new QLabel(spSkinPanel4);
    lbVerdictSerial->setObjectName("lbVerdictSerial");
    lbVerdictSerial->setAlignment(Qt::AlignCenter);
    lbVerdictSerial->setWordWrap(true);
    lbVerdictSerial->setFont(ui::SongTiFont(12, true));
    bottom->addWidget(lbVerdictSerial);
    auto* column = new QVBoxLayout(Panel1);
    column->setContentsMargins(0, 0, 0, 0);
    // The buttons, the serial entry and today's counters sit at fixed places above it; the
    // verdict's panel never slides over them, so the window is never made smaller than both.
    column->addSpacing(kFixedButtonsHeight);
    // The stretch pushes the verdict panel down to the bottom of the column.
    column->addStretch(1);
    column->addWidget(spSkinPanel4);

    row->addWidget(Panel2, 1);
    row->addWidget(Panel1);
}

void TfmMain::BuildProtocolPage() {
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName("TabSheet2");
    auto* row = new QHBoxLayout(TabSheet2);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    spSkinPanel3 = new QWidget(TabSheet2);
    spSkinPanel3->setObjectName("spSkinPanel3");
    auto* memoLayout = new QVBoxLayout(spSkinPanel3);
    memoLayout->setContentsMargins(2, 2, 2, 2);
    Memo1 = new QPlainTextEdit(spSkinPanel3);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    // Bytes in hex line up in columns.
    {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setStyleHint(QFont::Monospace);
        fixed.setFixedPitch(true);
        Memo1->setFont(fixed);
    }
    Memo1->setUndoRedoEnabled(false);  // the program's own lines; nobody undoes them
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setFont(ui::SongTiFont(16));
    // The console's first line; what follows is the operator's log, which stays as written.
    Memo1->setPlainText(tr("第一次先点74认证，否则其它认证可能无响应."));
    memoLayout->addWidget(Memo1);

    spSkinPanel2 = new QWidget(TabSheet2);
    spSkinPanel2->setObjectName("spSkinPanel2");
    spSkinPanel2->setFixedWidth(kButtonColumnWidth);
    struct ButtonPlace {
        QPushButton** button;
        const char* name;
        int y;
    };
    // Eight buttons 49 high at 56-pixel steps: the last starts at 400 and ends at 449.
    const ButtonPlace buttons[] = {
        {&SpeedButton9, "SpeedButton9", 8},   {&SpeedButton2, "SpeedButton2", 64},
        {&SpeedButton4, "SpeedButton4", 120}, {&RzBitBtn1, "RzBitBtn1", 176},
        {&SpeedButton5, "SpeedButton5", 232}, {&SpeedButton6, "SpeedButton6", 288},
        {&SpeedButton7, "SpeedButton7", 344}, {&SpeedButton8, "SpeedButton8", 400},
    };
    for (const ButtonPlace& b : buttons)
        *b.button = MakeButton(spSkinPanel2, b.name, QString(), {8, b.y, 145, 49});
    row->addWidget(spSkinPanel3, 1);
    row->addWidget(spSkinPanel2);
}

void TfmMain::BuildCalibrationPage() {
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName("TabSheet4");
    Memo2 = new QPlainTextEdit(TabSheet4);
    Memo2->setObjectName("Memo2");
    Memo2->setGeometry(16, 24, 537, 89);
    Memo2->setReadOnly(true);
    Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    // Each right-aligned label ends at x 177 (25 + 152, 80 + 97, 90 + 87, 100 + 77), next to the
    // entries that start at 176.
    RzLabel5 = MakeLabel(TabSheet4, "RzLabel5", QString(), {25, 165, 152, 19}, right);
    edPsw = MakeEdit(TabSheet4, "edPsw", {176, 160, 121, 25}, false);
    edPsw->setEchoMode(QLineEdit::Password);  // the calibration password is never shown
    btnCalibration = MakeButton(TabSheet4, "btnCalibration", QString(), {342, 160, 107, 25});
    // Starts disabled; edPswChange is connected to every change of the password entry.
    btnCalibration->setEnabled(false);
    RzLabel1 = MakeLabel(TabSheet4, "RzLabel1", QString(), {80, 205, 97, 19}, right);
    // Read-only entries, handed to the calibration view, which writes into them.
    edCalibrationVbus = MakeEdit(TabSheet4, "edCalibrationVbus", {176, 200, 121, 25}, true);
    RzLabel2 = MakeLabel(TabSheet4, "RzLabel2", QString(), {90, 245, 87, 19}, right);
    edCalibrationGnd = MakeEdit(TabSheet4, "edCalibrationGnd", {176, 240, 121, 25}, true);
    RzLabel3 = MakeLabel(TabSheet4, "RzLabel3", QString(), {100, 285, 77, 19}, right);
    edCalibrationDP = MakeEdit(TabSheet4, "edCalibrationDP", {176, 280, 121, 25}, true);
    RzLabel4 = MakeLabel(TabSheet4, "RzLabel4", QString(), {100, 325, 77, 19}, right);
    edCalibrationDM = MakeEdit(TabSheet4, "edCalibrationDM", {176, 320, 121, 25}, true);
    lbCalibration = MakeLabel(TabSheet4, "lbCalibration", QString(), {82, 373, 96, 24});
    lbCalibration->setFont(ui::SongTiFont(24));
    // Sized to its text in the 24-point font; the width and height given above are not kept.
    lbCalibration->adjustSize();
}

void TfmMain::BuildEngineeringPage() {
    spSkinTabSheet1 = new QWidget;
    spSkinTabSheet1->setObjectName("spSkinTabSheet1");
    auto* row = new QHBoxLayout(spSkinTabSheet1);
    row->setContentsMargins(0, 0, 0, 0);
    memoEngneer = new QPlainTextEdit(spSkinTabSheet1);
    memoEngneer->setObjectName("memoEngneer");
    memoEngneer->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoEngneer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoEngneer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoEngneer->setPlainText(QStringLiteral("memoEngneer"));
    // A log written by the program: an undo history would keep every line it ever held.
    memoEngneer->setUndoRedoEnabled(false);
    spSkinPanel1 = new QWidget(spSkinTabSheet1);
    spSkinPanel1->setObjectName("spSkinPanel1");
    spSkinPanel1->setFixedWidth(kButtonColumnWidth);
    row->addWidget(memoEngneer, 1);
    row->addWidget(spSkinPanel1);
}

void TfmMain::BuildStatusBar() {
    spSkinStatusBar1 = new QWidget(this);
    spSkinStatusBar1->setObjectName("spSkinStatusBar1");
    spSkinStatusBar1->setAttribute(Qt::WA_StyledBackground);
    spSkinStatusBar1->setFixedHeight(kStatusBarHeight);
    auto* row = new QHBoxLayout(spSkinStatusBar1);
    row->setContentsMargins(1, 0, 1, 0);
    row->setSpacing(2);
    spSkinStatusPanel2 = new QLabel(spSkinStatusBar1);
    spSkinStatusPanel2->setObjectName("spSkinStatusPanel2");
    spSkinStatusPanel2->setFixedWidth(137);
    QFont bold(QStringLiteral("Arial"));
    bold.setPixelSize(14);
    bold.setBold(true);
    spSkinStatusPanel2->setFont(bold);
    spSkinStatusPanel2->setIndent(3);
    // Red text, set through SetTextColour for the Button role rather than put in the palette
    // directly.
    platform::SetTextColour(spSkinStatusPanel2, QColor(0xFF, 0x00, 0x00), QPalette::Button);
    spSkinStatusPanel3 = new QLabel(spSkinStatusBar1);
    spSkinStatusPanel3->setObjectName("spSkinStatusPanel3");
    spSkinStatusPanel3->setFont(ui::SongTiFont(11));  // two lines in a 30-pixel bar
    spSkinStatusPanel1 = new QLabel(spSkinStatusBar1);
    spSkinStatusPanel1->setObjectName("spSkinStatusPanel1");
    // The two side panels have fixed widths; the middle one takes the rest of the bar.
    spSkinStatusPanel1->setFixedWidth(151);
    for (QLabel* panel : {spSkinStatusPanel2, spSkinStatusPanel3, spSkinStatusPanel1})
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    row->addWidget(spSkinStatusPanel2);
    row->addWidget(spSkinStatusPanel3, 1);
    row->addWidget(spSkinStatusPanel1);
}

void TfmMain::BuildMenu() {
    menuMain = new QMenu(this);
    menuMain->setObjectName("menuMain");
    N1 = menuMain->addAction(QString());
    N1->setObjectName("N1");
    menuLanguage = menuMain->addMenu(QString());
    menuLanguage->setObjectName("menuLanguage");
    menuSimpleChinese = menuLanguage->addAction(QString());
    menuSimpleChinese->setObjectName("menuSimpleChinese");
    // Each language action carries its index as data (0, 1, 2). menuSimpleChineseClick receives
    // this value, and MarkCurrentLanguage compares it with LanguageIndex.
    menuSimpleChinese->setData(0);
    menuTraditionalChinese = menuLanguage->addAction(QString());
    menuTraditionalChinese->setObjectName("menuTraditionalChinese");
    menuTraditionalChinese->setData(1);
    menuEnglish = menuLanguage->addAction(QString());
    menuEnglish->setObjectName("menuEnglish");
    menuEnglish->setData(2);
    // The language in use carries a mark.
    auto* languages = new QActionGroup(menuLanguage);
    // Exclusive, so a pick by the operator unchecks the others; MarkCurrentLanguage sets the same
    // marks from code.
    languages->setExclusive(true);
    for (QAction* item : {menuSimpleChinese, menuTraditionalChinese, menuEnglish}) {
        item->setCheckable(true);
        languages->addAction(item);
    }
    menuBigVerdict = menuMain->addAction(QString());
    menuBigVerdict->setObjectName("menuBigVerdict");
    menuBigVerdict->setCheckable(true);
    menuUsbDogInfo = menuMain->addAction(QString());
    menuUsbDogInfo->setObjectName("menuUsbDogInfo");
    menuUpdataFirmware = menuMain->addAction(QString());
    menuUpdataFirmware->setObjectName("menuUpdataFirmware");
    menuRecords = menuMain->addAction(QString());
    menuRecords->setObjectName("menuRecords");
    // The separator is kept in a member, since the station history is given it with the menu.
    N3 = menuMain->addSeparator();
    N3->setObjectName("N3");
    menuAbout = menuMain->addAction(QString());
    menuAbout->setObjectName("menuAbout");
}

void TfmMain::ConnectHandlers() {
    // The menu opens under the button, its top-left corner at the button's bottom-left corner.
    connect(btnMenu, &QToolButton::clicked, this,
            [this] { menuMain->popup(btnMenu->mapToGlobal(QPoint(0, btnMenu->height()))); });
    // btnQuick2's click has two handlers: this popup and, further down, the instrument-information
    // action.
    connect(btnQuick2, &QToolButton::clicked, this,
            [this] { menuMain->popup(btnQuick2->mapToGlobal(QPoint(0, btnQuick2->height()))); });
    // The caption tabs and the page control drive each other. Each handler changes the other only
    // when the index differs, so one click causes at most one round.
    connect(captionTabs, &QTabBar::currentChanged, this,
            &TfmMain::spDynamicSkinForm1CaptionTabChange);
    connect(spSkinPageControl1, &QTabWidget::currentChanged, this,
            &TfmMain::spSkinPageControl1Change);
    connect(N1, &QAction::triggered, this, &TfmMain::N1Click);
    for (QAction* item : {menuSimpleChinese, menuTraditionalChinese, menuEnglish})
        connect(item, &QAction::triggered, this,
                [this, item] { menuSimpleChineseClick(item->data().toInt()); });
    connect(menuBigVerdict, &QAction::triggered, this, &TfmMain::menuBigVerdictClick);
    connect(menuUsbDogInfo, &QAction::triggered, this, &TfmMain::menuUsbDogInfoClick);
    connect(menuUpdataFirmware, &QAction::triggered, this,
            [this] { menuUpdataFirmwareClick(true); });
    connect(menuAbout, &QAction::triggered, this, &TfmMain::menuAboutClick);
    // The caption strip's quick buttons: About, and the instrument's identity.
    connect(btnQuick1, &QToolButton::clicked, menuAbout, &QAction::trigger);
    connect(btnQuick2, &QToolButton::clicked, menuUsbDogInfo, &QAction::trigger);
    connect(menuRecords, &QAction::triggered, this, &TfmMain::menuRecordsClick);
    connect(Timer1, &QTimer::timeout, this, &TfmMain::Timer1Timer);
    connect(btnTest, &QPushButton::clicked, this, &TfmMain::btnTestClick);
    connect(btnData, &QPushButton::clicked, this, &TfmMain::btnDataClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfmMain::btnEditClick);
    connect(SpeedButton9, &QPushButton::clicked, this, &TfmMain::SpeedButton9Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &TfmMain::SpeedButton2Click);
    connect(SpeedButton4, &QPushButton::clicked, this, &TfmMain::SpeedButton4Click);
    connect(RzBitBtn1, &QPushButton::clicked, this, &TfmMain::RzBitBtn1Click);
    connect(SpeedButton5, &QPushButton::clicked, this, &TfmMain::SpeedButton5Click);
    connect(SpeedButton6, &QPushButton::clicked, this, &TfmMain::SpeedButton6Click);
    connect(SpeedButton7, &QPushButton::clicked, this, &TfmMain::SpeedButton7Click);
    connect(SpeedButton8, &QPushButton::clicked, this, &TfmMain::SpeedButton8Click);
    // textChanged also fires for text set by code, unlike the textEdited used for the serial.
    connect(edPsw, &QLineEdit::textChanged, this, &TfmMain::edPswChange);
    connect(btnCalibration, &QPushButton::clicked, this, &TfmMain::btnCalibrationClick);
}

void TfmMain::FormCreate() {
    // The page control's own tab bar is hidden; the caption tabs choose the page instead.
    spSkinPageControl1->tabBar()->hide();
    spSkinPageControl1->setDocumentMode(true);
    platform::SetQuietErrorMode();
    platform::SkinList::Apply(shell::Options::LoadSkinIndex(platform::SkinList::kCount));
    ApplyBigVerdict(shell::Options::LoadBigVerdict());
    // The language chosen last time; every text is set in it below.
    shell::ApplyUiLanguage(shell::LoadUiLanguage());
    // Every text is set here directly, not left to a LanguageChange event.
    RetranslateUi();
    spSkinPageControl1->setCurrentWidget(TabSheet1);
    btnData->hide();
    // The caption tab of the engineering page is hidden too, so no click leads there.
    captionTabs->setTabVisible(3, false);
    // Ctrl+Tab and Ctrl+Shift+Tab of the page control skip only disabled pages, so the
    // engineering page is disabled as well as hidden: no key leads to it.
    spSkinPageControl1->setTabVisible(3, false);
    spSkinPageControl1->setTabEnabled(3, false);
}

void TfmMain::RetranslateUi() {
    // The title is picked by LanguageIndex from the three decoded captions, not looked up with tr.
    setWindowTitle(CurrentCaption());
    MarkCurrentLanguage();
    btnMenu->setText(tr("菜单&M"));
    btnQuick1->setToolTip(tr("关于"));
    btnQuick2->setText(tr("仪器信息"));
    captionTabs->setTabText(0, tr("量产"));
    captionTabs->setTabText(1, tr("协议"));
    captionTabs->setTabText(2, tr("零点校准"));
    captionTabs->setTabText(3, tr("工程模式"));
    spSkinPageControl1->setTabText(0, tr("量产测试"));
    spSkinPageControl1->setTabText(1, tr("苹果协议测试"));
    spSkinPageControl1->setTabText(2, tr("仪器零点校准"));
    spSkinPageControl1->setTabText(3, tr("工程模式"));
    lbFirmwareBar->setText(tr("仪器固件需要更新"));
    btnFirmwareBar->setText(tr("更新仪器固件程序"));
    // Production page.
    btnEdit->setText(tr("设置"));
    btnTest->setText(tr("测试"));
    btnData->setText(tr("数据窗"));
    spSkinStdLabel1->setText(tr("输出电压"));
    ssaOutputVoltage->setToolTip(tr("输出电压"));
    productionView_->Retranslate();
    // Protocol console page.
    SpeedButton9->setText(tr("全部清除"));
    SpeedButton2->setText(tr("电源开"));
    SpeedButton4->setText(tr("电源关"));
    RzBitBtn1->setText(tr("72认证(iOS7)"));
    SpeedButton5->setText(tr("74认证"));
    SpeedButton6->setText(tr("76认证"));
    SpeedButton7->setText(tr("78认证"));
    SpeedButton8->setText(tr("7A认证"));
    // Calibration page.
    Memo2->setPlainText(
        tr("请选择一条电阻为0（可用最短的USB线替代）的普通USB线插入\n测试座，然后按一下校准键。"));
    RzLabel5->setText(tr("请输入校准密码："));
    btnCalibration->setText(tr("校准"));
    RzLabel1->setText(tr("VBUS电阻："));
    RzLabel2->setText(tr("GND电阻："));
    RzLabel3->setText(tr("D+电阻："));
    RzLabel4->setText(tr("D-电阻："));
    calibrationView_->Retranslate();
    // Menu.
    N1->setText(tr("选择皮肤"));
    menuLanguage->setTitle(tr("语言"));
    menuSimpleChinese->setText(tr("简体中文"));
    menuTraditionalChinese->setText(tr("繁体中文"));
    menuEnglish->setText(tr("英文"));
    menuBigVerdict->setText(tr("大字判定"));
    menuUsbDogInfo->setText(tr("仪器信息"));
    menuUpdataFirmware->setText(tr("更新仪器固件程序"));
    menuRecords->setText(tr("测试记录"));
    menuAbout->setText(tr("关于"));
    // Status bar.
    statusView_->Retranslate();
    spSkinStatusPanel1->setText(tr("更新日期: ") + QString::fromStdString(shell::BuildDateText()));
    spSkinStatusPanel3->setText(
        tr("支持iPhone6,iPhone5,iPad4,iPad mini,iPod nano6,普通USB数据线\n"
           "支持iOS6,7,8,9操作系统,支持MFI认证和高仿山寨数据线"));
    // Checked because they may not exist yet when this runs.
    if (history_) history_->Retranslate();
    if (todayCounters_) todayCounters_->Retranslate();
}

void TfmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Built windows only: the event also comes while the window is being made.
    if (event->type() == QEvent::LanguageChange && todayCounters_) RetranslateUi();
}

QString TfmMain::CurrentCaption() const {
    // Each caption is decoded in its own codec, GBK, Big5 or ISO-8859-1, and all three are decoded
    // again on every call.
    return shell::PickLanguageText(
        LanguageIndex,
        DecodeCaption(shell::kCaptionSimplified, sizeof shell::kCaptionSimplified, "GBK"),
        DecodeCaption(shell::kCaptionTraditional, sizeof shell::kCaptionTraditional, "Big5"),
        DecodeCaption(shell::kCaptionEnglish, sizeof shell::kCaptionEnglish, "ISO-8859-1"));
}

void TfmMain::FormShow() {
    // showEvent comes on every show; shownOnce_ limits the rest to the first.
    if (shownOnce_) return;
    shownOnce_ = true;
    // A refused bus folder is told once, when the window is up, like an instrument that cannot
    // be opened.
    QTimer::singleShot(0, this, &TfmMain::TellBusRefusal);
    if (!shell::fmStart) return;
    // The splash stays for at least two seconds, while the window's events flow; the identity
    // timer starts counting only when the splash has gone.
    const uint32_t elapsed = shell::TickCount() - shell::fmStart->ShownAtTick;
    const bool timerRunning = Timer1->isActive();
    // The timer is stopped now and restarted later only if it was running, so a timer left off by
    // the options stays off.
    Timer1->stop();
    QTimer::singleShot(elapsed < 2000 ? static_cast<int>(2000 - elapsed) : 0, this,
                       [this, timerRunning] {
                           if (timerRunning) Timer1->start();
                           // Checked again, since the splash may have been cleared during the
                           // wait.
                           if (!shell::fmStart) return;
                           shell::fmStart->hide();
                           shell::fmStart->deleteLater();
                           shell::fmStart = nullptr;
                       });
}

void TfmMain::TellBusRefusal() {
    // Without a session there is no controller to ask.
    if (!session_) return;
    // The controller is read inside the posted work. The notice goes through control.Reply rather
    // than being shown from there, and nothing is shown for an empty text.
    session_->Post([this](link::InstrumentLink& link, link::OperationControl& control) {
        const platform::HidController& controller = link.Controller();
        const QString text = shell::BusRefusalText(
            controller.BusRefusal(), QString::fromStdString(controller.BusDirectory()));
        if (!text.isEmpty()) control.Reply([text] { ShowNotice(text); });
    });
}

void TfmMain::FormDestroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // A negative current index means no skin is in use, and the default index is saved instead.
    shell::Options::SaveSkinIndex(platform::SkinList::Current() >= 0 ? platform::SkinList::Current()
                                                                     : shell::kDefaultSkinIndex);
}

void TfmMain::closeEvent(QCloseEvent* event) {
    // A transfer under way is not cut: the window stays until the update has ended.
    if (session_ && session_->Uninterruptible()) {
        // The wish to close is kept in closeWhenDone_ and the close is refused for now.
        closeWhenDone_ = true;
        event->ignore();
        return;
    }
    // Nothing more goes to the instrument: what waits is dropped, what runs ends now.
    if (session_) session_->Stop();
    QMainWindow::closeEvent(event);
}

void TfmMain::N1Click() {
    // A negative result applies nothing.
    const int chosen = platform::SelectSkin(this, platform::SkinList::Current());
    if (chosen >= 0) platform::SkinList::Apply(chosen);
}

void TfmMain::menuSimpleChineseClick(int tag) {
    // Every open window takes the new language at once (each re-translates itself on the
    // change), and the next start begins in it.
    shell::ApplyUiLanguage(tag);
    // What is saved is LanguageIndex as ApplyUiLanguage left it, not the tag itself.
    shell::SaveUiLanguage(LanguageIndex);
}

void TfmMain::menuBigVerdictClick(bool checked) {
    ApplyBigVerdict(checked);
    shell::Options::SaveBigVerdict(checked);
}

void TfmMain::ApplyBigVerdict(bool big) {
    menuBigVerdict->setChecked(big);
    auto* left = qobject_cast<QBoxLayout*>(Panel2->layout());
    auto* bottom = qobject_cast<QBoxLayout*>(spSkinPanel4->layout());
    // Both labels are taken out of both layouts first, since either layout may hold them;
    // removeWidget does nothing where a widget is absent.
    left->removeWidget(lbResult);
    left->removeWidget(lbVerdictSerial);
    bottom->removeWidget(lbResult);
    bottom->removeWidget(lbVerdictSerial);
    if (big) {
        // Above the grid, across the left panel: the verdict and the grid share what the cable
        // type leaves in equal parts, which is more than a third of the window at every size
        // the window may take.
        lbResult->setParent(Panel2);
        lbVerdictSerial->setParent(Panel2);
        // Ignored vertical policies let the verdict and the grid split the height by their equal
        // stretch, whatever their size hints.
        lbResult->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        dgResult->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        // Indexes 1 and 2: right under the cable type at index 0 and above the grid.
        left->insertWidget(1, lbResult, 1);
        left->insertWidget(2, lbVerdictSerial);
        left->setStretchFactor(dgResult, 1);
    } else {
        lbResult->setParent(spSkinPanel4);
        lbVerdictSerial->setParent(spSkinPanel4);
        lbResult->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        dgResult->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Back at the bottom of the verdict panel, under the voltage display, as built.
        bottom->addWidget(lbResult);
        bottom->addWidget(lbVerdictSerial);
    }
    lbResult->show();
    lbVerdictSerial->show();
    // The production view is told last, once the labels are in their new places.
    productionView_->SetBigVerdict(big);
}

void TfmMain::menuRecordsClick() {
    // One records window, open beside the main window while tests go on.
    if (!fmRecords) {
        // Parented to the main window and deleted when it is closed.
        fmRecords = new records::RecordsWindow(history_->Service().StorePath(), this);
        fmRecords->setAttribute(Qt::WA_DeleteOnClose);
    }
    fmRecords->show();
    fmRecords->raise();
    fmRecords->activateWindow();
}

void TfmMain::MarkCurrentLanguage() {
    for (QAction* item : {menuSimpleChinese, menuTraditionalChinese, menuEnglish})
        item->setChecked(item->data().toInt() == LanguageIndex);
}

void TfmMain::menuAboutClick() {
    // Shown modally, and only if the About dialog has been made.
    if (shell::fmAbout) shell::fmAbout->exec();
}

void TfmMain::spDynamicSkinForm1CaptionTabChange(int index) {
    if (spSkinPageControl1->currentIndex() != index) spSkinPageControl1->setCurrentIndex(index);
}

void TfmMain::spSkinPageControl1Change(int index) {
    if (captionTabs->currentIndex() != index) captionTabs->setCurrentIndex(index);
}

void TfmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Runs on every show; FormShow acts only the first time.
    FormShow();
}

void TfmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

}  // namespace rx350
