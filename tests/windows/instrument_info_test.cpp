// The settings button and the instrument information box when no instrument is owned, and the
// box's text for a stored identity.
#include <QAction>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "link/instrument_link.h"
#include "settings/settings_dialog.h"
#include "shell/app_state.h"
#include "shell/main_window.h"
#include "support/main_window_fixture.h"
#include "support/test_support.h"

using namespace rx350;

class InstrumentInfoTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { LanguageIndex = 0; }

    void settingsWithoutAnInstrumentSaysSoAndOpensNothing() {
        testing::TestEnvironment env;
        testing::RecordingNotices notices;
        TfmMain main(nullptr, WindowOptions{.identityTimer = false});
        settings::TfmSettings dialog(&main);
        settings::fmSettings = &dialog;
        QTest::mouseClick(main.btnEdit, Qt::LeftButton);
        QCOMPARE(notices.notices, QStringList{"仪器未连接!"});
        QVERIFY(!dialog.isVisible());
        settings::fmSettings = nullptr;
    }

    void infoBoxWithoutAnInstrumentShowsZerosInEachLanguage() {
        testing::TestEnvironment env;
        testing::RecordingNotices notices;
        TfmMain main(nullptr, WindowOptions{.identityTimer = false});
        QVERIFY(!main.ReadDeviceInfo());
        for (int language : {0, 1, 2}) {
            LanguageIndex = language;
            main.menuUsbDogInfo->trigger();
        }
        QCOMPARE(notices.notices,
                 (QStringList{
                     "        序 列 号: 0000000000\n\n        硬件版本: 0.00\n\n        Bios版本: "
                     "0.00\n\n        固件版本: 0.00\n",
                     "        序 列 號: 0000000000\n\n        硬件版本: 0.00\n\n        Bios版本: "
                     "0.00\n\n        固件版本: 0.00\n",
                     "Serial No. 0000000000\n Hardware: 0.00\n     Bios: 0.00\n Firmware: 0.00"}));
    }

    void infoBoxShowsTheStoredIdentity() {
        testing::TestEnvironment env;
        testing::RecordingNotices notices;
        TfmMain main(nullptr, WindowOptions{.identityTimer = false});
        main.DeviceInfo.SerialNumber = 4294967295u;
        main.DeviceInfo.HardwareVersion = 7;
        main.DeviceInfo.BiosVersion = 1234;
        main.DeviceInfo.FirmwareVersion = 0;
        LanguageIndex = 2;
        main.menuUsbDogInfoClick();
        QCOMPARE(notices.notices,
                 QStringList{
                     "Serial No. 4294967295\n Hardware: 0.07\n     Bios: 12.34\n Firmware: 0.00"});
    }
};

QTEST_MAIN(InstrumentInfoTest)
#include "instrument_info_test.moc"
