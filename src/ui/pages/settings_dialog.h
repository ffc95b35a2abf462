// The instrument settings dialog: shows one settings record, checks what the operator typed and
// closes with OK only when every entry passes.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "core/settings/settings_rules.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rx350::settings {

// A titled group of radio buttons laid out in columns, with one selected item.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const char* title, const QStringList& items, int columns, QWidget* parent);
    int ItemIndex() const;
    void SetItemIndex(int index);
    int Count() const;

private:
    QButtonGroup* buttons_;
};

// What "保存为产品…" asks for: the part number the limits are stored under as its next revision,
// the product's name and a note.
struct ProductRequest {
    QString part;
    QString name;
    QString note;
};

class TfmSettings : public QDialog {
    Q_OBJECT
public:
    explicit TfmSettings(QWidget* parent = nullptr);

    // Puts `entries` into the controls, replacing whatever they held.
    void Fill(const SettingsEntries& entries);
    // What the controls hold now.
    SettingsEntries Entries() const;
    // The decimal separator of the resistance texts (the locale's).
    std::string DecimalSeparator() const;

    // OK: checks the entries in order; the first fault is shown and the dialog stays open.
    void spSkinButton1Click();
    // 保存为产品…: asks for the product, then closes as OK does (the limits are written and the
    // window stores them as the product's next revision).
    void btnSaveAsProductClick();

    // Before each opening: the part number the product question starts with (the product in
    // use; empty for none). Forgets an earlier request.
    void SetProductPart(const QString& part);
    // The product to store the written limits as; none when the dialog closed by OK.
    const std::optional<ProductRequest>& SaveAsProduct() const { return saveAsProduct_; }
    // Asks for the product (the default shows a small form; none: cancelled). Tests replace it.
    std::function<std::optional<ProductRequest>(const ProductRequest& start)> askProduct;

    RadioGroup* rgLanguage = nullptr;
    RadioGroup* rgCableType = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* edAppleImp = nullptr;
    QLineEdit* edAppleDpDmResMin = nullptr;
    QLineEdit* edAppleDpDmResMax = nullptr;
    QComboBox* cbAppleShield = nullptr;
    QComboBox* cbChipVersion = nullptr;
    QComboBox* cbChipCode = nullptr;
    QComboBox* cbMsn = nullptr;
    QComboBox* cbAsn = nullptr;
    QComboBox* cbAppleStandbyVoltage = nullptr;
    QLineEdit* edAppleTryCount = nullptr;
    QLineEdit* edGeneralImp = nullptr;
    QLineEdit* edGeneralDpDmResMin = nullptr;
    QLineEdit* edGeneralDpDmResMax = nullptr;
    QComboBox* cbGeneralShield = nullptr;
    QLineEdit* edGeneralTryCount = nullptr;
    QPushButton* spSkinButton1 = nullptr;
    QPushButton* spSkinButton2 = nullptr;
    QPushButton* btnSaveAsProduct = nullptr;

    // Sets every text of the dialog in the current language.
    void RetranslateUi();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* ControlOfStep(int step) const;

    QString productPart_;
    std::optional<ProductRequest> saveAsProduct_;
};

// Created at start-up; a guarded pointer, so it reads null once its parent window is gone.
extern QPointer<TfmSettings> fmSettings;

}  // namespace rx350::settings
