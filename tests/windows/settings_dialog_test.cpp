/*
 * Drives the instrument settings dialog offscreen. It checks the dialog's fixed layout and
 * drop-down lists, Fill from a settings record's entries with Entries reading them back, and the
 * OK check that keeps the dialog open on a bad entry. It also covers keyboard accept and reject,
 * and takes a grab of the whole dialog. Each test builds its own dialog and fills it before
 * opening or showing it, so every entry holds a value. Tests that check messages hold a
 * RecordingNotices: range messages land in its notices list and number-parser messages land in its
 * errors list.
 */
#include "ui/pages/settings_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "support/sample_settings.h"
#include "support/test_support.h"

using namespace rx350::settings;
using rx350::testing::RecordingNotices;

namespace {

// Starts from the shared sample record, sets language 1 and cable type 0, and clears the reserved
// bytes, so the radio-group checks have known indices.
TInstrumentSettings SampleRecord() {
    TInstrumentSettings r = rx350::testing::SampleSettingsRecord();
    r.Language = 1;
    r.CableType = 0;
    r.Reserved = {};
    return r;
}

// Collects item texts in list order so a whole list can be compared at once.
QStringList ItemsOf(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

}  // namespace

class SettingsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void laidOutAsTheInstrumentDialog() {
        TfmSettings dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("仪器设置"));
        QCOMPARE(dialog.size(), QSize(696, 599));
        QCOMPARE(dialog.rgLanguage->geometry(), QRect(8, 8, 329, 65));
        QCOMPARE(dialog.rgCableType->geometry(), QRect(352, 8, 337, 65));
        QCOMPARE(dialog.GroupBox1->geometry(), QRect(8, 88, 329, 441));
        QCOMPARE(dialog.GroupBox3->geometry(), QRect(352, 88, 337, 441));
        QCOMPARE(dialog.GroupBox1->title(), QStringLiteral("苹果数据线"));
        QCOMPARE(dialog.GroupBox3->title(), QStringLiteral("普通USB数据线"));
        QCOMPARE(dialog.spSkinButton1->geometry(), QRect(464, 544, 75, 25));
        QCOMPARE(dialog.spSkinButton2->geometry(), QRect(568, 544, 75, 25));
        QCOMPARE(dialog.spSkinButton1->text(), QStringLiteral("确定(&O)"));
        QCOMPARE(dialog.spSkinButton2->text(), QStringLiteral("取消(&C)"));
        QVERIFY(dialog.spSkinButton1->isDefault());
        QCOMPARE(dialog.cbChipVersion->geometry(), QRect(128, 200, 169, 21));
        QCOMPARE(dialog.edAppleTryCount->geometry().topLeft(), QPoint(208, 400));
        QCOMPARE(dialog.edGeneralTryCount->geometry().topLeft(), QPoint(216, 200));
        QCOMPARE(dialog.edAppleImp->parentWidget(), dialog.GroupBox1);
        QCOMPARE(dialog.cbGeneralShield->parentWidget(), dialog.GroupBox3);
        auto* label = dialog.GroupBox1->findChild<QLabel*>("lbAppleStandbyVoltage");
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("待机电压下限(免测或2-5V)："));

        // Lists in coding order, fixed drop-downs.
        const QStringList shield{"无", "有", "连GND"}, program{"任意", "已写", "未写"};
        QCOMPARE(ItemsOf(dialog.cbAppleShield), shield);
        QCOMPARE(ItemsOf(dialog.cbGeneralShield), shield);
        for (QComboBox* list : {dialog.cbChipCode, dialog.cbMsn, dialog.cbAsn})
            QCOMPARE(ItemsOf(list), program);
        QCOMPARE(ItemsOf(dialog.cbChipVersion), (QStringList{"iOS6,7,8,9", "iOS7,8,9"}));
        const QStringList standby = ItemsOf(dialog.cbAppleStandbyVoltage);
        // The standby list is the exempt item followed by 2.0 to 5.0 in steps of 0.1, which gives
        // 1 + 31 = 32 items.
        QCOMPARE(standby.size(), 32);
        QCOMPARE(standby.first(), QStringLiteral("免测"));
        QCOMPARE(standby[1], QStringLiteral("2.0"));
        QCOMPARE(standby[2], QStringLiteral("2.1"));
        QCOMPARE(standby.last(), QStringLiteral("5.0"));
        // No drop-down in the dialog accepts typed text.
        for (QComboBox* list : dialog.findChildren<QComboBox*>()) QVERIFY(!list->isEditable());
    }

    void fillShowsTheRecordAndEntriesReadItBack() {
        TfmSettings dialog;
        TInstrumentSettings record = SampleRecord();
        // Value 5 lies past the three shield items, so Fill leaves that list with no selection and
        // empty text; Entries still compares equal to the record's entries.
        record.GeneralShield = 5;  // outside its list
        dialog.Fill(EntriesFromSettings(record));
        QCOMPARE(dialog.edAppleImp->text(), QStringLiteral("1.50"));
        QCOMPARE(dialog.edAppleDpDmResMin->text(), QStringLiteral("12.3"));
        QCOMPARE(dialog.cbAppleStandbyVoltage->currentText(), QStringLiteral("2.0"));
        QCOMPARE(dialog.cbAppleShield->currentText(), QStringLiteral("连GND"));
        QCOMPARE(dialog.cbGeneralShield->currentIndex(), -1);
        QCOMPARE(dialog.cbGeneralShield->currentText(), QString());
        QCOMPARE(dialog.rgLanguage->ItemIndex(), 1);
        QCOMPARE(dialog.rgCableType->ItemIndex(), 0);
        QCOMPARE(dialog.edGeneralTryCount->text(), QStringLiteral("10"));
        QVERIFY(dialog.Entries() == EntriesFromSettings(record));

        // A second fill overwrites every control, so stale entries are never seen.
        dialog.edAppleImp->setText("junk");
        dialog.cbMsn->setCurrentIndex(0);
        // A default record fills zeros: the resistance reads 0.00 and each list shows its first
        // item, whatever was typed or chosen before.
        dialog.Fill(EntriesFromSettings(TInstrumentSettings{}));
        QCOMPARE(dialog.edAppleImp->text(), QStringLiteral("0.00"));
        QCOMPARE(dialog.cbMsn->currentIndex(), 0);
        QCOMPARE(dialog.cbGeneralShield->currentIndex(), 0);
        QCOMPARE(dialog.rgLanguage->ItemIndex(), 0);
    }

    void okClosesOnlyWhenEveryEntryPasses() {
        RecordingNotices notices;
        TfmSettings dialog;
        dialog.Fill(EntriesFromSettings(SampleRecord()));
        dialog.open();
        // 10.5 is above the 0 to 10.0 bound, so the click leaves the dialog open with one notice
        // and keeps the bad text in the entry.
        dialog.edAppleImp->setText("10.5");
        QTest::mouseClick(dialog.spSkinButton1, Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QCOMPARE(notices.notices, QStringList{"苹果电源线电阻上限错误,请设成0-10.0Ω"});
        QCOMPARE(dialog.edAppleImp->text(), QStringLiteral("10.5"));  // left as typed

        // 10 sits on the bound and passes, so the next failing entry, the try count, is the one
        // reported.
        dialog.edAppleImp->setText("10");
        dialog.edGeneralTryCount->setText("abc");
        QTest::mouseClick(dialog.spSkinButton1, Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QCOMPARE(notices.notices.last(), QStringLiteral("普通出错尝试次数错误,请设成0-10"));

        // With every entry in range, the click accepts and hides the dialog, and no further notice
        // or parser error appears.
        dialog.edGeneralTryCount->setText("0");
        QTest::mouseClick(dialog.spSkinButton1, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(notices.notices.size(), 2);
        QVERIFY(notices.errors.isEmpty());
    }

    void aResistanceThatIsNoNumberShowsTheParserErrorAndStaysOpen() {
        RecordingNotices notices;
        TfmSettings dialog;
        dialog.Fill(EntriesFromSettings(SampleRecord()));
        dialog.open();
        // An empty entry, or a misspelt one such as 1O.5 with the letter O, fails in the number
        // parser. That failure goes to the errors list rather than being shown as a range notice,
        // and the dialog stays open.
        dialog.edGeneralDpDmResMax->clear();
        QTest::mouseClick(dialog.spSkinButton1, Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QCOMPARE(notices.errors, QStringList{"'' is not a valid floating point value"});
        QVERIFY(notices.notices.isEmpty());
        dialog.edGeneralDpDmResMax->setText("1O.5");
        QTest::mouseClick(dialog.spSkinButton1, Qt::LeftButton);
        QCOMPARE(notices.errors.last(),
                 QStringLiteral("'1O.5' is not a valid floating point value"));
        QVERIFY(dialog.isVisible());
        // Rejects so the dialog is closed before the test ends.
        dialog.reject();
    }

    void enterConfirmsAndCancelOrEscapeDoNot() {
        RecordingNotices notices;
        TfmSettings dialog;
        dialog.Fill(EntriesFromSettings(SampleRecord()));
        dialog.open();
        dialog.edAppleImp->setFocus();
        // Return in an entry triggers the default OK button, which accepts because the sample
        // record passes every check.
        QTest::keyClick(dialog.edAppleImp, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        dialog.open();
        // Cancel and Escape each reject and hide the dialog.
        QTest::mouseClick(dialog.spSkinButton2, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));

        dialog.open();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    void looksRight() {
        TfmSettings dialog;
        dialog.Fill(EntriesFromSettings(SampleRecord()));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage image = dialog.grab().toImage();
        // Divides by the device pixel ratio so the size is compared in logical pixels on any
        // screen.
        QCOMPARE(image.size() / image.devicePixelRatio(), QSize(696, 599));
        image.save(QStringLiteral(RX350_BINARY_DIR "/settings_dialog.png"));
        // Every entry and button is shown whole inside the dialog, none over another, each
        // entry showing its value.
        QList<QWidget*> controls;
        for (QLineEdit* entry : dialog.findChildren<QLineEdit*>()) {
            // A failing entry reports its object name, so an entry with no value is easy to find.
            QVERIFY2(!entry->text().isEmpty(), qPrintable(entry->objectName()));
            controls << entry;
        }
        for (QPushButton* button : dialog.findChildren<QPushButton*>()) controls << button;
        QVERIFY(controls.contains(dialog.spSkinButton1) && controls.contains(dialog.spSkinButton2));
        // Compares each control only with the earlier ones, so each pair is checked once.
        // Positions are mapped into dialog coordinates because entries sit inside group boxes.
        for (int i = 0; i < controls.size(); ++i) {
            const QRect placed(controls[i]->mapTo(&dialog, QPoint()), controls[i]->size());
            QVERIFY2(controls[i]->isVisible() && dialog.rect().contains(placed),
                     qPrintable(controls[i]->objectName()));
            for (int j = 0; j < i; ++j)
                QVERIFY2(!placed.intersects(
                             QRect(controls[j]->mapTo(&dialog, QPoint()), controls[j]->size())),
                         qPrintable(controls[i]->objectName() + " / " + controls[j]->objectName()));
        }
    }
};

QTEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
