// Texts read in full: the connection panel in every language, notice boxes wide enough for
// their title, the ten bytes of the 76 data, and the information box's colons in one column.
#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>
#include <memory>

#include "core/results/test_result.h"
#include "instrument/instrument_link.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/frame/status_view.h"
#include "ui/pages/production_view.h"
#include "ui/pages/settings_dialog.h"
#include "ui/preferences/app_state.h"
#include "ui/preferences/ui_language.h"
#include "ui/widgets/draw_grid.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/seven_segment.h"

using namespace rx350;

namespace {

// Runs `look` on the next modal box the default presenter shows, then closes it.
void OnNextBox(std::function<void(QMessageBox*)> look) {
    // ShowNotice blocks in the box's modal loop, so this zero-delay timer runs inside that loop.
    // If no modal box is active yet, it tries again every 10 ms.
    QTimer::singleShot(0, [look] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, [look] { OnNextBox(look); });
            return;
        }
        look(box);
        // Accepting the box ends its modal loop, so the blocking call that showed it can return.
        box->accept();
    });
}

// Builds a result record whose data-76 tag sits at byte 112, followed by ten bytes 0xA0 to 0xA9.
// The grid shows these bytes in cell (1,10).
results::TTestResult WithData76() {
    results::TTestResult record{};
    record.Bytes[0] = 172;
    record.Bytes[44] = 1;
    record.Bytes[112] = results::kData76Tag;
    for (int i = 0; i < 10; ++i) record.Bytes[113 + i] = static_cast<uint8_t>(0xA0 + i);
    return record;
}

}  // namespace

class ReadabilityTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { shell::ApplyUiLanguage(0); }

    void theConnectionPanelShowsEveryStateInFull() {
        testing::TestEnvironment env;
        TfmMain w(nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLabel* panel = w.spSkinStatusPanel2;
        shell::StatusView view(panel);
        // Three languages times three connection states gives nine texts. Each must fit between
        // the indents of the panel's contents and must be shown in bold.
        for (int language : {0, 1, 2})
            for (auto state : {link::ConnectionState::NotConnected, link::ConnectionState::Owned,
                               link::ConnectionState::Occupied}) {
                shell::ApplyUiLanguage(language);
                view.ShowConnection(state);
                const int room = panel->contentsRect().width() - 2 * panel->indent();
                QVERIFY2(QFontMetrics(panel->font()).horizontalAdvance(panel->text()) <= room,
                         qPrintable(panel->text()));
                QVERIFY(panel->font().bold());
            }
        // A short text keeps the panel's own size.
        shell::ApplyUiLanguage(0);
        view.ShowConnection(link::ConnectionState::Owned);
        QCOMPARE(QFontInfo(panel->font()).pixelSize(), 14);
    }

    void noticeBoxesLeaveRoomForTheirTitle() {
        // A known, non-empty display name gives the box's title a fixed text to measure.
        QApplication::setApplicationDisplayName(QStringLiteral("RX-350"));
        int width = 0, titleNeeds = 0;
        OnNextBox([&](QMessageBox* box) {
            width = box->width();
            titleNeeds = QFontMetrics(box->font()).horizontalAdvance(box->windowTitle());
        });
        ShowNotice(QStringLiteral("仪器未连接!"));
        QVERIFY(width >= platform::kMinimumNoticeWidth);
        // The box must reach the platform minimum and also leave at least 100 pixels beyond the
        // title's own width.
        QVERIFY(width >= titleNeeds + 100);
    }

    void theTenBytesOfThe76DataFitTheirCell() {
        const results::TTestResult record = WithData76();
        QLabel verdict, cableType;
        platform::SevenSegmentDisplay display;
        platform::DrawGrid grid(4, 13);
        results::ProductionView view({&verdict, &cableType, &grid, &display}, record, nullptr);
        grid.resize(592, 455);  // the design size: the normal font of 16 points
        view.FitGrid();
        const QString text = view.CellText(1, 10);
        QCOMPARE(text, QStringLiteral("A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 "));
        // The room a cell's text has is the cell's width minus the text indent.
        const int width = grid.CellRect(1, 10).width() - results::kCellTextIndent;
        const results::ResultCell cell = results::DescribeResultCell(record, 1, 10);
        const QFont font = view.CellFont(cell, text, width);
        // The font CellFont picks must fit the trimmed text; a failure reports the chosen pixel
        // size.
        QVERIFY2(QFontMetrics(font).horizontalAdvance(text.trimmed()) <= width,
                 qPrintable(QString::number(QFontInfo(font).pixelSize())));
        // Texts that fit keep the size the grid's rule gives.
        const QFont rule =
            view.CellFont(results::DescribeResultCell(record, 0, 1), QStringLiteral("Vcc"), width);
        // The pixel size of a default font set to 16 points is the size the grid's rule gives on
        // this screen.
        QCOMPARE(rule.pixelSize(), QFontInfo([] {
                                       QFont f;
                                       f.setPointSize(16);
                                       return f;
                                   }())
                                       .pixelSize());
    }

    void theResultGridShowsACellsWholeTextAsItsTooltip() {
        testing::TestEnvironment env;
        testing::RecordingNotices notices;
        TfmMain w(nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const results::TTestResult record = WithData76();
        // Sends the record's raw bytes as a test-result message, as the instrument would.
        w.DispatchInstrumentMessage(link::MSG_TEST_RESULT, record.Bytes, sizeof record.Bytes);
        const QRect cell = w.dgResult->CellRect(1, 10);
        // A tooltip help event aimed at the cell's centre asks the grid for its tooltip. The
        // expected text is the cell's text without its trailing space.
        QHelpEvent help(QEvent::ToolTip, cell.center(), w.dgResult->mapToGlobal(cell.center()));
        QApplication::sendEvent(w.dgResult, &help);
        QTRY_COMPARE(QToolTip::text(), QStringLiteral("A0 A1 A2 A3 A4 A5 A6 A7 A8 A9"));
    }

    void theInformationBoxLinesUpItsColons() {
        testing::TestEnvironment env;
        TfmMain w(nullptr);
        for (int language : {2, 0}) {
            shell::ApplyUiLanguage(language);
            QList<int> colons;
            QString shown;
            OnNextBox([&](QMessageBox* box) {
                // qt_msgbox_label is the object name Qt gives the message box's text label;
                // without that label nothing is recorded, and the size check below fails.
                auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
                if (!label) return;
                shown = label->text();
                const QFontMetrics metrics(label->font());
                // For each line, measures the pixel width of the text before its first colon. All
                // widths must be equal for the colons to line up, and at least three such lines
                // are required so the check cannot pass by being empty.
                for (const QString& line : shown.split('\n'))
                    if (const int at = line.indexOf(':'); at >= 0)
                        colons << metrics.horizontalAdvance(line.left(at));
            });
            w.menuUsbDogInfo->trigger();
            QVERIFY2(colons.size() >= 3, qPrintable(shown));
            for (int x : colons) QVERIFY2(x == colons.first(), qPrintable(shown));
        }
    }

    // The captions placed at a fixed size (the settings dialog's rows and buttons, the
    // calibration page's labels, the button columns) are never cut in any language.
    void fixedCaptionsFitInEveryLanguage() {
        testing::TestEnvironment env;
        TfmMain w(nullptr);
        settings::TfmSettings dialog;
        QList<QWidget*> fixed;
        // Collects labels and buttons from the settings dialog and three main-window areas that
        // are not managed by their parent's layout, which are the ones given a fixed size.
        for (QWidget* root :
             {static_cast<QWidget*>(&dialog), w.TabSheet4, w.Panel1, w.spSkinPanel2})
            for (QWidget* child : root->findChildren<QWidget*>())
                if ((qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child)) &&
                    !(child->parentWidget()->layout() &&
                      child->parentWidget()->layout()->indexOf(child) >= 0))
                    fixed << child;
        for (int language : {0, 1, 2}) {
            shell::ApplyUiLanguage(language);
            for (QWidget* widget : fixed) {
                QString text;
                int room = 0;
                if (auto* label = qobject_cast<QLabel*>(widget)) {
                    // Word-wrapped labels and picture labels are skipped, since their text is not
                    // held to one line.
                    if (label->wordWrap() || !label->pixmap().isNull()) continue;
                    text = label->text();
                    room = label->contentsRect().width() - 2 * std::max(0, label->indent());
                } else {
                    auto* button = qobject_cast<QAbstractButton*>(widget);
                    // Each & is removed as a shortcut marker before measuring. The 8 pixels taken
                    // off the width leave room for the button's frame.
                    text = button->text().remove(QLatin1Char('&'));
                    room = button->width() - 8;
                }
                // Visibility and text are checked only after the language is applied, since either
                // can change with it. Hidden widgets and empty captions are skipped.
                if (!widget->isVisibleTo(widget->window()) || text.isEmpty()) continue;
                int needed = 0;
                // For a caption of several lines, the widest line must fit.
                for (const QString& line : text.split(QLatin1Char('\n')))
                    needed = std::max(needed, QFontMetrics(widget->font()).horizontalAdvance(line));
                QVERIFY2(needed <= room, qPrintable(QStringLiteral("%1 (%2): \"%3\" needs %4 of %5")
                                                        .arg(widget->objectName())
                                                        .arg(language)
                                                        .arg(text)
                                                        .arg(needed)
                                                        .arg(room)));
            }
        }
        shell::ApplyUiLanguage(0);
    }
};

QTEST_MAIN(ReadabilityTest)
#include "readability_test.moc"
