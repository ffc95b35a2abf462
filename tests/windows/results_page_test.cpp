// The test page driven through its dispatcher and buttons, offscreen.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <vector>

#include "core/base/le_bytes.h"
#include "core/protocol/protocol.h"
#include "instrument/instrument_link.h"
#include "support/main_window_fixture.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/pages/data_window.h"
#include "ui/widgets/draw_grid.h"
#include "ui/widgets/seven_segment.h"
#include "ui/widgets/text_colours.h"
#include "unit/result_record_builder.h"

using namespace rx350;
using rx350::testing::RecordBuilder;

namespace {

// Copies the whole of the builder's record, so every payload made here is exactly the record's
// size unless a test resizes it afterwards.
std::vector<uint8_t> Payload(const RecordBuilder& b) {
    return {b.r.Bytes, b.r.Bytes + sizeof b.r.Bytes};
}

// Reads the colour the label is set to draw its text in through the platform helper, rather than
// from the palette.
QColor TextColour(const QLabel* label) {
    return rx350::platform::WantedTextColour(label);
}

// An empty memo yields no lines at all rather than one empty line, so size checks count only real
// lines.
QStringList Lines(const QPlainTextEdit* memo) {
    return memo->toPlainText().isEmpty() ? QStringList()
                                         : memo->toPlainText().split(QLatin1Char('\n'));
}

}  // namespace

// init gives each test a fresh environment, main window and data window, and cleanup tears them
// down in reverse, so no label, record or log line carries over between tests.
class ResultsPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<rx350::testing::TestEnvironment> env_;
    std::unique_ptr<TfmMain> window_;

    // Hands a message to the window's dispatcher as the link would, with the length taken from the
    // vector; an empty vector passes length zero.
    void Send(uint32_t type, const std::vector<uint8_t>& payload) {
        window_->DispatchInstrumentMessage(type, payload.data(),
                                           static_cast<uint32_t>(payload.size()));
    }
    void SendRecord(const RecordBuilder& b) { Send(link::MSG_TEST_RESULT, Payload(b)); }

