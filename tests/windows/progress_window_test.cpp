// The firmware update's progress window: it follows the transfer the session runs, only the
// transfer's end closes it, and a transfer that broke off never ends as a success.
#include "ui/pages/progress_window.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTest>

#include "core/firmware/firmware_update.h"
#include "core/firmware/flash_image.h"
#include "support/test_support.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/ui_language.h"

using namespace rx350;
using namespace rx350::firmware;

class ProgressWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Resets the interface to language 0 before each test, so the language 2 chosen in the first
    // test does not carry over. The failure notice expected in the second test is the text shown
    // under language 0.
    void init() { shell::ApplyUiLanguage(0); }

    void followsTheBlocksAndClosesQuietlyWhenWritten() {
        testing::RecordingNotices notices;
        shell::ApplyUiLanguage(2);
        // A QPointer becomes null once the window deletes itself. That lets the test check the
        // window is gone without touching a dangling pointer.
        QPointer<TfmProgress> window = new TfmProgress;
        window->show();
        QCOMPARE(window->windowTitle(), QStringLiteral("Updating System Firmware..."));
        // The notes follow the language too.
        QVERIFY2(window->lbUpdate->text().startsWith(QStringLiteral("1. After the update")),
                 qPrintable(window->lbUpdate->text()));
        // The gauge's range starts at kFirstSentOffset rather than 0 and ends at the total of
        // 0x9000, so a report of kFirstSentOffset + 0x800 puts the bar 0x800 past its minimum.
        window->ShowProgress(kFirstSentOffset + 0x800, 0x9000);
        QCOMPARE(window->spSkinGauge1->minimum(), int(kFirstSentOffset));
        QCOMPARE(window->spSkinGauge1->maximum(), 0x9000);
        QCOMPARE(window->spSkinGauge1->value(), int(kFirstSentOffset + 0x800));
        window->Finish(true);
        // QTRY_VERIFY keeps the event loop running while it polls, so a close and delete that wait
        // on the loop are still seen.
        QTRY_VERIFY(window.isNull());  // closed and deleted
        // A successful end closes the window without raising any notice.
        QVERIFY(notices.notices.isEmpty());
    }

    void aTransferThatBrokeOffIsToldAsAFailure() {
        testing::RecordingNotices notices;
        QPointer<TfmProgress> window = new TfmProgress;
        window->show();
        window->ShowProgress(kFirstSentOffset, 0x9000);
        window->Finish(false);
        QTRY_VERIFY(window.isNull());
        // Finish(false) closes the window and raises exactly one failure notice.
        QCOMPARE(notices.notices, QStringList{QStringLiteral("更新失败,连接仪器失败!")});
    }

    void onlyTheEndOfTheTransferClosesTheWindow() {
        testing::RecordingNotices notices;
        QPointer<TfmProgress> window = new TfmProgress;
        window->show();
        // Closing, rejecting and pressing Escape are the usual ways to dismiss a dialog. All three
        // must leave the window open and visible while the transfer runs.
        window->close();
        window->reject();
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!window.isNull());
        QVERIFY(window->isVisible());
        window->Finish(true);
        QTRY_VERIFY(window.isNull());
    }
};

QTEST_MAIN(ProgressWindowTest)
#include "progress_window_test.moc"
