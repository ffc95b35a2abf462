/*
 * Holds a fixed table of looks and applies one of them to the whole application. Apply switches to
 * the Fusion style, builds a palette with PaletteOf and a style sheet with StyleSheet from the
 * same entry, and records the index for Current. SelectSkin lists the names in table order,
 * previews each row as it is picked, and restores the earlier look on cancel.
 */
#include "platform/skins.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPalette>
#include <QStyleFactory>
#include <QVBoxLayout>

namespace rx350::platform {
namespace {

// One look: the colours of its surfaces and how round and how deep its controls are.
struct Skin {
    // Shown in the chooser. Names keep table order, so a skin's number is its index in kSkins.
    const char* name;
    const char* window;      // window and page ground
    const char* panel;       // edits, memos, grid ground
    const char* button;      // button face (also the grid lines)
    const char* buttonTop;   // top of the button gradient (same as button for flat skins)
    const char* text;        // ordinary text
    const char* accent;      // caption strip, selected tab, focus
    const char* accentText;  // text on the accent colour
    // Frame colour; also the placeholder and disabled-text colour in the palette.
    const char* border;
    // Corner radius in pixels, filled into every border-radius of the sheet.
    int radius;
};

// The index into this array is the skin number that Apply, StyleSheet, Current and SelectSkin all
// use.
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

// Stays -1 until the first Apply with a valid index.
int g_current = -1;

// Several roles share one colour. The button face is also AlternateBase, and the border colour
// serves for Mid, placeholder text and all three disabled text roles. Light is the panel colour at
// 110 percent, and Dark is the border brightness divided by 1.3.
QPalette PaletteOf(const Skin& s) {
    QPalette p;
    p.setColor(QPalette::Window, QColor(s.window));
    p.setColor(QPalette::WindowText, QColor(s.text));
    p.setColor(QPalette::Base, QColor(s.panel));
    p.setColor(QPalette::AlternateBase, QColor(s.button));
    p.setColor(QPalette::Text, QColor(s.text));
    p.setColor(QPalette::Button, QColor(s.button));
    p.setColor(QPalette::ButtonText, QColor(s.text));
    p.setColor(QPalette::Highlight, QColor(s.accent));
    p.setColor(QPalette::HighlightedText, QColor(s.accentText));
    p.setColor(QPalette::ToolTipBase, QColor(s.panel));
    p.setColor(QPalette::ToolTipText, QColor(s.text));
    p.setColor(QPalette::PlaceholderText, QColor(s.border));
    p.setColor(QPalette::Light, QColor(s.panel).lighter(110));
    p.setColor(QPalette::Dark, QColor(s.border).darker(130));
    p.setColor(QPalette::Mid, QColor(s.border));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(s.border));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(s.border));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(s.border));
    return p;
}

}  // namespace

QStringList SkinList::Names() {
    QStringList names;
    for (const Skin& s : kSkins) names << QString::fromLatin1(s.name);
    return names;
}

// An out-of-range index gives an empty sheet. The eight-string arg fills %1 to %8 with window,
// panel, button, buttonTop, text, accent, accentText and border in that order. The second arg then
// fills the lowest marker left, %9, with the radius; for example, a radius of 6 gives
// border-radius: 6px.
QString SkinList::StyleSheet(int index) {
    if (index < 0 || index >= kCount) return {};
    const Skin& s = kSkins[index];
    // Labels keep their own colours (verdict, status texts), so the sheet leaves them alone.
    return QString(R"(
QWidget#captionStrip { background: %6; border-bottom: 1px solid %8; }
QWidget#captionStrip QToolButton { color: %7; background: transparent; border: 1px solid transparent;
    border-radius: %9px; padding: 3px 8px; }
QWidget#captionStrip QToolButton:hover { border-color: %7; }
QTabBar#captionTabs::tab { color: %7; background: transparent; padding: 5px 14px; margin: 3px 1px 0 1px;
    border: 1px solid transparent; border-top-left-radius: %9px; border-top-right-radius: %9px; }
QTabBar#captionTabs::tab:selected { background: %1; color: %5; border-color: %8; border-bottom-color: %1; }
QTabBar#captionTabs::tab:hover:!selected { border-color: %7; }
QPushButton { color: %5; border: 1px solid %8; border-radius: %9px; padding: 4px 10px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %4, stop:1 %3); }
QPushButton:hover { border-color: %6; }
QPushButton:pressed { background: %3; border-color: %6; }
QPushButton:default { border: 2px solid %6; }
QPushButton:disabled { color: %8; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QListWidget { color: %5; background: %2;
    border: 1px solid %8; border-radius: %9px; selection-background-color: %6; selection-color: %7; }
QLineEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border-color: %6; }
QLineEdit:read-only { background: %1; }
QComboBox QAbstractItemView { background: %2; color: %5; selection-background-color: %6; }
QGroupBox { color: %5; border: 1px solid %8; border-radius: %9px; margin-top: 10px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QRadioButton, QCheckBox { color: %5; }
QMenu { background: %2; color: %5; border: 1px solid %8; }
QMenu::item:selected { background: %6; color: %7; }
QMenu::separator { height: 1px; background: %8; margin: 3px 6px; }
QWidget#spSkinStatusBar1 { background: %3; border-top: 1px solid %8; }
QProgressBar { border: 1px solid %8; border-radius: %9px; background: %2; color: %5; text-align: center; }
QProgressBar::chunk { background: %6; }
)")
        .arg(s.window, s.panel, s.button, s.buttonTop, s.text, s.accent, s.accentText, s.border)
        .arg(s.radius);
}

// Does nothing, and leaves Current unchanged, for a bad index or when the running application is
// not a QApplication. If Fusion cannot be created, the current style stays and only the palette
// and sheet change.
void SkinList::Apply(int index) {
    if (index < 0 || index >= kCount) return;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    // The style is set before the palette and the sheet, so those two apply to the Fusion style.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) app->setStyle(fusion);
    app->setPalette(PaletteOf(kSkins[index]));
    app->setStyleSheet(StyleSheet(index));
    g_current = index;
}

int SkinList::Current() {
    return g_current;
}

// Returns the chosen row, or -1 on cancel. A current value out of range starts the list on row 0.
// The layout, list and buttons have the dialog as parent, so they go away with it when the
// function returns.
int SelectSkin(QWidget* parent, int current) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("选择皮肤"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QListWidget(&dialog);
    list->setObjectName("skinList");
    list->addItems(SkinList::Names());
    // The row is set before the preview connection below exists, so opening the dialog does not
    // apply anything.
    list->setCurrentRow(current >= 0 && current < SkinList::kCount ? current : 0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    // Preview each skin as it is picked; cancelling goes back to the one in use.
    const int before = SkinList::Current();
    // Each row change applies that skin at once, which is the live preview.
    QObject::connect(list, &QListWidget::currentRowChanged, &dialog,
                     [](int row) { SkinList::Apply(row); });
    dialog.resize(260, 420);
    if (dialog.exec() != QDialog::Accepted) {
        SkinList::Apply(before);
        return -1;
    }
    // OK and a double-click both accept, and either way the highlighted row is the answer.
    return list->currentRow();
}

}  // namespace rx350::platform
