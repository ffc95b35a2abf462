// The settings button and the instrument information box when no instrument is owned (a window
// without a link, and one whose link finds no instrument), and the box's text for a stored
// identity.
#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "instrument/instrument_link.h"
#include "support/main_window_fixture.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/pages/settings_dialog.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/ui_language.h"

using namespace rx350;

// Qt Test runs each private slot as a test, and once per row when a matching _data slot exists;
// QFETCH reads that row's columns by name.
class InstrumentInfoTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test and every row. Index 0 is Simplified Chinese, so a row that switched
    // language does not leave the next test in it.
    void cleanup() { shell::ApplyUiLanguage(0); }

    void settingsWithoutAnInstrumentSaysSoAndOpensNothing_data() {
        // Both rows expect the same notice and no dialog: a link that finds no instrument is
        // treated like no link at all.
        QTest::addColumn<bool>("withLink");
        QTest::newRow("no link") << false;
        QTest::newRow("a link that finds no instrument") << true;
    }
    void settingsWithoutAnInstrumentSaysSoAndOpensNothing() {
        QFETCH(bool, withLink);
        testing::TestEnvironment env;
        testing::RecordingNotices notices;
        auto main =
            testing::MakeMainWindow(withLink ? testing::WithLink::Yes : testing::WithLink::No);
        // Made here and published through settings::fmSettings, so if the button opened the
        // settings it would open this dialog, and isVisible would catch it.
        settings::TfmSettings dialog(main.get());
        settings::fmSettings = &dialog;
        QTest::mouseClick(main->btnEdit, Qt::LeftButton);
        QCOMPARE(notices.notices, QStringList{"仪器未连接!"});
        QVERIFY(!dialog.isVisible());
        // Cleared before the dialog is destroyed at the end of the scope, so the global pointer
        // never outlives the dialog.
        settings::fmSettings = nullptr;
    }

    // The box's text for each language, for an identity never read (zeros) and for stored
    // words at the ends of their ranges.
    void infoBoxShowsTheStoredIdentityInEachLanguage_data() {
        QTest::addColumn<bool>("withLink");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        // Zeros come out as a ten-digit serial and versions of 0.00; the two Chinese texts differ
        // only in the serial's label.
        QTest::newRow("never read, simplified Chinese")
            << false << false << 0
            << "        序 列 号: 0000000000\n\n        硬件版本: 0.00\n\n        Bios版本: "
               "0.00\n\n        固件版本: 0.00\n";
        QTest::newRow("never read, traditional Chinese")
            << false << false << 1
            << "        序 列 號: 0000000000\n\n        硬件版本: 0.00\n\n        Bios版本: "
               "0.00\n\n        固件版本: 0.00\n";
        QTest::newRow("never read, English")
            << false << false << 2
            << "Serial No. 0000000000\n Hardware: 0.00\n     Bios: 0.00\n Firmware: 0.00";
        QTest::newRow("never read, English, a link that finds no instrument")
            << true << false << 2
            << "Serial No. 0000000000\n Hardware: 0.00\n     Bios: 0.00\n Firmware: 0.00";
        // Versions are shown in hundredths with two decimals: 7 gives 0.07 and 1234 gives 12.34.
        // 4294967295 is the largest 32-bit unsigned value and fills all ten serial digits.
        QTest::newRow("stored, English")
            << false << true << 2
            << "Serial No. 4294967295\n Hardware: 0.07\n     Bios: 12.34\n Firmware: 0.00";
    }
    void infoBoxShowsTheStoredIdentityInEachLanguage() {
        QFETCH(bool, withLink);
        QFETCH(bool, stored);
        QFETCH(int, language);
        QFETCH(QString, text);
        testing::TestEnvironment env;
        testing::RecordingNotices notices;
        auto main =
            testing::MakeMainWindow(withLink ? testing::WithLink::Yes : testing::WithLink::No);
        QVERIFY(!main->ReadDeviceInfo());  // no instrument: the box only shows what is stored
        // Written after the failed read, so nothing read from an instrument can replace them.
        if (stored) {
            main->DeviceInfo.SerialNumber = 4294967295u;
            main->DeviceInfo.HardwareVersion = 7;
            main->DeviceInfo.BiosVersion = 1234;
            main->DeviceInfo.FirmwareVersion = 0;
        }
        shell::ApplyUiLanguage(language);
        // The box's text comes back through RecordingNotices, so the list must hold exactly that
        // one text.
        main->menuUsbDogInfo->trigger();
        QCOMPARE(notices.notices, QStringList{text});
    }
};

QTEST_MAIN(InstrumentInfoTest)
#include "instrument_info_test.moc"