private slots:
    void init() {
        // The environment is made before the window here and released after it in cleanup.
        env_ = std::make_unique<rx350::testing::TestEnvironment>();
        window_ = std::make_unique<TfmMain>(nullptr);
        // The results page writes to this global data window, so one is built for each window;
        // cleanup clears the global only after the window is reset.
        results::fmData = new results::TfmData(window_.get());
    }
    void cleanup() {
        window_.reset();
        results::fmData = nullptr;
        env_.reset();
    }

    // Runs the button test twice: once on the plain window and once on a window built with a link
    // that finds no instrument.
    void testButtonWithoutInstrumentShowsTheNotice_data() {
        QTest::addColumn<bool>("withLink");
        QTest::newRow("no link") << false;
        QTest::newRow("a link that finds no instrument") << true;
    }
    void testButtonWithoutInstrumentShowsTheNotice() {
        QFETCH(bool, withLink);
        if (withLink) {
            // Assigning a new window destroys the one from init, so a data window is built again
            // for the new one.
            window_ = rx350::testing::MakeMainWindow(rx350::testing::WithLink::Yes);
            results::fmData = new results::TfmData(window_.get());
        }
        // Both rows start with no reader thread; the click then gives exactly one notice and
        // leaves the result label at its waiting text.
        QVERIFY(!window_->HasReaderThread());
        rx350::testing::RecordingNotices notices;
        QTest::mouseClick(window_->btnTest, Qt::LeftButton);
        QCOMPARE(notices.notices, QStringList{QStringLiteral("仪器未连接!")});
        QCOMPARE(window_->lbResult->text(), QStringLiteral("等待测试"));
    }

    void testResultSetsLabelsDataWindowAndRecord() {
        rx350::testing::RecordingNotices notices;
        RecordBuilder b;
        // Pass 0 gives NG in red, and cable type 1 gives the plain-cable text. The drops are whole
        // numbers shown divided by 1000 with two decimals, so 123 reads as 0.12V and 350 as 0.35V.
        b.U8(b.kHasResult, 1)
            .U8(b.kPass, 0)
            .U8(b.kCableType, 1)
            .I32(b.kGndDrop, 123)
            .I32(b.kVbusDrop, 350);
        SendRecord(b);
        QCOMPARE(window_->lbResult->text(), QStringLiteral("NG"));
        QCOMPARE(TextColour(window_->lbResult), QColor(0xFF, 0x00, 0x00));
        QCOMPARE(window_->lbCableType->text(), QStringLiteral("数据线类型：普通数据线"));
        QCOMPARE(Lines(results::fmData->memoData),
                 (QStringList{QStringLiteral("GND压降:0.12V"), QStringLiteral("VBUS压降:0.35V")}));
        // The full 172-byte record is stored exactly as received.
        QVERIFY(std::memcmp(window_->CurrentResult.Bytes, b.r.Bytes, 172) == 0);
        QVERIFY(notices.notices.isEmpty());

        // Any nonzero pass byte, here 1 or 255, counts as a pass; cable type 0 picks the other
        // cable text.
        for (int pass : {1, 255}) {
            b.U8(b.kPass, pass).U8(b.kCableType, 0);
            SendRecord(b);
            QCOMPARE(window_->lbResult->text(), QStringLiteral("OK"));
            QCOMPARE(TextColour(window_->lbResult), QColor(0x00, 0xFF, 0x00));
            QCOMPARE(window_->lbCableType->text(), QStringLiteral("数据线类型：苹果数据线"));
        }
        // A cable type of 2 gives the same text as type 1.
        b.U8(b.kCableType, 2);
        SendRecord(b);
        QCOMPARE(window_->lbCableType->text(), QStringLiteral("数据线类型：普通数据线"));
    }

    void testWrongSizeWordChangesNothing() {
        rx350::testing::RecordingNotices notices;
        RecordBuilder good;
        good.U8(good.kHasResult, 1)
            .U8(good.kPass, 1)
            .I32(good.kGndDrop, 123)
            .I32(good.kVbusDrop, 350);
        SendRecord(good);
        // Records of 171 and 173 bytes are refused with one notice each, even though each carries
        // a size word matching its own length. The earlier good record, its labels and its data
        // lines stay as they were.
        for (uint16_t size : {171, 173}) {
            RecordBuilder bad;
            bad.U8(bad.kHasResult, 1).U8(bad.kPass, 0).U8(bad.kCableType, 1).I32(bad.kGndDrop, 999);
            // Writes the size word little-endian into the first two bytes, then cuts or pads the
            // payload to that length so the word and the length agree.
            rx350::core::WriteU16LE(bad.r.Bytes, size);
            std::vector<uint8_t> payload = Payload(bad);
            payload.resize(size);
            Send(link::MSG_TEST_RESULT, payload);
        }
        QCOMPARE(notices.notices, (QStringList{QStringLiteral("必须更新固件才能正常工作！"),
                                               QStringLiteral("必须更新固件才能正常工作！")}));
        QVERIFY(std::memcmp(window_->CurrentResult.Bytes, good.r.Bytes, 172) == 0);
        QCOMPARE(window_->lbResult->text(), QStringLiteral("OK"));
        QCOMPARE(window_->lbCableType->text(), QStringLiteral("数据线类型：苹果数据线"));
        QCOMPARE(Lines(results::fmData->memoData).first(), QStringLiteral("GND压降:0.12V"));
    }

    void testShortRecordIsRefusedAsTheToolRefusesIt() {
        // A record cut short must not be shown built of zeros (nor of a stale record behind it
        // in the assembler's buffer): it is refused like a record of the wrong size.
        rx350::testing::RecordingNotices notices;
        RecordBuilder stale;
        stale.U8(stale.kHasResult, 1).U8(stale.kPass, 1).I32(stale.kVbusDrop, 4000);
        std::vector<uint8_t> buffer = Payload(stale);
        buffer[45] = 0;
        const QString before = window_->lbResult->text();
        // Only the first 46 bytes are passed, though the buffer behind them still holds the rest
        // of the stale record.
        window_->DispatchInstrumentMessage(link::MSG_TEST_RESULT, buffer.data(), 46);
        QCOMPARE(notices.notices, QStringList{QStringLiteral("必须更新固件才能正常工作！")});
        QCOMPARE(window_->lbResult->text(), before);
        // No record has been accepted in this test, so HasResult stays zero.
        QCOMPARE(window_->CurrentResult.HasResult(), uint8_t(0));
    }

    void testARefusedRecordLeavesNoTestingOnScreen() {
        rx350::testing::RecordingNotices notices;
        Send(link::MSG_TEST_STARTED, {});
        QCOMPARE(window_->lbResult->text(), QStringLiteral("测试中"));
        // The size word in the first byte says 171 and the length is 171, yet the record is
        // refused; the label that showed the testing text ends empty rather than staying on it.
        std::vector<uint8_t> cut(171, 0);
        cut[0] = 171;
        window_->DispatchInstrumentMessage(link::MSG_TEST_RESULT, cut.data(), 171);
        QCOMPARE(notices.notices, QStringList{QStringLiteral("必须更新固件才能正常工作！")});
        QCOMPARE(window_->lbResult->text(), QString());
    }

    void testStartEmptiesTheRecordAndShowsTesting() {
        RecordBuilder b;
        b.U8(b.kHasResult, 1).U8(b.kPass, 0).U8(b.kCableType, 1).I32(b.kGndDrop, 123);
        // Loads an NG record first so the start message has a stored record to clear.
        SendRecord(b);
        Send(link::MSG_TEST_STARTED, {});
        QCOMPARE(window_->lbResult->text(), QStringLiteral("测试中"));
        // Not OK's green: a running test says nothing of the cable yet.
        QCOMPARE(TextColour(window_->lbResult), QColor(0xD8, 0xD8, 0xD8));
        // The start message zeroes every byte of the stored record, while the cable label and the
        // data window lines from the earlier record stay as they were.
        for (uint8_t byte : window_->CurrentResult.Bytes) QCOMPARE(byte, uint8_t(0));
        QCOMPARE(window_->lbCableType->text(), QStringLiteral("数据线类型：普通数据线"));
        QCOMPARE(Lines(results::fmData->memoData).first(), QStringLiteral("GND压降:0.12V"));
    }

    void testOutputVoltage() {
        // The voltage arrives as a little-endian 32-bit count of thousandths, so 4987 shows as
        // 4.987; an empty payload shows 0.0.
        std::vector<uint8_t> payload(4);
        rx350::core::WriteI32LE(payload.data(), 4987);
        Send(link::MSG_OUTPUT_VOLTAGE, payload);
        QCOMPARE(window_->ssaOutputVoltage->Value(), 4.987);
        // A received value leaves the display out of its power-off state.
        QVERIFY(!window_->ssaOutputVoltage->PowerOff());
        Send(link::MSG_OUTPUT_VOLTAGE, {});
        QCOMPARE(window_->ssaOutputVoltage->Value(), 0.0);
    }

    void testEngineeringLog() {
        // The log starts with a single line holding the memo's own name.
        QCOMPARE(Lines(window_->memoEngneer), QStringList{QStringLiteral("memoEngneer")});
        // An empty raw message still adds a line, holding the prefix and no bytes.
        Send(link::MSG_RAW_BYTES, {});
        QCOMPARE(Lines(window_->memoEngneer).last(), QStringLiteral("收到:"));
        // Each raw message is logged as upper-case hex bytes, each followed by a space; message
        // 599 sends 02 57. The name line, the empty line and 600 messages make 602 lines, and
        // trimming keeps the newest 501, so the first kept is message 99, shown as 00 63.
        for (int i = 0; i < 600; ++i)
            Send(link::MSG_RAW_BYTES, {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)});
        QStringList lines = Lines(window_->memoEngneer);
        QCOMPARE(lines.size(), 501);
        QCOMPARE(lines.first(),
                 QStringLiteral("收到:00 63 "));  // message 99: the newest 501 remain
        QCOMPARE(lines.last(), QStringLiteral("收到:02 57 "));

        // Text lines are not trimmed when added, only by the next raw line.
        Send(link::MSG_TEXT, {0xB2, 0xE2, 0xCA, 0xD4, 0x00, 'x'});
        Send(link::MSG_TEXT, {'e', 'n', 'd'});
        lines = Lines(window_->memoEngneer);
        QCOMPARE(lines.size(), 503);
        QCOMPARE(lines[501], QStringLiteral("测试"));
        QCOMPARE(lines[502], QStringLiteral("end"));
        // One message is one line: control bytes show as escapes.
        Send(link::MSG_TEXT, {'a', '\r', '\n', 'b', '\t', 0x1B, 'c'});
        QCOMPARE(Lines(window_->memoEngneer).last(), QStringLiteral("a\\r\\nb\\t\\x1bc"));
        // This raw line brings the log from 504 lines back to 501.
        Send(link::MSG_RAW_BYTES, {0x01, 0xAB});
        lines = Lines(window_->memoEngneer);
        QCOMPARE(lines.size(), 501);
        QCOMPARE(lines.last(), QStringLiteral("收到:01 AB "));

        // Of the 28 bytes, only the first two little-endian 32-bit fields are set. The diagnostics
        // message replaces the whole log with seven lines: 0x1F shows as four hex digits (001F),
        // 5020 shows as 5.02V, and the last line, left at zero, shows 0.00V.
        std::vector<uint8_t> diag(28);
        rx350::core::WriteI32LE(diag.data(), 0x1F);
        rx350::core::WriteI32LE(diag.data() + 4, 5020);
        Send(link::MSG_DIAGNOSTICS, diag);
        lines = Lines(window_->memoEngneer);
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines[0], QStringLiteral("插入状态:001F"));
        QCOMPARE(lines[1], QStringLiteral("输出电压:5.02V"));
        QCOMPARE(lines[6], QStringLiteral("屏蔽电压:0.00V"));
    }

    void testOtherTypesChangeNothing() {
        rx350::testing::RecordingNotices notices;
        RecordBuilder b;
        b.U8(b.kHasResult, 1).U8(b.kPass, 0);
        const std::vector<uint8_t> payload = Payload(b);
        // None of these types may raise a notice or change any label, log, record or display, even
        // though the payload is a valid result record; only the type differs from a real result.
        for (uint32_t type : {0u, 1u, 2u, 6u, 12u, 16u, 17u, 0xFFFFFFFFu})
            window_->DispatchInstrumentMessage(type, payload.data(),
                                               static_cast<uint32_t>(payload.size()));
        QVERIFY(notices.notices.isEmpty());
        QCOMPARE(window_->lbResult->text(), QStringLiteral("等待测试"));
        QCOMPARE(window_->CurrentResult.HasResult(), uint8_t(0));
        QCOMPARE(Lines(window_->memoEngneer), QStringList{QStringLiteral("memoEngneer")});
        QCOMPARE(Lines(window_->Memo1).size(), 1);
        QCOMPARE(window_->lbCalibration->text(), QStringLiteral("校准结果"));
        QCOMPARE(window_->ssaOutputVoltage->Value(), 0.0);
        QVERIFY(results::fmData->memoData->toPlainText().isEmpty());
    }

    void testDataWindow() {
        results::TfmData* data = results::fmData;
        QCOMPARE(data->windowTitle(), QStringLiteral("数据"));
        // Size and memo geometry are fixed in pixels; the memo stays editable, and the window
        // starts hidden.
        QCOMPARE(data->size(), QSize(633, 485));
        QCOMPARE(data->memoData->geometry(), QRect(16, 16, 601, 457));
        QVERIFY(!data->memoData->isReadOnly());
        QVERIFY(!data->isVisible());
        // Calling the click handler directly shows the data window, non-modal.
        window_->btnDataClick();
        QVERIFY(data->isVisible());
        QVERIFY(!data->isModal());
        QCOMPARE(window_->btnData->isVisible(), false);
    }

    void testResizeRescalesTheGrid() {
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        // At each size, the row height is 2/27 of the grid height. Each of the four columns keeps
        // its share of a 592-pixel design width, rounded down by integer division: at a grid width
        // of 1184, the widths are 240, 424, 336 and 116.
        for (QSize size : {QSize(755, 540), QSize(1400, 1000), QSize(900, 600)}) {
            window_->resize(size);
            QCoreApplication::processEvents();
            platform::DrawGrid* grid = window_->dgResult;
            QCOMPARE(grid->DefaultRowHeight(), 2 * grid->height() / 27);
            const int design[4] = {120, 212, 168, 58};
            for (int col = 0; col < 4; ++col)
                QCOMPARE(grid->ColumnWidth(col), grid->width() * design[col] / 592);
        }
        // A resize while another page shows reaches the grid when its page returns.
        window_->spSkinPageControl1->setCurrentIndex(1);
        window_->resize(1000, 700);
        QCoreApplication::processEvents();
        window_->spSkinPageControl1->setCurrentIndex(0);
        QCoreApplication::processEvents();
        QCOMPARE(window_->dgResult->DefaultRowHeight(), 2 * window_->dgResult->height() / 27);
    }

    void testGridShowsFillsAndIcons();
};

