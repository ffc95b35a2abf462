// The main window's frame: pages and caption tabs, language, skin and Options.ini, status texts,
// and the single running copy of the program.
#include "shell/main_window.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "link/instrument_link.h"
#include "platform/skins.h"
#include "shell/app_state.h"
#include "shell/options.h"
#include "support/test_support.h"

using namespace rx350;

class MainWindowTest : public QObject {
    Q_OBJECT

    static std::unique_ptr<TfmMain> MakeWindow() { return std::make_unique<TfmMain>(nullptr); }

    static void WriteOptions(const QString& dir, const QByteArray& contents) {
        QFile file(dir + "/Options.ini");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

private slots:
    void captionTabsAndPagesStayInStep() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        QCOMPARE(w->spSkinPageControl1->currentWidget(), w->TabSheet1);
        QVERIFY(w->spSkinPageControl1->tabBar()->isHidden());
        QCOMPARE(w->captionTabs->count(), 4);
        QCOMPARE(w->captionTabs->tabText(0), QStringLiteral("量产"));
        QCOMPARE(w->captionTabs->tabText(1), QStringLiteral("协议"));
        QCOMPARE(w->captionTabs->tabText(2), QStringLiteral("零点校准"));
        for (int tab : {1, 2, 0}) {
            w->captionTabs->setCurrentIndex(tab);
            QCOMPARE(w->spSkinPageControl1->currentIndex(), tab);
        }
        w->spSkinPageControl1->setCurrentIndex(2);
        QCOMPARE(w->captionTabs->currentIndex(), 2);
        // The engineering page exists and is written to, but no tab leads to it.
        QVERIFY(!w->captionTabs->isTabVisible(3));
        QCOMPARE(w->spSkinPageControl1->widget(3), w->spSkinTabSheet1);
        QCOMPARE(w->memoEngneer->toPlainText(), QStringLiteral("memoEngneer"));
    }

    void initialStateOfTheControls() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        w->show();
        QVERIFY(w->btnData->isHidden());
        QVERIFY(!w->menuUpdataFirmware->isVisible());
        QVERIFY(!w->btnCalibration->isEnabled());
        QCOMPARE(w->lbResult->text(), QStringLiteral("OK"));
        QCOMPARE(w->lbResult->palette().color(QPalette::WindowText), QColor(0, 255, 0));
        QCOMPARE(w->btnMenu->text(), QStringLiteral("菜单&M"));
        QVERIFY(QRegularExpression("^更新日期: \\d{4}\\.\\d{2}\\.\\d{2}$")
                    .match(w->spSkinStatusPanel1->text())
                    .hasMatch());
        QVERIFY(w->spSkinStatusPanel3->text().startsWith(QStringLiteral("支持iPhone6,iPhone5")));
        QVERIFY(w->spSkinStatusPanel3->text().contains('\n'));
        const QStringList named = {
            "dgResult", "ssaOutputVoltage", "lbCableType",        "Memo1",   "Memo2",
            "edPsw",    "lbCalibration",    "spSkinStatusPanel2", "menuMain"};
        for (const QString& name : named) QVERIFY2(w->findChild<QObject*>(name), qPrintable(name));
        const QStringList menu = {"N1", "menuLanguage", "menuUsbDogInfo", "menuUpdataFirmware",
                                  "menuAbout"};
        for (const QString& name : menu) QVERIFY2(w->findChild<QObject*>(name), qPrintable(name));
    }

    void languageSwitchChangesTheCaptionOnly() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("RX-350 USB数据线")));
        w->menuEnglish->trigger();
        QCOMPARE(LanguageIndex, 2);
        QVERIFY(w->windowTitle().startsWith(QStringLiteral("RX-350 USB Cable Tester")));
        w->menuTraditionalChinese->trigger();
        QVERIFY(w->windowTitle().contains(QStringLiteral("數據線")));
        QCOMPARE(w->btnTest->text(), QStringLiteral("测试"));  // fixed captions stay
        w->menuSimpleChinese->trigger();
        QCOMPARE(LanguageIndex, 0);
        QCOMPARE(PickLanguageText("a", "b", "c"), QStringLiteral("a"));
    }

    void skinChoiceSurvivesARestart() {
        testing::TestEnvironment env;
        {
            auto w = MakeWindow();
            QCOMPARE(platform::SkinList::Current(), 7);  // no Options.ini: iOS
            platform::SkinList::Apply(13);
        }
        QSettings ini(env.path() + "/Options.ini", QSettings::IniFormat);
        QCOMPARE(ini.value("Options/SkinIndex").toInt(), 13);
        auto again = MakeWindow();
        QCOMPARE(platform::SkinList::Current(), 13);
    }

    void badOptionsFilesGiveTheDefaultSkin() {
        const QList<QByteArray> files = {"",
                                         "[Options]\nSkinIndex=abc\n",
                                         "[Options]\nSkinIndex=23\n",
                                         "[Options]\nSkinIndex=-1\n",
                                         "[Other]\nSkinIndex=3\n",
                                         QByteArray("\x00\xff\xfe[Opt\x01ions\n=\n", 14)};
        for (const QByteArray& contents : files) {
            testing::TestEnvironment env;
            WriteOptions(env.path(), contents);
            platform::SkinList::Apply(0);
            auto w = MakeWindow();
            QCOMPARE(platform::SkinList::Current(), 7);
        }
        testing::TestEnvironment env;
        WriteOptions(env.path(), "[Options]\nSkinIndex=22\n");
        auto w = MakeWindow();
        QCOMPARE(platform::SkinList::Current(), 22);
    }

    void anUnwritableOptionsPlaceFallsBackToTheUserFolder() {
        testing::TestEnvironment env;
        // A directory where the file should be: nobody (not even root) can write the file there.
        QVERIFY(QDir(env.path()).mkdir("Options.ini"));
        QCOMPARE(shell::Options::SaveSkinIndex(4), shell::Options::FallbackPath());
        QCOMPARE(shell::Options::LoadSkinIndex(platform::SkinList::kCount), 4);
    }

    void everySkinHasItsOwnLook() {
        QSet<QString> sheets;
        for (int i = 0; i < platform::SkinList::kCount; ++i)
            sheets.insert(platform::SkinList::StyleSheet(i));
        QCOMPARE(sheets.size(), platform::SkinList::kCount);
        QCOMPARE(platform::SkinList::Names().at(7), QStringLiteral("iOS"));
        QCOMPARE(platform::SkinList::Names().at(22), QStringLiteral("Win8"));
    }

    void aSecondCopyEndsAtOnceAndAKilledCopyBlocksNothing() {
        testing::TestEnvironment env;
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        penv.insert("QT_QPA_PLATFORM", "offscreen");
        auto start = [&] {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(penv);
            p->start(RX350_APP_PATH, {});
            return p;
        };
        auto first = start();
        QVERIFY(first->waitForStarted());
        QTest::qWait(1500);
        QCOMPARE(first->state(), QProcess::Running);

        auto second = start();
        QVERIFY(second->waitForFinished(3000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);

        first->kill();  // SIGKILL: no chance to clean up
        QVERIFY(first->waitForFinished(3000));
        auto third = start();
        QVERIFY(third->waitForStarted());
        QVERIFY(!third->waitForFinished(1500));  // it runs: the dead copy's lock is gone
        third->kill();
        third->waitForFinished(3000);
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
