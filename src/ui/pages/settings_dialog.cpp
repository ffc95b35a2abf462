/*
 * Builds the instrument settings dialog at fixed pixel positions: two radio groups, an Apple-cable
 * group and a general USB cable group of edits and lists, and three buttons. Each caption, title,
 * button and list item stores its untranslated text in a property, and RetranslateUi walks every
 * child to translate those texts again. Fill and Entries move a SettingsEntries into and out of
 * the controls. OK runs CheckEntries and accepts only when it passes; otherwise it focuses the
 * control at fault. 保存为产品… asks for a product, checks it and then takes OK's path, keeping the
 * request only if the dialog was accepted.
 */
#include "ui/pages/settings_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "core/history/product_ref.h"
#include "ui/preferences/ui_fonts.h"
#include "ui/widgets/notices.h"

namespace rx350::settings {

QPointer<TfmSettings> fmSettings;

namespace {

constexpr int kClientWidth = 696;
constexpr int kClientHeight = 599;
// This is the height of every row control, its caption and its unit.
constexpr int kRowHeight = 21;

// The untranslated text of a control (and of a list's items), kept so that a language switch
// can set it again.
constexpr const char* kSourceText = "rx350SourceText";
// This holds the list's untranslated items as a QStringList, one per index.
constexpr const char* kSourceItems = "rx350SourceItems";

QString Translated(const QString& source) {
    // translate takes a const char*, so the source goes through UTF-8. A source with no
    // translation comes back unchanged.
    return QCoreApplication::translate("Settings", source.toUtf8().constData());
}

template <typename Widget>
Widget* WithSource(Widget* widget, const char* source) {
    // Only the source is stored here. The shown text is set later by RetranslateUi, the first time
    // at the end of the constructor.
    widget->setProperty(kSourceText, QString::fromUtf8(source));
    return widget;
}

template <size_t N>
QStringList Items(const std::array<const char*, N>& texts) {
    QStringList items;
    for (const char* text : texts) items << QString::fromUtf8(text);
    return items;
}

QStringList StandbyItems() {
    QStringList items;
    // Item i is the text of standby choice i, so a list index and a stored AppleStandbyVoltage
    // refer to the same choice.
    for (int i = 0; i < kStandbyItemCount; ++i) items << QString::fromStdString(StandbyItemText(i));
    return items;
}

// One row of a cable group: the label ends just before the control, a unit may follow it.
template <typename Control>
Control* AddRow(QGroupBox* group, const char* name, const char* label, int x, int y, int width,
                const char* unit) {
    auto* control = new Control(group);
    control->setObjectName(name);
    control->setGeometry(x, y, width, kRowHeight);
    auto* caption = WithSource(new QLabel(group), label);
    // The two-letter prefix is dropped and replaced: "edAppleImp" gets the caption "lbAppleImp".
    caption->setObjectName(QStringLiteral("lb") + QString::fromLatin1(name + 2));
    // The caption runs from x 4 to 2 pixels before the control and is right-aligned. For x 208 it
    // is 202 wide, so its text ends beside the control.
    caption->setGeometry(4, y, x - 6, kRowHeight);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setBuddy(control);
    if (unit) {
        // The unit label gets no source property, so language switches leave it as given.
        auto* unitLabel = new QLabel(QString::fromUtf8(unit), group);
        unitLabel->setGeometry(x + width + 4, y, 16, kRowHeight);
        unitLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return control;
}

QComboBox* AddList(QGroupBox* group, const char* name, const char* label, int x, int y, int width,
                   const QStringList& items, const char* unit = nullptr) {
    auto* list = AddRow<QComboBox>(group, name, label, x, y, width, unit);
    list->setEditable(false);  // the operator picks an item and cannot type
    list->addItems(items);
    // The items are kept by index so RetranslateUi can rename each one. setItemText leaves the
    // current index alone.
    list->setProperty(kSourceItems, items);
    list->setMaxVisibleItems(16);
    return list;
}

QLineEdit* AddEdit(QGroupBox* group, const char* name, const char* label, int x, int y, int width,
                   const char* unit = nullptr) {
    return AddRow<QLineEdit>(group, name, label, x, y, width, unit);
}

QString Text(const std::string& text) {
    // Fill uses these overloads to put texts into the edits, and Entries uses them to take texts
    // out.
    return QString::fromStdString(text);
}
std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// The product question of 保存为产品…: part number, name and note.
std::optional<ProductRequest> AskProduct(QWidget* parent, const ProductRequest& start) {
    // The dialog lives on the stack and its controls are its children. Their texts are read after
    // exec() and before they go out of scope with it.
    QDialog dialog(parent);
    dialog.setWindowTitle(QCoreApplication::translate("Settings", "保存为产品"));
    auto* form = new QFormLayout(&dialog);
    auto* part = new QLineEdit(start.part, &dialog);
    auto* name = new QLineEdit(start.name, &dialog);
    auto* note = new QLineEdit(start.note, &dialog);
    for (QLineEdit* edit : {part, name, note}) edit->setMinimumWidth(240);
    form->addRow(QCoreApplication::translate("Settings", "料号："), part);
    form->addRow(QCoreApplication::translate("Settings", "名称："), name);
    form->addRow(QCoreApplication::translate("Settings", "备注："), note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Cancel or closing the form gives no request, and the caller then does nothing.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The texts come back as typed, untrimmed. btnSaveAsProductClick trims and cleans them.
    return ProductRequest{part->text(), name->text(), note->text()};
}

}  // namespace

RadioGroup::RadioGroup(const char* title, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(parent), buttons_(new QButtonGroup(this)) {
    WithSource(this, title);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(this);
        button->setProperty(kSourceText, items[i]);
        // A button's id is its item index, so checkedId() is the selected item, or -1 when none is
        // checked.
        buttons_->addButton(button, i);
        // Items fill row by row: with 2 columns, item 3 goes to row 1, column 1.
        grid->addWidget(button, i / columns, i % columns);
    }
}

int RadioGroup::ItemIndex() const {
    return buttons_->checkedId();
}

void RadioGroup::SetItemIndex(int index) {
    // An index outside 0 to Count()−1 has no button and falls through to uncheck all.
    if (QAbstractButton* button = buttons_->button(index)) {
        button->setChecked(true);
        return;
    }
    // No item: uncheck all, which an exclusive group only allows while it is not exclusive.
    buttons_->setExclusive(false);
    for (QAbstractButton* button : buttons_->buttons()) button->setChecked(false);
    // Exclusivity comes back so the operator's clicks still select exactly one item.
    buttons_->setExclusive(true);
}

int RadioGroup::Count() const {
    return static_cast<int>(buttons_->buttons().size());
}

TfmSettings::TfmSettings(QWidget* parent) : QDialog(parent) {
    setObjectName("fmSettings");
    setFont(ui::SongTiFont(12));
    setFixedSize(kClientWidth, kClientHeight);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    // QT_TRANSLATE_NOOP marks the text for the translation tools and yields the untranslated
    // source, which the group stores.
    rgLanguage = new RadioGroup(QT_TRANSLATE_NOOP("Settings", "语言(Language)"),
                                Items(kLanguageItems), 2, this);
    rgLanguage->setObjectName("rgLanguage");
    rgLanguage->setGeometry(8, 8, 329, 65);
    rgCableType = new RadioGroup(QT_TRANSLATE_NOOP("Settings", "数据线类型"),
                                 Items(kCableTypeItems), 2, this);
    rgCableType->setObjectName("rgCableType");
    rgCableType->setGeometry(352, 8, 337, 65);

    GroupBox1 = WithSource(new QGroupBox(this), QT_TRANSLATE_NOOP("Settings", "苹果数据线"));
    GroupBox1->setObjectName("GroupBox1");
    GroupBox1->setGeometry(8, 88, 329, 441);
    edAppleImp =
        AddEdit(GroupBox1, "edAppleImp", QT_TRANSLATE_NOOP("Settings", "电源线电阻上限(0-10Ω)："),
                208, 40, 89, "Ω");
    edAppleDpDmResMin =
        AddEdit(GroupBox1, "edAppleDpDmResMin",
                QT_TRANSLATE_NOOP("Settings", "D+,D-电阻下限(0-100Ω)："), 208, 80, 89, "Ω");
    edAppleDpDmResMax =
        AddEdit(GroupBox1, "edAppleDpDmResMax",
                QT_TRANSLATE_NOOP("Settings", "D+,D-电阻上限(0-100Ω)："), 208, 120, 89, "Ω");
    cbAppleShield = AddList(GroupBox1, "cbAppleShield", QT_TRANSLATE_NOOP("Settings", "屏蔽线："),
                            208, 160, 89, Items(kShieldItems));
    // This list starts at x 128 and is 169 wide, wider than its neighbours, so its caption is
    // narrower.
    cbChipVersion =
        AddList(GroupBox1, "cbChipVersion", QT_TRANSLATE_NOOP("Settings", "芯片协议版本："), 128,
                200, 169, Items(kChipVersionItems));
    cbChipCode = AddList(GroupBox1, "cbChipCode", QT_TRANSLATE_NOOP("Settings", "芯片程序："), 208,
                         241, 89, Items(kProgramItems));
    // MSN and ASN offer the same program items as the chip program list.
    cbMsn = AddList(GroupBox1, "cbMsn", QT_TRANSLATE_NOOP("Settings", "78(MSN)："), 208, 281, 89,
                    Items(kProgramItems));
    cbAsn = AddList(GroupBox1, "cbAsn", QT_TRANSLATE_NOOP("Settings", "7A(ASN)："), 208, 321, 89,
                    Items(kProgramItems));
    cbAppleStandbyVoltage = AddList(GroupBox1, "cbAppleStandbyVoltage",
                                    QT_TRANSLATE_NOOP("Settings", "待机电压下限(免测或2-5V)："),
                                    208, 360, 89, StandbyItems(), "V");
    edAppleTryCount = AddEdit(GroupBox1, "edAppleTryCount",
                              QT_TRANSLATE_NOOP("Settings", "出错尝试次数："), 208, 400, 89);

    GroupBox3 = WithSource(new QGroupBox(this), QT_TRANSLATE_NOOP("Settings", "普通USB数据线"));
    GroupBox3->setObjectName("GroupBox3");
    GroupBox3->setGeometry(352, 88, 337, 441);
    // The general group's rows start at x 216, 8 pixels further right than the Apple group's.
    edGeneralImp =
        AddEdit(GroupBox3, "edGeneralImp", QT_TRANSLATE_NOOP("Settings", "电源线电阻上限(0-10Ω)："),
                216, 40, 89, "Ω");
    edGeneralDpDmResMin =
        AddEdit(GroupBox3, "edGeneralDpDmResMin",
                QT_TRANSLATE_NOOP("Settings", "D+,D-电阻下限(0-100Ω)："), 216, 80, 89, "Ω");
    edGeneralDpDmResMax =
        AddEdit(GroupBox3, "edGeneralDpDmResMax",
                QT_TRANSLATE_NOOP("Settings", "D+,D-电阻上限(0-100Ω)："), 216, 120, 89, "Ω");
    cbGeneralShield =
        AddList(GroupBox3, "cbGeneralShield", QT_TRANSLATE_NOOP("Settings", "屏蔽线："), 216, 160,
                89, Items(kShieldItems));
    edGeneralTryCount = AddEdit(GroupBox3, "edGeneralTryCount",
                                QT_TRANSLATE_NOOP("Settings", "出错尝试次数："), 216, 200, 89);

    spSkinButton1 = WithSource(new QPushButton(this), QT_TRANSLATE_NOOP("Settings", "确定(&O)"));
    spSkinButton1->setObjectName("spSkinButton1");
    spSkinButton1->setGeometry(464, 544, 75, 25);
    // OK is the default button, and the other two have autoDefault off, so Enter always goes to
    // OK's check.
    spSkinButton1->setDefault(true);
    spSkinButton2 = WithSource(new QPushButton(this), QT_TRANSLATE_NOOP("Settings", "取消(&C)"));
    spSkinButton2->setObjectName("spSkinButton2");
    spSkinButton2->setGeometry(568, 544, 75, 25);
    spSkinButton2->setAutoDefault(false);
    btnSaveAsProduct =
        WithSource(new QPushButton(this), QT_TRANSLATE_NOOP("Settings", "保存为产品…"));
    btnSaveAsProduct->setObjectName("btnSaveAsProduct");
    btnSaveAsProduct->setGeometry(8, 544, 150, 25);
    btnSaveAsProduct->setAutoDefault(false);
    // The default question shows the form below the dialog, and tests can swap it out.
    askProduct = [this](const ProductRequest& start) { return AskProduct(this, start); };
    // A widget that a skin's style sheet reaches no longer inherits its parent's font, so each
    // control is given 宋体 itself.
    for (QWidget* child : findChildren<QWidget*>()) child->setFont(font());
    connect(spSkinButton1, &QPushButton::clicked, this, &TfmSettings::spSkinButton1Click);
    // Cancel closes without checking anything.
    connect(spSkinButton2, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSaveAsProduct, &QPushButton::clicked, this, &TfmSettings::btnSaveAsProductClick);
    ui::PinFonts(this);  // a skin change keeps the dialog's faces
    // This sets every text for the first time. Until then the controls hold only their source
    // properties.
    RetranslateUi();
}

void TfmSettings::RetranslateUi() {
    setWindowTitle(QCoreApplication::translate("Settings", "仪器设置"));
    // findChildren is recursive, so it also reaches the controls inside the group boxes and the
    // radio buttons.
    for (QWidget* child : findChildren<QWidget*>()) {
        const QVariant source = child->property(kSourceText);
        if (source.isValid()) {
            const QString text = Translated(source.toString());
            // Labels, group boxes (RadioGroup among them) and buttons each keep their text in a
            // different setter, so the widget's type picks which one is used.
            if (auto* label = qobject_cast<QLabel*>(child))
                label->setText(text);
            else if (auto* group = qobject_cast<QGroupBox*>(child))
                group->setTitle(text);
            else if (auto* button = qobject_cast<QAbstractButton*>(child))
                button->setText(text);
        }
        const QVariant items = child->property(kSourceItems);
        if (auto* list = qobject_cast<QComboBox*>(child); list && items.isValid()) {
            const QStringList sources = items.toStringList();
            // Both counts bound the loop, so a list and its stored sources of different lengths
            // cannot be indexed past either end.
            for (int i = 0; i < sources.size() && i < list->count(); ++i)
                list->setItemText(i, Translated(sources[i]));
        }
    }
}

void TfmSettings::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A LanguageChange that arrives before the constructor has created spSkinButton2 does nothing.
    // The constructor's own RetranslateUi covers that case.
    if (event->type() == QEvent::LanguageChange && spSkinButton2) RetranslateUi();
}

void TfmSettings::Fill(const SettingsEntries& e) {
    // An index with no radio button leaves the group with nothing checked.
    rgLanguage->SetItemIndex(e.Language);
    rgCableType->SetItemIndex(e.CableType);
    edAppleImp->setText(Text(e.AppleImp));
    edAppleDpDmResMin->setText(Text(e.AppleDpDmResMin));
    edAppleDpDmResMax->setText(Text(e.AppleDpDmResMax));
    cbAppleShield->setCurrentIndex(e.AppleShield);
    cbChipVersion->setCurrentIndex(e.ChipVersion);
    cbChipCode->setCurrentIndex(e.ChipCode);
    cbMsn->setCurrentIndex(e.Msn);
    cbAsn->setCurrentIndex(e.Asn);
    cbAppleStandbyVoltage->setCurrentIndex(e.AppleStandbyVoltage);
    edAppleTryCount->setText(Text(e.AppleTryCount));
    edGeneralImp->setText(Text(e.GeneralImp));
    edGeneralDpDmResMin->setText(Text(e.GeneralDpDmResMin));
    edGeneralDpDmResMax->setText(Text(e.GeneralDpDmResMax));
    cbGeneralShield->setCurrentIndex(e.GeneralShield);
    edGeneralTryCount->setText(Text(e.GeneralTryCount));
}

SettingsEntries TfmSettings::Entries() const {
    SettingsEntries e;
    // The values are read as they stand, unchecked. An unchecked group gives -1.
    e.Language = rgLanguage->ItemIndex();
    e.CableType = rgCableType->ItemIndex();
    e.AppleImp = Text(edAppleImp);
    e.AppleDpDmResMin = Text(edAppleDpDmResMin);
    e.AppleDpDmResMax = Text(edAppleDpDmResMax);
    e.AppleShield = cbAppleShield->currentIndex();
    e.ChipVersion = cbChipVersion->currentIndex();
    e.ChipCode = cbChipCode->currentIndex();
    e.Msn = cbMsn->currentIndex();
    e.Asn = cbAsn->currentIndex();
    e.AppleStandbyVoltage = cbAppleStandbyVoltage->currentIndex();
    e.AppleTryCount = Text(edAppleTryCount);
    e.GeneralImp = Text(edGeneralImp);
    e.GeneralDpDmResMin = Text(edGeneralDpDmResMin);
    e.GeneralDpDmResMax = Text(edGeneralDpDmResMax);
    e.GeneralShield = cbGeneralShield->currentIndex();
    e.GeneralTryCount = Text(edGeneralTryCount);
    return e;
}

std::string TfmSettings::DecimalSeparator() const {
    // The widget's locale decides the separator, for example "," where the locale writes decimals
    // that way.
    return locale().decimalPoint().toStdString();
}

void TfmSettings::SetProductPart(const QString& part) {
    productPart_ = part;
    // This forgets a request from an earlier opening, so closing by OK this time reports no
    // product.
    saveAsProduct_.reset();
}

void TfmSettings::btnSaveAsProductClick() {
    ProductRequest start;
    start.part = productPart_;
    std::optional<ProductRequest> request = askProduct(start);
    if (!request) return;
    // Only the part and the name are trimmed; the note keeps its spaces until CleanFreeText.
    request->part = request->part.trimmed();
    request->name = request->name.trimmed();
    const std::string part = request->part.toStdString();
    const std::optional<history::ProductRef> ref = history::ParseProductRef(part);
    // The part is accepted only if it parses, carries no revision and parses back to the whole
    // text. Text with anything extra around a part is refused.
    if (!ref || ref->revision || ref->part != part) {
        ShowNotice(QCoreApplication::translate("Settings", "料号无效：%1").arg(request->part));
        return;
    }
    if (request->name.isEmpty()) {
        ShowNotice(QCoreApplication::translate("Settings", "请输入产品名称!"));
        return;
    }
    // The name and note go through CleanFreeText, and the note is limited to 1000.
    request->name = QString::fromStdString(history::CleanFreeText(request->name.toStdString()));
    request->note =
        QString::fromStdString(history::CleanFreeText(request->note.toStdString(), 1000));
    // The request is stored before OK's path runs, so accept() closes the dialog with it already
    // in place.
    saveAsProduct_ = request;
    spSkinButton1Click();
    // The entries did not pass: the dialog stays open, and OK alone saves no product.
    if (result() != QDialog::Accepted) saveAsProduct_.reset();
}

void TfmSettings::spSkinButton1Click() {
    // The entries are checked with the dialog's own decimal separator, the same one
    // DecimalSeparator reports.
    const EntryCheck check = CheckEntries(Entries(), DecimalSeparator());
    switch (check.result) {
        case EntryCheck::Result::Passed:
            accept();
            return;
        case EntryCheck::Result::OutOfRange:
            // A value out of range is shown as a notice, and a value that is not a number as an
            // error. Both messages are translated in the "Settings" context.
            ShowNotice(Translated(QString::fromStdString(check.message)));
            break;
        case EntryCheck::Result::NotANumber:
            platform::Notices().Error(Translated(QString::fromStdString(check.message)));
            break;
    }
    // Back to the entry at fault, everything else as typed.
    if (QWidget* control = ControlOfStep(check.step)) control->setFocus();
}

QWidget* TfmSettings::ControlOfStep(int step) const {
    // Step n is the n-th control here, so step 4 is cbAppleStandbyVoltage. Any step outside 1 to 9
    // gives no control, and focus stays where it was.
    QWidget* const controls[] = {
        edAppleImp,       edAppleDpDmResMin, edAppleDpDmResMax,   cbAppleStandbyVoltage,
        edAppleTryCount,  edGeneralImp,      edGeneralDpDmResMin, edGeneralDpDmResMax,
        edGeneralTryCount};
    return step >= 1 && step <= 9 ? controls[step - 1] : nullptr;
}

void TfmSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog is centred on the primary screen again at every showing, not only at its first.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

}  // namespace rx350::settings
