#include "ui/widgets/skins.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>
#include <initializer_list>
#include <utility>

#include "core/base/contrast.h"

namespace rx350::platform {
namespace {

// One look: the colours of its surfaces and how round and how deep its controls are.
struct Skin {
    const char* name;
    const char* window;      // window and page ground
    const char* panel;       // edits, memos, grid ground
    const char* button;      // button face (also the grid lines)
    const char* buttonTop;   // top of the button gradient (same as button for flat skins)
    const char* text;        // ordinary text
    const char* accent;      // caption strip, selected tab, focus
    const char* accentText;  // text on the accent colour
    const char* border;
    int radius;
};

constexpr Skin kSkins[SkinList::kCount] = {
    {"Air", "#f4f7fa", "#ffffff", "#e9eef3", "#f9fbfc", "#1f2a33", "#8fb3d1", "#0e2233", "#b9c7d3",
     3},
    {"Air_Remix", "#eef3f0", "#ffffff", "#dfe9e3", "#f5f9f6", "#1d2b24", "#6fa98a", "#ffffff",
     "#adc4b6", 3},
    {"Amazing", "#2b2d42", "#3a3d5c", "#4a4e74", "#5d6291", "#edf2f4", "#ef233c", "#ffffff",
     "#1b1c2b", 6},
    {"Android", "#e8f5e9", "#ffffff", "#c8e6c9", "#dcf0dd", "#1b3a1d", "#43a047", "#ffffff",
     "#81c784", 2},
    {"Charm", "#fbeff2", "#ffffff", "#f3d5de", "#fae6ec", "#4a1f2c", "#c2185b", "#ffffff",
     "#e0a6b8", 8},
    {"FineVector", "#ececec", "#ffffff", "#dcdcdc", "#f4f4f4", "#202020", "#5a7fa8", "#ffffff",
     "#a8a8a8", 0},
    {"HUD", "#101418", "#161c22", "#1e2730", "#2a3642", "#c8f0ff", "#00b4d8", "#001018", "#0a5a6e",
     0},
    {"iOS", "#f2f2f7", "#ffffff", "#e5e5ea", "#fbfbfd", "#1c1c1e", "#007aff", "#ffffff", "#c7c7cc",
     7},
    {"Laconic", "#f5f5f0", "#ffffff", "#e6e6df", "#f0f0ea", "#2e2e2a", "#7a7a6e", "#ffffff",
     "#bdbdb3", 0},
    {"Office2013_Blue", "#ffffff", "#ffffff", "#f3f3f3", "#f3f3f3", "#262626", "#2b579a", "#ffffff",
     "#c6c6c6", 0},
    {"Office2013_Green", "#ffffff", "#ffffff", "#f3f3f3", "#f3f3f3", "#262626", "#217346",
     "#ffffff", "#c6c6c6", 0},
    {"Office2013_Orange", "#ffffff", "#ffffff", "#f3f3f3", "#f3f3f3", "#262626", "#d24726",
     "#ffffff", "#c6c6c6", 0},
    {"Office2013_Purple", "#ffffff", "#ffffff", "#f3f3f3", "#f3f3f3", "#262626", "#80397b",
     "#ffffff", "#c6c6c6", 0},
    {"Office2016_Blue", "#e6e6e6", "#ffffff", "#fdfdfd", "#fdfdfd", "#262626", "#2b579a", "#ffffff",
     "#ababab", 0},
    {"Office2016_Green", "#e6e6e6", "#ffffff", "#fdfdfd", "#fdfdfd", "#262626", "#217346",
     "#ffffff", "#ababab", 0},
    {"Office2016_Orange", "#e6e6e6", "#ffffff", "#fdfdfd", "#fdfdfd", "#262626", "#b7472a",
     "#ffffff", "#ababab", 0},
    {"Office2016_Purple", "#e6e6e6", "#ffffff", "#fdfdfd", "#fdfdfd", "#262626", "#7719aa",
     "#ffffff", "#ababab", 0},
    {"Optima", "#d9dee4", "#f7f9fb", "#c5ced8", "#e3e8ee", "#1a2430", "#3d6a99", "#ffffff",
     "#8e9cab", 4},
    {"Orion", "#23272e", "#2c313a", "#3a404b", "#4a515e", "#dfe3ea", "#e8a33d", "#1a1a1a",
     "#14171c", 4},
    {"SLMedia", "#1e1e1e", "#282828", "#353535", "#454545", "#e6e6e6", "#6cb33f", "#101010",
     "#0f0f0f", 2},
    {"SnowLeopard", "#e8e8e8", "#ffffff", "#d6d6d6", "#f6f6f6", "#1e1e1e", "#3f7fd6", "#ffffff",
     "#9a9a9a", 5},
    {"Ubuntu", "#f2f1f0", "#ffffff", "#e4e1de", "#f6f5f4", "#3c3c3c", "#e95420", "#ffffff",
     "#b8b3ae", 4},
    {"Win8", "#f0f0f0", "#ffffff", "#e1e1e1", "#e1e1e1", "#000000", "#1979ca", "#ffffff", "#adadad",
     0},
};

int g_current = -1;

// Fusion marks the current item of a list or table with a translucent pale fill, which lightens
// the selection under the item's text below 4.5:1 in most skins; here it is a dotted frame in
// the item's text colour instead.
class SkinStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameFocusRect && qobject_cast<const QAbstractItemView*>(widget)) {
            const QPalette::ColorRole ink =
                option->state & State_Selected ? QPalette::HighlightedText : QPalette::Text;
            painter->save();
            painter->setPen(QPen(option->palette.color(ink), 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

uint32_t Hex(const char* colour) {
    return QColor(colour).rgb() & 0xFFFFFF;
}

QColor Colour(uint32_t rgb) {
    return QColor(static_cast<QRgb>(rgb | 0xFF000000u));
}

uint32_t Against(uint32_t wanted, std::initializer_list<uint32_t> grounds, double ratio) {
    return core::ContrastingAll(wanted, grounds.begin(), static_cast<int>(grounds.size()), ratio);
}

// The colours a skin is drawn with: its own, each moved just as far as needed for text to reach
// 4.5:1 and for marks, focus frames and grid lines to reach 3:1 against what they sit on.
struct Look {
    uint32_t window, panel, button, buttonTop, border;
    uint32_t text;        // on the window, panels and button faces
    uint32_t accent;      // caption strip, selections
    uint32_t accentText;  // on the accent
    uint32_t focus;       // focus frames, the default button's frame
    uint32_t ring;        // radio button outline, on the window and the mark's ground
    uint32_t gridLine;    // between cells of the result grid, empty or filled
    uint32_t fixedCell;   // header row and name column of the grid
};

// A skin whose panels are dark: the result grid's cells then take the skin's colours instead
// of the instrument's white and light grey.
bool IsDarkGround(uint32_t panel) {
    return core::RelativeLuminance(panel) < 0.18;
}

// A failed row's ground: in a light skin the grid's ground with a quarter of red; in a dark one
// the ground taken towards a deep red, darker than the ground so that the red cross of a failed
// item still stands out on it.
uint32_t FailTint(uint32_t panel) {
    const bool dark = IsDarkGround(panel);
    const double share = dark ? 0.45 : 0.25;
    const uint32_t red = dark ? 0x70u : 0xFFu;
    const auto mix = [share](uint32_t channel, uint32_t towards) {
        return static_cast<uint32_t>(channel * (1 - share) + towards * share + 0.5);
    };
    return mix((panel >> 16) & 0xFF, red) << 16 | mix((panel >> 8) & 0xFF, 0) << 8 |
           mix(panel & 0xFF, 0);
}

Look LookOf(const Skin& s) {
    Look l{};
    l.window = Hex(s.window);
    l.panel = Hex(s.panel);
    l.button = Hex(s.button);
    l.buttonTop = Hex(s.buttonTop);
    l.border = Hex(s.border);
    l.text =
        Against(Hex(s.text), {l.window, l.panel, l.button, l.buttonTop}, core::kTextContrastAim);
    // The caption strip keeps its text colour; its ground is made deeper or paler if needed.
    l.accentText = Hex(s.accentText);
    l.accent = Against(Hex(s.accent), {l.accentText}, core::kTextContrastAim);
    l.focus =
        Against(l.accent, {l.window, l.panel, l.button, l.buttonTop}, core::kGraphicContrastAim);
    l.ring = Against(l.border, {l.window, l.panel}, core::kGraphicContrastAim);
    l.fixedCell = l.button;
    // The lines must show against every ground a cell may have: the skin's, a failed row's
    // tint, and in light skins the instrument's white and light grey result fills.
    const uint32_t tint = FailTint(l.panel);
    l.gridLine = IsDarkGround(l.panel)
                     ? Against(l.border, {l.panel, l.fixedCell, tint}, core::kGraphicContrastAim)
                     : Against(l.border, {l.panel, l.fixedCell, tint, 0xFFFFFF, 0xE0E0E0},
                               core::kGraphicContrastAim);
    return l;
}

QPalette PaletteOf(const Look& l) {
    QPalette p;
    p.setColor(QPalette::Window, Colour(l.window));
    p.setColor(QPalette::WindowText, Colour(l.text));
    p.setColor(QPalette::Base, Colour(l.panel));
    p.setColor(QPalette::AlternateBase, Colour(l.fixedCell));
    p.setColor(QPalette::Text, Colour(l.text));
    p.setColor(QPalette::Button, Colour(l.button));
    p.setColor(QPalette::ButtonText, Colour(l.text));
    p.setColor(QPalette::Highlight, Colour(l.accent));
    p.setColor(QPalette::HighlightedText, Colour(l.accentText));
    p.setColor(QPalette::ToolTipBase, Colour(l.panel));
    p.setColor(QPalette::ToolTipText, Colour(l.text));
    p.setColor(QPalette::PlaceholderText, Colour(l.border));
    p.setColor(QPalette::Light, Colour(l.panel).lighter(110));
    p.setColor(QPalette::Dark, Colour(l.border).darker(130));
    p.setColor(QPalette::Mid, Colour(l.gridLine));
    p.setColor(QPalette::Shadow, Colour(l.ring));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Colour(l.border));
    p.setColor(QPalette::Disabled, QPalette::Text, Colour(l.border));
    p.setColor(QPalette::Disabled, QPalette::WindowText, Colour(l.border));
    return p;
}

QString Css(uint32_t rgb) {
    return QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0'));
}

}  // namespace

QStringList SkinList::Names() {
    QStringList names;
    for (const Skin& s : kSkins) names << QString::fromLatin1(s.name);
    return names;
}

QColor SkinList::GridLineColour(const QPalette& palette) {
    return palette.color(QPalette::Mid);
}

QColor SkinList::FixedCellColour(const QPalette& palette) {
    return palette.color(QPalette::AlternateBase);
}

bool SkinList::IsDark(const QPalette& palette) {
    return IsDarkGround(palette.color(QPalette::Base).rgb() & 0xFFFFFF);
}

QColor SkinList::FailedRowColour(const QPalette& palette) {
    return Colour(FailTint(palette.color(QPalette::Base).rgb() & 0xFFFFFF));
}

QColor SkinList::MarkOn(const QColor& wanted, const QColor& ground) {
    const uint32_t grounds[] = {ground.rgb() & 0xFFFFFF};
    return Colour(
        core::ContrastingAll(wanted.rgb() & 0xFFFFFF, grounds, 1, core::kGraphicContrastAim));
}

QString SkinList::StyleSheet(int index) {
    if (index < 0 || index >= kCount) return {};
    const Skin& s = kSkins[index];
    const Look l = LookOf(s);
    // Labels keep their own colours (verdict, status texts), so the sheet leaves them alone.
    QString sheet = QStringLiteral(R"(
QWidget#captionStrip { background: @accent; border-bottom: 1px solid @border; }
QWidget#captionStrip QToolButton { color: @accentText; background: transparent; border: 1px solid transparent;
    border-radius: @radiuspx; padding: 3px 8px; }
QWidget#captionStrip QToolButton:hover, QWidget#captionStrip QToolButton:focus { border-color: @accentText; }
QTabBar#captionTabs::tab { color: @accentText; background: transparent; padding: 5px 14px; margin: 3px 1px 0 1px;
    border: 1px solid transparent; border-top-left-radius: @radiuspx; border-top-right-radius: @radiuspx; }
QTabBar#captionTabs::tab:selected { background: @window; color: @text; border-color: @border; border-bottom-color: @window; }
QTabBar#captionTabs::tab:hover:!selected { border-color: @accentText; }
QPushButton { color: @text; border: 1px solid @border; border-radius: @radiuspx; padding: 4px 10px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 @buttonTop, stop:1 @button); }
QPushButton:hover { border-color: @focus; }
QPushButton:pressed { background: @button; border-color: @focus; }
QPushButton:default, QPushButton:focus { border: 2px solid @focus; }
QPushButton:disabled { color: @border; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QListWidget { color: @text; background: @panel;
    border: 1px solid @border; border-radius: @radiuspx; selection-background-color: @accent; selection-color: @accentText; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus, QListWidget:focus { border: 2px solid @focus; }
QLineEdit:read-only { background: @window; }
QComboBox QAbstractItemView { background: @panel; color: @text; selection-background-color: @accent; selection-color: @accentText; }
QGroupBox { color: @text; border: 1px solid @border; border-radius: @radiuspx; margin-top: 10px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QRadioButton, QCheckBox { color: @text; spacing: 5px; }
QRadioButton:focus, QCheckBox:focus { border: 1px solid @focus; }
QRadioButton::indicator { width: 12px; height: 12px; border: 1px solid @ring; border-radius: 7px; background: @panel; }
QRadioButton::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,
    stop:0 @text, stop:0.5 @text, stop:0.6 @panel, stop:1 @panel); }
QRadioButton::indicator:disabled { border-color: @border; }
QMenu { background: @panel; color: @text; border: 1px solid @border; }
QMenu::item:selected { background: @accent; color: @accentText; }
QMenu::separator { height: 1px; background: @border; margin: 3px 6px; }
QWidget#spSkinStatusBar1 { background: @button; border-top: 1px solid @border; }
QProgressBar { border: 1px solid @border; border-radius: @radiuspx; background: @panel; color: @text; text-align: center; }
QProgressBar::chunk { background: @accent; }
QToolTip { color: @text; background: @panel; border: 1px solid @ring; }
)");
    const std::pair<const char*, QString> names[] = {
        {"@accentText", Css(l.accentText)},
        {"@accent", Css(l.accent)},
        {"@window", Css(l.window)},
        {"@panel", Css(l.panel)},
        {"@buttonTop", Css(l.buttonTop)},
        {"@button", Css(l.button)},
        {"@text", Css(l.text)},
        {"@border", Css(l.border)},
        {"@focus", Css(l.focus)},
        {"@ring", Css(l.ring)},
        {"@radius", QString::number(s.radius)},
    };
    for (const auto& [name, value] : names) sheet.replace(QLatin1String(name), value);
    return sheet;
}

