// The main window's frame: pages and caption tabs, language, skin and Options.ini, status texts,
// and the single running copy of the program.
#include "ui/frame/main_window.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <functional>
#include <memory>

#include "core/protocol/protocol.h"
#include "core/results/result_grid.h"
#include "core/results/test_result.h"
#include "instrument/instrument_link.h"
#include "support/main_window_fixture.h"
#include "support/test_support.h"
#include "system/instance_lock.h"
#include "ui/frame/single_instance.h"
#include "ui/frame/splash_window.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/options.h"
#include "ui/preferences/ui_language.h"
#include "ui/records/records_window.h"
#include "ui/station/station_history.h"
#include "ui/widgets/draw_grid.h"
#include "ui/widgets/skins.h"
#include "ui/widgets/text_colours.h"

using namespace rx350;

// Each test builds its own testing::TestEnvironment, and the Options.ini tests find that file in
// env.path(). The language is global (LanguageIndex), so tests that change it set it back with
// ApplyUiLanguage(0).
class MainWindowTest : public QObject {
    Q_OBJECT

    static std::unique_ptr<TfmMain> MakeWindow() { return std::make_unique<TfmMain>(nullptr); }

    // Writes raw bytes and truncates, so tests can plant empty or malformed files. A failed
    // QVERIFY here returns only from this helper: the failure is recorded, but the caller goes on.
    static void WriteOptions(const QString& dir, const QByteArray& contents) {
        QFile file(dir + "/Options.ini");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

private slots:
    // The page control's own tab bar is hidden, and captionTabs stands in for it. Each must follow
    // the other in both directions.
    void captionTabsAndPagesStayInStep() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        QCOMPARE(w->spSkinPageControl1->currentWidget(), w->TabSheet1);
        QVERIFY(w->spSkinPageControl1->tabBar()->isHidden());
        QCOMPARE(w->captionTabs->count(), 4);
        QCOMPARE(w->captionTabs->tabText(0), QStringLiteral("量产"));
        QCOMPARE(w->captionTabs->tabText(1), QStringLiteral("协议"));
        QCOMPARE(w->captionTabs->tabText(2), QStringLiteral("零点校准"));
        // Starting on page 0, the order 1, 2, 0 makes every step a real change of page, so each
        // comparison checks that the change was followed.
        for (int tab : {1, 2, 0}) {
            w->captionTabs->setCurrentIndex(tab);
            QCOMPARE(w->spSkinPageControl1->currentIndex(), tab);
        }
        // The other direction: a page changed directly must move the caption tab too.
        w->spSkinPageControl1->setCurrentIndex(2);
        QCOMPARE(w->captionTabs->currentIndex(), 2);
        // The engineering page exists and is written to, but no tab leads to it.
        QVERIFY(!w->captionTabs->isTabVisible(3));
        QCOMPARE(w->spSkinPageControl1->widget(3), w->spSkinTabSheet1);
        // Its starting text is its own object name.
        QCOMPARE(w->memoEngneer->toPlainText(), QStringLiteral("memoEngneer"));
    }