namespace {

// Counts pixels of a cell (inside its borders) by kind.
struct CellPixels {
    // White and the E0 grey are exact fills; green and red-orange are loose ranges for the icons;
    // anything else, such as text, lands in other.
    int white = 0, grey = 0, green = 0, redOrange = 0, other = 0;
};

CellPixels Inspect(const QImage& image, const QRect& cell) {
    CellPixels p;
    // Skips the first and last row and column of the cell, so a full interior counts
    // (width-2)*(height-2) pixels; a 30 by 20 cell gives 504.
    for (int y = cell.top() + 1; y < cell.bottom(); ++y)
        for (int x = cell.left() + 1; x < cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The checks run in order, so exact white and grey are taken before the looser colour
            // ranges are tried.
            if (c == QColor(0xFF, 0xFF, 0xFF))
                ++p.white;
            else if (c == QColor(0xE0, 0xE0, 0xE0))
                ++p.grey;
            else if (c.green() > 120 && c.red() < 80 && c.blue() < 80)
                ++p.green;
            else if (c.red() > 180 && c.green() > 40 && c.green() < 130 && c.blue() < 80)
                ++p.redOrange;
            else
                ++p.other;
        }
    return p;
}

}  // namespace

void ResultsPageTest::testGridShowsFillsAndIcons() {
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    platform::DrawGrid* grid = window_->dgResult;
    // Before a result the value columns keep the grid's own ground: no fill, no text, no icon.
    QImage before = grid->grab().toImage();
    const QColor ground(Qt::white);  // the grid's own light ground
    // Samples every third pixel, borders included, of the value cells in rows 1 to 12 and columns
    // 1 to 3.
    for (int row = 1; row < 13; ++row)
        for (int col = 1; col < 4; ++col) {
            const QRect cell = grid->CellRect(col, row);
            for (int y = cell.top(); y <= cell.bottom(); y += 3)
                for (int x = cell.left(); x <= cell.right(); x += 3)
                    QCOMPARE(before.pixelColor(x, y), ground);
        }

    // The codes set here decide each verdict cell's fill and icon, as the comments on the checks
    // below state; the ASN tag is set along with its code.
    RecordBuilder b;
    b.U8(b.kHasResult, 1)
        .U8(b.kVbusCode, 3)
        .U8(b.kGndCode, 1)
        .U8(b.kShieldCode, 1)
        .U8(b.kMsnCode, 1)
        .U8(b.kAsnCode, 14)
        .U8(b.kAsnTag, 0x7B);
    SendRecord(b);
    const QImage image = grid->grab().toImage();
    // Saves the grab to the temp directory so the picture of a failed run can be looked at.
    image.save(QDir::temp().filePath("rx350-result-grid.png"));

    const CellPixels vccVerdict = Inspect(image, grid->CellRect(3, 1));  // open: cross on white
    QVERIFY(vccVerdict.redOrange > 10);
    QCOMPARE(vccVerdict.green, 0);
    QVERIFY(vccVerdict.white > vccVerdict.redOrange);
    const CellPixels gndVerdict = Inspect(image, grid->CellRect(3, 2));  // exempt: cross on grey
    QVERIFY(gndVerdict.redOrange > 10);
    QVERIFY(gndVerdict.grey > 0);
    QCOMPARE(gndVerdict.white, 0);
    const CellPixels dpVerdict = Inspect(image, grid->CellRect(3, 3));  // passed: tick on white
    QVERIFY(dpVerdict.green > 10);
    QCOMPARE(dpVerdict.redOrange, 0);
    const CellPixels shieldVerdict = Inspect(image, grid->CellRect(3, 5));  // exempt: grey, no icon
    // A wholly grey interior means the cell holds neither an icon nor text.
    QCOMPARE(shieldVerdict.grey,
             (grid->CellRect(3, 5).width() - 2) * (grid->CellRect(3, 5).height() - 2));
    const CellPixels data76Verdict = Inspect(image, grid->CellRect(3, 10));  // never an icon
    // Row 10's verdict cell stays wholly white even once a result is shown.
    QCOMPARE(data76Verdict.white,
             (grid->CellRect(3, 10).width() - 2) * (grid->CellRect(3, 10).height() - 2));
    const CellPixels msnVerdict = Inspect(image, grid->CellRect(3, 11));  // exempt: grey, no icon
    QCOMPARE(msnVerdict.green + msnVerdict.redOrange + msnVerdict.white, 0);
    // Row 12, set by ASN code 14, shows a cross.
    QVERIFY(Inspect(image, grid->CellRect(3, 12)).redOrange > 10);

    // The icon sits at the cell's left edge, vertically centred.
    const QRect cell = grid->CellRect(3, 3);
    // The band for a 16-pixel icon centred in height: a 30-pixel cell puts its top 7 pixels below
    // the cell top.
    const int top = cell.top() + (cell.height() - 16) / 2;
    int minX = INT_MAX, maxX = -1, minY = INT_MAX, maxY = -1;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Bounds every green pixel in the whole cell, border included; the box must fit within
            // 16 pixels of the left edge and inside the centred band.
            if (c.green() > 120 && c.red() < 80) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        }
    QVERIFY(minX >= cell.left() && maxX < cell.left() + 16);
    QVERIFY(minY >= top && maxY < top + 16);

    // Text of a value cell is drawn: the white fill of row 1's value holds dark pixels.
    QVERIFY(Inspect(image, grid->CellRect(1, 1)).other > 20);
    // Header cells keep the grid's fixed colour around their bold text.
    QCOMPARE(image.pixelColor(grid->CellRect(1, 0).right() - 2, grid->CellRect(1, 0).top() + 2),
             grid->palette().color(QPalette::Button));
}

// Generates the test program's main, which creates the application the widgets need before any
// test runs.
QTEST_MAIN(ResultsPageTest)
#include "results_page_test.moc"