void SkinList::Apply(int index) {
    if (index < 0 || index >= kCount) return;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    // One style for the program's life: replacing it repolishes every widget, and a widget
    // that takes its font from its window comes back in the application's default face.
    static bool styleSet = false;
    if (!styleSet) {
        if (QStyle* fusion = QStyleFactory::create("Fusion")) app->setStyle(new SkinStyle(fusion));
        styleSet = true;
    }
    app->setPalette(PaletteOf(LookOf(kSkins[index])));
    app->setStyleSheet(StyleSheet(index));
    g_current = index;
    emit Events().applied(index);
}

SkinEvents& SkinList::Events() {
    static SkinEvents events;
    return events;
}

int SkinList::Current() {
    return g_current;
}

int SelectSkin(QWidget* parent, int current) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QCoreApplication::translate("Skins", "选择皮肤"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName("skinList");
    list->addItems(SkinList::Names());
    list->setCurrentRow(current >= 0 && current < SkinList::kCount ? current : 0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    // Preview each skin as it is picked; cancelling goes back to the one in use.
    const int before = SkinList::Current();
    QObject::connect(list, &QListWidget::currentRowChanged, &dialog,
                     [](int row) { SkinList::Apply(row); });
    dialog.resize(260, 420);
    if (dialog.exec() != QDialog::Accepted) {
        SkinList::Apply(before);
        return -1;
    }
    return list->currentRow();
}

}  // namespace rx350::platform