    void ctrlTabNeverReachesTheEngineeringPage() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Both directions are tried, Ctrl+Tab and Ctrl+Shift+Tab. Eight presses over three
        // reachable pages wrap round at least twice, so a cycle that stepped onto page 3 would
        // show up in seen.
        for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                           Qt::ControlModifier | Qt::ShiftModifier}) {
            QList<int> seen;
            for (int i = 0; i < 8; ++i) {
                QTest::keyClick(w->spSkinPageControl1, Qt::Key_Tab, mods);
                seen << w->spSkinPageControl1->currentIndex();
                QCOMPARE(w->captionTabs->currentIndex(), seen.last());
            }
            QVERIFY2(!seen.contains(3), qPrintable(QString("pages %1").arg(seen.size())));
            QVERIFY(seen.contains(0) && seen.contains(1) && seen.contains(2));
        }
        // Backtab is the key Qt can report for Shift+Tab, so it is checked on its own.
        QTest::keyClick(w->spSkinPageControl1, Qt::Key_Backtab, Qt::ControlModifier);
        QVERIFY(w->spSkinPageControl1->currentIndex() != 3);
        // Even with no tab leading to it, the engineering memo must still take log text.
        w->AppendEngineeringLog(QStringLiteral("still written"));
        QVERIFY(w->memoEngneer->toPlainText().contains(QStringLiteral("still written")));
    }

    void initialStateOfTheControls() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        w->show();
        QVERIFY(w->btnData->isHidden());
        // Shown: the notices that send the operator to it point at something real.
        QVERIFY(w->menuUpdataFirmware->isVisible());
        QVERIFY(w->firmwareBar->isHidden());
        QVERIFY(!w->btnCalibration->isEnabled());
        // No test yet: no verdict, in neither OK's nor NG's colour.
        QCOMPARE(w->lbResult->text(), QStringLiteral("等待测试"));
        QCOMPARE(rx350::platform::WantedTextColour(w->lbResult), QColor(0xD8, 0xD8, 0xD8));
        QCOMPARE(w->btnMenu->text(), QStringLiteral("菜单&M"));
        // The date is four-digit year, two-digit month and two-digit day, separated by dots.
        QVERIFY(QRegularExpression("^更新日期: \\d{4}\\.\\d{2}\\.\\d{2}$")
                    .match(w->spSkinStatusPanel1->text())
                    .hasMatch());
        QVERIFY(w->spSkinStatusPanel3->text().startsWith(QStringLiteral("支持iPhone6,iPhone5")));
        QVERIFY(w->spSkinStatusPanel3->text().contains('\n'));
        // findChild looks these up by object name, so renaming any of these widgets or menu
        // actions fails the test.
        const QStringList named = {
            "dgResult", "ssaOutputVoltage", "lbCableType",        "Memo1",   "Memo2",
            "edPsw",    "lbCalibration",    "spSkinStatusPanel2", "menuMain"};
        for (const QString& name : named) QVERIFY2(w->findChild<QObject*>(name), qPrintable(name));
        const QStringList menu = {"N1", "menuLanguage", "menuUsbDogInfo", "menuUpdataFirmware",
                                  "menuAbout"};
        for (const QString& name : menu) QVERIFY2(w->findChild<QObject*>(name), qPrintable(name));
    }

    void theSmallestWindowKeepsTestSerialAndVerdictApart() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // With the firmware bar taking its room as well.
        w->firmwareBar->show();
        // Asks for far less than the layout allows; the window has to stop at its minimum size, so
        // it stays above 1×1.
        w->resize(1, 1);
        QCoreApplication::processEvents();
        QVERIFY(w->width() > 1 && w->height() > 1);
        // Maps each widget's origin into Panel1, so rectangles from different parents can be
        // compared in one coordinate system.
        auto inPanel = [&](QWidget* widget) {
            return QRect(widget->mapTo(w->Panel1, QPoint(0, 0)), widget->size());
        };
        const QRect verdictPanel = inPanel(w->spSkinPanel4);
        for (QWidget* above :
             {static_cast<QWidget*>(w->btnTest), static_cast<QWidget*>(w->History()->edSerial),
              static_cast<QWidget*>(w->lbTodayCounters)}) {
            QVERIFY2(!inPanel(above).intersects(verdictPanel), qPrintable(above->objectName()));
            QVERIFY(above->isVisible());
        }
        // The verdict panel must also end inside Panel1, not be pushed below it.
        QVERIFY(verdictPanel.bottom() < w->Panel1->height());
    }

    // 大字判定: the verdict at least a third of the window high at the smallest and a large size,
    // its text growing with it, failed rows tinted red, the choice kept in Options.ini; off, the
    // page is laid out as without it.
    void theBigVerdictTakesAThirdOfTheWindowAndTintsFailedRows() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(!w->menuBigVerdict->isChecked());
        QCOMPARE(w->lbResult->parentWidget(), w->spSkinPanel4);
        const QRect normalVerdict = w->lbResult->geometry();
        const QSize normalSize = w->size();

        // NG with VBUS open: one failed row.
        std::vector<uint8_t> record(172, 0);
        record[0] = 172;
        record[44] = 1;
        record[50] = results::RESULT_OPEN;
        w->DispatchInstrumentMessage(link::MSG_TEST_RESULT, record.data(), 172);
        QCOMPARE(w->lbResult->text(), QStringLiteral("NG"));
        int failed = -1;
        // Starts at row 1 because row 0 holds the grid's headings. Exactly one row may fail: a
        // second failed row trips the QCOMPARE.
        for (int row = 1; row < results::kGridRows; ++row)
            if (results::ResultRowFailed(w->CurrentResult, row)) {
                QCOMPARE(failed, -1);
                failed = row;
            }
        QVERIFY(failed > 0);
        // Any row other than the failed one serves as the passing row: row 2 if row 1 failed,
        // otherwise row 1.
        const int passed = failed == 1 ? 2 : 1;
        // The ground a row is painted with, away from its text: the right edge of column 2.
        auto rowGround = [&](int row) {
            const QImage image = w->dgResult->grab().toImage();
            const QRect cell = w->dgResult->CellRect(2, row);
            // Masking with 0xFFFFFF drops the alpha byte, so only RGB is compared. The pixel is
            // one in from the right and two down from the top, away from the cell's border and
            // text.
            return QColor(image.pixel(cell.right() - 1, cell.top() + 2)).rgb() & 0xFFFFFF;
        };
        auto tint = [&] {
            return platform::SkinList::FailedRowColour(w->dgResult->palette()).rgb() & 0xFFFFFF;
        };
        // Before the big verdict is on, a failed row is not tinted.
        QVERIFY(rowGround(failed) != tint());

        w->menuBigVerdict->trigger();
        QVERIFY(w->menuBigVerdict->isChecked());
        // The choice is written to Options.ini at once, as the string "1", not only when the
        // window closes.
        QCOMPARE(QSettings(shell::Options::PathToRead(), QSettings::IniFormat)
                     .value("Options/BigVerdict")
                     .toString(),
                 QStringLiteral("1"));
        QCOMPARE(rowGround(failed), tint());
        QVERIFY(rowGround(passed) != tint());

        // The smallest window, also with the firmware bar taking its room, and a large one.
        int smallFont = 0;
        // The first case sets smallFont at 1×1. The second is also 1×1, so the width check skips
        // it. The third, at 1400×1000, must give a larger font.
        for (const auto& [size, bar] : {std::pair{QSize(1, 1), false}, std::pair{QSize(1, 1), true},
                                        std::pair{QSize(1400, 1000), true}}) {
            w->firmwareBar->setVisible(bar);
            w->resize(size);
            const QString at = QStringLiteral("%1x%2%3")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(bar ? " with the firmware bar" : "");
            // QTRY because the layout can settle only after queued events. Example: a window 900
            // pixels high needs a verdict at least 300 pixels high.
            QTRY_VERIFY2(w->lbResult->height() * 3 >= w->height(), qPrintable(at));
            QVERIFY(w->lbResult->isVisible());
            // Nothing on the page overlaps: the buttons, the serial entry and the counters
            // above the output voltage; the cable type, the verdict, its serial and the grid
            // one above the other, inside the page.
            auto in = [&](QWidget* widget) {
                return QRect(widget->mapTo(w->TabSheet1, QPoint(0, 0)), widget->size());
            };
            const QList<QWidget*> stacked = {w->btnTest,         w->History()->edSerial,
                                             w->lbTodayCounters, w->spSkinPanel4,
                                             w->lbCableType,     w->lbResult,
                                             w->lbVerdictSerial, w->dgResult};
            // Every widget must lie inside the page, and no two may overlap; the a == b case skips
            // a widget against itself.
            for (QWidget* a : stacked) {
                QVERIFY2(w->TabSheet1->rect().contains(in(a)),
                         qPrintable(at + " " + a->objectName()));
                for (QWidget* b : stacked)
                    QVERIFY2(a == b || !in(a).intersects(in(b)),
                             qPrintable(at + " " + a->objectName() + "/" + b->objectName()));
            }
            const int pixels = QFontInfo(w->lbResult->font()).pixelSize();
            if (smallFont == 0) smallFont = pixels;
            if (size.width() > 1) QVERIFY2(pixels > smallFont, qPrintable(QString::number(pixels)));
            // The grown font must still fit the text inside the label's contents width.
            QVERIFY(QFontMetrics(w->lbResult->font()).horizontalAdvance(w->lbResult->text()) <=
                    w->lbResult->contentsRect().width());
        }

        w->firmwareBar->hide();

        // Kept for the next start.
        w.reset();
        w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QVERIFY(w->menuBigVerdict->isChecked());
        // While the big verdict is on, the label lives in Panel2 rather than spSkinPanel4.
        QCOMPARE(w->lbResult->parentWidget(), w->Panel2);

        // Off: back to the usual place and size.
        w->menuBigVerdict->trigger();
        QVERIFY(!w->menuBigVerdict->isChecked());
        // Back at the size the first window had, the label must return to exactly its first
        // geometry. QTRY allows the layout a few events to settle.
        w->resize(normalSize);
        QCOMPARE(w->lbResult->parentWidget(), w->spSkinPanel4);
        QTRY_COMPARE(w->lbResult->geometry(), normalVerdict);
        QVERIFY(!shell::Options::LoadBigVerdict());
    }

    // A switch re-translates the open windows before the menu's handler returns: caption,
    // menu, buttons, grid, verdict state, status bar, today's counters, the records window's
    // counters and Qt's own buttons. Nothing waits for the event loop.
    void languageSwitchRetranslatesEveryOpenWindowAtOnce() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        w->menuRecordsClick();
        // QPointer becomes null if the records window is deleted, so the QVERIFY catches a window
        // that closed itself.
        QPointer<records::RecordsWindow> records = w->fmRecords;
        QVERIFY(records);
        // The records window's counters arrive later, so the test waits for them before reading
        // its text.
        QTRY_VERIFY(records->Counters().has_value());
        // A plain Qt button box shows whether Qt's own translations follow the switch.
        QDialogButtonBox qtButtons(QDialogButtonBox::Cancel);
        struct Texts {
            QString caption, menu, test, gridHeading, gridRow, verdict, connection, today,
                recordsTitle, recordsCounters, qtCancel;
        };
        // One snapshot of every text. Only the first line of today's counters and the first word
        // of the records counters are kept, because the numbers after them vary.
        const auto shown = [&] {
            return Texts{w->windowTitle(),
                         w->menuRecords->text(),
                         w->btnTest->text(),
                         w->ResultCellText(0, 0).trimmed(),
                         w->ResultCellText(0, 5).trimmed(),
                         w->lbResult->text(),
                         w->spSkinStatusPanel2->text(),
                         w->lbTodayCounters->text().section(QLatin1Char('\n'), 0, 0),
                         records->windowTitle(),
                         records->lbCounters->text().section(QLatin1Char(' '), 0, 0),
                         qtButtons.button(QDialogButtonBox::Cancel)->text()};
        };
        const auto expect = [&](const Texts& want) {
            const Texts got = shown();
            // The caption is checked only for its start, since the window title can carry more
            // after it.
            QVERIFY2(got.caption.startsWith(want.caption), qPrintable(got.caption));
            QCOMPARE(got.menu, want.menu);
            QCOMPARE(got.test, want.test);
            QCOMPARE(got.gridHeading, want.gridHeading);
            QCOMPARE(got.gridRow, want.gridRow);
            QCOMPARE(got.verdict, want.verdict);
            QCOMPARE(got.connection, want.connection);
            QCOMPARE(got.today, want.today);
            QCOMPARE(got.recordsTitle, want.recordsTitle);
            QCOMPARE(got.recordsCounters, want.recordsCounters);
            QCOMPARE(got.qtCancel, want.qtCancel);
        };
        const Texts chinese{"RX-350 USB数据线", "测试记录", "测试",       "测试项目",
                            "屏蔽线",           "等待测试", "仪器未连接", "今日",
                            "测试记录",         "测试",     "取消"};
        const Texts english{
            "RX-350 USB Cable Tester", "Test Records", "Test",         "Item",   "Shield", "Ready",
            "Not connected",           "Today",        "Test Records", "Tested", "Cancel"};
        expect(chinese);
        // A failed QCOMPARE inside expect returns only from the lambda, so the test has to stop
        // here itself.
        if (QTest::currentTestFailed()) return;
        w->menuEnglish->trigger();
        // Index 2 is English, and it is set before the handler returns, with no event loop in
        // between.
        QCOMPARE(LanguageIndex, 2);
        expect(english);
        if (QTest::currentTestFailed()) return;
        // Traditional Chinese is checked on a few texts only: the title, the test button, a grid
        // row and the records title.
        w->menuTraditionalChinese->trigger();
        QVERIFY(w->windowTitle().contains(QStringLiteral("數據線")));
        QCOMPARE(w->btnTest->text(), QStringLiteral("測試"));
        QCOMPARE(w->ResultCellText(0, 5).trimmed(), QStringLiteral("屏蔽線"));
        QCOMPARE(records->windowTitle(), QStringLiteral("測試記錄"));
        w->menuSimpleChinese->trigger();
        QCOMPARE(LanguageIndex, 0);
        expect(chinese);
    }

    // The choice is kept in Options.ini and the next start takes it; a missing or unknown
    // value means Simplified Chinese.
    void languageChoiceIsKeptForTheNextStart() {
        testing::TestEnvironment env;
        {
            // The window lives only in this block, and the file is read after it is gone.
            auto w = MakeWindow();
            w->menuEnglish->trigger();
        }
        QCOMPARE(QSettings(shell::Options::PathToRead(), QSettings::IniFormat)
                     .value("UI/Language")
                     .toString(),
                 QStringLiteral("en"));
        // Resets the in-memory language, so the next window can only get English from Options.ini.
        shell::ApplyUiLanguage(0);
        {
            auto w = MakeWindow();
            QCOMPARE(LanguageIndex, 2);
            QVERIFY(w->menuEnglish->isChecked());
            QCOMPARE(w->btnEdit->text(), QStringLiteral("Settings"));
            QVERIFY(w->windowTitle().startsWith(QStringLiteral("RX-350 USB Cable Tester")));
            w->menuTraditionalChinese->trigger();
        }
        // Switching to Traditional Chinese in the second window is stored too, as index 1.
        QCOMPARE(shell::LoadUiLanguage(), 1);
        const struct {
            const char* stored;
            int language;
        } cases[] = {{"zh_CN", 0}, {"zh_TW", 1}, {"en", 2}, {"EN", 2},
                     {"fr", 0},    {"", 0},      {"2", 0},  {" zh_TW ", 1}};
        for (const auto& c : cases) {
            QVERIFY(shell::Options::WriteValue("UI/Language", QString::fromUtf8(c.stored)));
            // Each new window reads the value just written, and LanguageIndex shows what it took.
            auto w = MakeWindow();
            QVERIFY2(LanguageIndex == c.language, c.stored);
        }
        // Puts the global language back for the tests that follow.
        shell::ApplyUiLanguage(0);
    }

    void theLanguageMenuMarksTheLanguageInUse() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        const QList<QAction*> items = {w->menuSimpleChinese, w->menuTraditionalChinese,
                                       w->menuEnglish};
        // Collects the indices of items that are checkable and checked, so any result other than
        // one index means the marks are wrong.
        auto marked = [&] {
            QList<int> on;
            for (int i = 0; i < items.size(); ++i)
                if (items[i]->isCheckable() && items[i]->isChecked()) on << i;
            return on;
        };
        QCOMPARE(marked(), QList<int>{0});
        w->menuEnglish->trigger();
        QCOMPARE(marked(), QList<int>{2});
        w->menuEnglish->trigger();  // choosing it again keeps it marked
        QCOMPARE(marked(), QList<int>{2});
        w->menuTraditionalChinese->trigger();
        QCOMPARE(marked(), QList<int>{1});
        w->menuSimpleChinese->trigger();
        QCOMPARE(marked(), QList<int>{0});
        QCOMPARE(LanguageIndex, 0);
    }

    void theSplashIsPaintedWhileTheWindowWaitsForIt() {
        testing::TestEnvironment env;
        // Counts paint events on the splash and its image. Returning false lets every event go on
        // to be painted as usual.
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++paints;
                return false;
            }
        } counter;
        shell::fmStart = new shell::TfmStart;
        shell::fmStart->ShowAtOnce();
        QVERIFY(shell::fmStart->windowHandle()->isExposed());
        // The two-second stay is measured from this tick.
        shell::fmStart->ShownAtTick = shell::TickCount();
        auto w = MakeWindow();
        shell::fmStart->installEventFilter(&counter);
        shell::fmStart->Image1->installEventFilter(&counter);
        // Something asks for a repaint while the first showing waits (another window moved
        // away, the window system exposed it late): the splash must answer at once.
        QTimer::singleShot(300, shell::fmStart, [] { shell::fmStart->update(); });
        // Kept in a local because fmStart becomes nullptr once the splash closes.
        const uint32_t shownAt = shell::fmStart->ShownAtTick;
        w->show();
        // Showing the window does not wait: the splash stays while the window's events flow.
        QVERIFY(shell::fmStart != nullptr);
        // Waits up to ten seconds for the splash to close itself.
        QTRY_VERIFY_WITH_TIMEOUT(shell::fmStart == nullptr, 10000);
        QVERIFY(shell::TickCount() - shownAt >= 2000);  // it stayed for two seconds
        // At least one paint reached the splash while the main window was being shown.
        QVERIFY(counter.paints > 0);
    }

    void skinChoiceSurvivesARestart() {
        testing::TestEnvironment env;
        {
            auto w = MakeWindow();
            QCOMPARE(platform::SkinList::Current(), 7);  // no Options.ini: iOS
            // Applying a skin saves it; the window is then destroyed at the end of the block.
            platform::SkinList::Apply(13);
        }
        // Read straight from the file, so the check does not go through the code under test.
        QSettings ini(env.path() + "/Options.ini", QSettings::IniFormat);
        QCOMPARE(ini.value("Options/SkinIndex").toInt(), 13);
        // The second window loads the skin from the file.
        auto again = MakeWindow();
        QCOMPARE(platform::SkinList::Current(), 13);
    }

    void badOptionsFilesGiveTheDefaultSkin() {
        // Empty, not a number, 23, -1, the wrong section, and binary junk. The explicit length of
        // 14 keeps the bytes after the embedded NUL.
        const QList<QByteArray> files = {"",
                                         "[Options]\nSkinIndex=abc\n",
                                         "[Options]\nSkinIndex=23\n",
                                         "[Options]\nSkinIndex=-1\n",
                                         "[Other]\nSkinIndex=3\n",
                                         QByteArray("\x00\xff\xfe[Opt\x01ions\n=\n", 14)};
        for (const QByteArray& contents : files) {
            testing::TestEnvironment env;
            WriteOptions(env.path(), contents);
            // Sets another skin first, so a result of 7 can only come from the new window falling
            // back, not from an earlier test.
            platform::SkinList::Apply(0);
            auto w = MakeWindow();
            QCOMPARE(platform::SkinList::Current(), 7);
        }
        testing::TestEnvironment env;
        // 23 gives the default, but 22 is accepted.
        WriteOptions(env.path(), "[Options]\nSkinIndex=22\n");
        auto w = MakeWindow();
        QCOMPARE(platform::SkinList::Current(), 22);
    }

    void anUnwritableOptionsPlaceFallsBackToTheUserFolder() {
        testing::TestEnvironment env;
        // A directory where the file should be: nobody (not even root) can write the file there.
        QVERIFY(QDir(env.path()).mkdir("Options.ini"));
        // The save reports where it wrote: the primary place fails, so it must report the fallback
        // path.
        QCOMPARE(shell::Options::SaveSkinIndex(4), shell::Options::FallbackPath());
        // Reading back must find the value in the fallback file; kCount is the bound that
        // LoadSkinIndex checks against.
        QCOMPARE(shell::Options::LoadSkinIndex(platform::SkinList::kCount), 4);
    }

    void theOptionsAreReadWhereTheLastSaveWent() {
        testing::TestEnvironment env;
        // What a read-only program folder leaves behind: an old file beside the program that
        // looks writable, and the last choice in the user's folder.
        WriteOptions(env.path(), "[Options]\nSkinIndex=3\n");
        QVERIFY(QDir().mkpath(QFileInfo(shell::Options::FallbackPath()).absolutePath()));
        // Group and other write bits make the stale file beside the program look writable.
        QFile::setPermissions(shell::Options::PrimaryPath(),
                              QFile::permissions(shell::Options::PrimaryPath()) |
                                  QFile::WriteOther | QFile::WriteGroup);
        {
            // Kept in its own block so QSettings writes the value when it is destroyed, before the
            // load below.
            QSettings fallback(shell::Options::FallbackPath(), QSettings::IniFormat);
            fallback.setValue("Options/SkinIndex", 4);
        }
        // The fallback holds the last save, so its 4 wins over the primary file's 3.
        QCOMPARE(shell::Options::LoadSkinIndex(platform::SkinList::kCount), 4);
        {
            auto w = MakeWindow();
            QCOMPARE(platform::SkinList::Current(), 4);
        }
        // Once the file beside the program takes a save again, it is the one read.
        QCOMPARE(shell::Options::SaveSkinIndex(5), shell::Options::PrimaryPath());
        // A successful primary save removes the fallback, so a stale fallback cannot win a later
        // read.
        QVERIFY(!QFile::exists(shell::Options::FallbackPath()));
        QCOMPARE(shell::Options::LoadSkinIndex(platform::SkinList::kCount), 5);
    }

    void fontsStayAcrossSkinChanges() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        const QList<QWidget*> widgets = {
            w->btnMenu,   w->btnQuick2,          w->captionTabs,        w->SpeedButton2,
            w->RzBitBtn1, w->RzLabel1,           w->RzLabel5,           w->lbCalibration,
            w->btnTest,   w->spSkinStatusPanel2, w->spSkinStatusPanel3, w->lbResult};
        // Lists each widget's name with its resolved family and pixel size, so any change in
        // either shows up in the comparison.
        auto faces = [&] {
            QStringList list;
            for (QWidget* widget : widgets)
                list << QStringLiteral("%1: %2 %3px")
                            .arg(widget->objectName(), QFontInfo(widget->font()).family())
                            .arg(QFontInfo(widget->font()).pixelSize());
            return list;
        };
        const QStringList before = faces();
        // Several skins, ending on 7, the default. processEvents lets each style sheet take effect
        // before the fonts are read.
        for (int skin : {6, 19, 13, 0, 7}) {
            platform::SkinList::Apply(skin);
            QCoreApplication::processEvents();
            QCOMPARE(faces(), before);
        }
    }

    void theVerdictHasAnUprightInformalFace() {
        testing::TestEnvironment env;
        auto w = MakeWindow();
        // A state's words (等待测试) at their own size, OK and NG at the verdict's.
        QCOMPARE(QFontInfo(w->lbResult->font()).pixelSize(), 30);
        std::vector<uint8_t> record(172, 0);
        record[0] = 172;
        // Bytes 44 and 45 both set to 1 give the OK shown below.
        record[44] = 1;
        record[45] = 1;
        w->DispatchInstrumentMessage(link::MSG_TEST_RESULT, record.data(), 172);
        QCOMPARE(w->lbResult->text(), QStringLiteral("OK"));
        const QFontInfo face(w->lbResult->font());
        QVERIFY(!face.italic());
        QVERIFY(face.bold());
        QCOMPARE(face.pixelSize(), 48);
        const QStringList informal = {QStringLiteral("Comic Sans MS"),
                                      QStringLiteral("Comic Neue")};
        // The family is checked only when one of the informal fonts is installed. Without them Qt
        // substitutes another family, and the test must not fail for that.
        bool installed = false;
        for (const QString& family : informal) installed |= QFontDatabase::hasFamily(family);
        if (installed) QVERIFY2(informal.contains(face.family()), qPrintable(face.family()));
    }

    void everySkinHasItsOwnLook() {
        QSet<QString> sheets;
        for (int i = 0; i < platform::SkinList::kCount; ++i)
            sheets.insert(platform::SkinList::StyleSheet(i));
        QCOMPARE(sheets.size(), platform::SkinList::kCount);
        // Index 7 is the default skin, iOS.
        QCOMPARE(platform::SkinList::Names().at(7), QStringLiteral("iOS"));
        QCOMPARE(platform::SkinList::Names().at(22), QStringLiteral("Win8"));
    }

    void aSecondCopyEndsAtOnceAndAKilledCopyBlocksNothing() {
        testing::TestEnvironment env;
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the program run without a display.
        penv.insert("QT_QPA_PLATFORM", "offscreen");
        auto start = [&] {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(penv);
            p->start(RX350_APP_PATH, {});
            return p;
        };
        // A copy listens for later starts only once it holds the lock: its socket says so.
        const QString socket = shell::ComeForwardSocketPath();
        // Waits up to 20 seconds for the socket to appear or the copy to exit. It then demands
        // both that the copy still runs and that the socket is there, so a copy that exited does
        // not count.
        auto holdsTheLock = [&](QProcess& copy) {
            return QTest::qWaitFor(
                       [&] {
                           return QFileInfo::exists(socket) || copy.state() == QProcess::NotRunning;
                       },
                       20000) &&
                   copy.state() == QProcess::Running && QFileInfo::exists(socket);
        };
        auto first = start();
        QVERIFY(first->waitForStarted());
        QVERIFY(holdsTheLock(*first));

        // The second copy must end on its own with code 0 while the first one keeps running.
        auto second = start();
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(first->state(), QProcess::Running);

        first->kill();  // SIGKILL: no chance to clean up
        QVERIFY(first->waitForFinished(20000));
        QVERIFY(QFile::remove(socket));  // the dead copy's; the next one makes its own
        auto third = start();
        QVERIFY(third->waitForStarted());
        QVERIFY(holdsTheLock(*third));  // it runs: the dead copy's lock is gone
        // Cleans up the third copy so it does not outlive the test.
        third->kill();
        third->waitForFinished(20000);
    }

    void aSecondCopyBringsTheRunningOneForward() {
        testing::TestEnvironment env;
        // This test is the running copy: it holds the lock and listens.
        auto lock = platform::InstanceLock::TryAcquire("Keldris");
        QVERIFY(lock);
        shell::ComeForwardListener listener;
        QVERIFY(listener.Listen());
        QSignalSpy forward(&listener, &shell::ComeForwardListener::comeForward);
        QProcess second;
        QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
        penv.insert("QT_QPA_PLATFORM", "offscreen");
        second.setProcessEnvironment(penv);
        second.start(RX350_APP_PATH, {});
        // A copy that finds the lock held ends within five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 5000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Exactly one request to come forward reaches the listener.
        QTRY_COMPARE(forward.count(), 1);
        // The copy must write nothing to stderr on its way out.
        QVERIFY(second.readAllStandardError().isEmpty());
    }

    void aRefusedBusFolderIsToldOnceInTheCurrentLanguage() {
        // Each case spoils the bus folder in one way and names the words expected in the notice.
        struct Case {
            const char* name;
            bool english;
            const char* expected;
            std::function<bool(const QString&)> spoil;  // false: the case cannot be set up here
        };
        const QList<Case> cases = {
            {"open to others", false, "允许其他用户访问",
             [](const QString& dir) {
                 // Adds read and search for other users to the folder.
                 return QFile::setPermissions(
                     dir, QFile::permissions(dir) | QFile::ReadOther | QFile::ExeOther);
             }},
            {"open to others, English", true, "is open to other users",
             [](const QString& dir) {
                 return QFile::setPermissions(dir, QFile::permissions(dir) | QFile::ReadGroup);
             }},
            {"another user's", false, "属于其他用户",
             [](const QString& dir) {
                 // chown to another user works only as root; for anyone else this returns false
                 // and the case is skipped.
                 return ::getuid() == 0 && ::chown(qPrintable(dir), 65534, 65534) == 0;
             }},
        };
        for (const Case& c : cases) {
            testing::TestEnvironment env;
            const QString bus = env.path() + "/bus";
            // Only root can give the folder to another user: a skip elsewhere, never in CI.
            RX350_REQUIRE_OR_SKIP(c.spoil(bus), "a bus folder of another user needs root");
            testing::RecordingNotices notices;
            shell::SaveUiLanguage(c.english ? 2 : 0);  // the language the window starts in
            auto w = testing::MakeMainWindow(testing::WithLink::Yes);
            w->show();
            // Waits for the one notice, which may come only after the window is shown.
            QTRY_COMPARE(notices.notices.size(), 1);
            QVERIFY2(notices.notices[0].contains(QString::fromUtf8(c.expected)), c.name);
            QVERIFY2(notices.notices[0].contains(bus), c.name);
            // Rescans and later showings tell nothing more: a rescan after them has passed
            // through the session and its replies once it is idle.
            w->HidCtlDeviceChange();
            w->hide();
            w->show();
            w->HidCtlDeviceChange();
            QVERIFY(testing::SessionIdle(*w));
            QCOMPARE(notices.notices.size(), 1);
            // Puts the language back before the next case.
            shell::ApplyUiLanguage(0);
        }
        // A private folder is not mentioned.
        testing::TestEnvironment env;
        testing::RecordingNotices notices;
        auto w = testing::MakeMainWindow(testing::WithLink::Yes);
        w->show();
        w->HidCtlDeviceChange();
        QVERIFY(testing::SessionIdle(*w));
        QVERIFY(notices.notices.isEmpty());
    }

    void anUnusableLockFolderIsToldAndEndsWithAnError() {
        struct Case {
            const char* name;
            // Each case builds a lock folder that cannot be used: open to others, under a missing
            // parent, or a plain file.
            std::function<QString(const QString&)> make;  // returns the lock folder
        };
        const QList<Case> cases = {
            {"open to others",
             [](const QString& root) {
                 QDir(root).mkdir("open");
                 QFile::setPermissions(root + "/open", QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadOther |
                                                           QFile::ExeOther);
                 return root + "/open";
             }},
            {"cannot be created", [](const QString& root) { return root + "/missing/locks"; }},
            {"not a folder",
             [](const QString& root) {
                 QFile file(root + "/plain");
                 file.open(QIODevice::WriteOnly);
                 return root + "/plain";
             }},
        };
        for (const Case& c : cases) {
            testing::TestEnvironment env;
            const QString dir = c.make(env.path());
            // Set in this process's environment. systemEnvironment below reads it afterwards, so
            // the child program sees the same lock folder.
            qputenv("RX350_LOCK_DIR", dir.toLocal8Bit());
            std::string problem;
            // Taking the lock fails, and the reason is written into problem.
            QVERIFY2(!platform::InstanceLock::TryAcquire("Keldris", &problem), c.name);
            QVERIFY2(!problem.empty(), c.name);

            // In the program: a line on stderr, then the error box waits for the operator.
            QProcess copy;
            QProcessEnvironment penv = QProcessEnvironment::systemEnvironment();
            penv.insert("QT_QPA_PLATFORM", "offscreen");
            copy.setProcessEnvironment(penv);
            copy.start(RX350_APP_PATH, {});
            // Standard error is collected across reads, since the line can arrive in pieces. The
            // wait ends at the "rx350:" prefix or when the copy exits.
            QByteArray told;
            QTRY_VERIFY2_WITH_TIMEOUT((told += copy.readAllStandardError()).contains("rx350:") ||
                                          copy.state() == QProcess::NotRunning,
                                      c.name, 5000);
            // Still running means the program is waiting at its error box rather than exiting.
            QVERIFY2(copy.state() == QProcess::Running, c.name);  // the box is up
            copy.kill();
            copy.waitForFinished(3000);

            testing::RecordingNotices notices;
            // The same report in this process: it returns the nonzero exit code and raises exactly
            // one error, which carries the lock's problem text.
            QCOMPARE(shell::ReportLockUnusable(QString::fromStdString(problem)),
                     shell::kLockUnusableExitCode);
            QVERIFY(shell::kLockUnusableExitCode != 0);
            QCOMPARE(notices.errors.size(), 1);
            QVERIFY(notices.errors[0].contains(QString::fromStdString(problem)));
        }
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
