// The window and rx350-tool take the same record from the same instrument and give the same
// verdict: one table of records, each played by rx350-sim to both of them in turn. A record one
// of them refuses, the other refuses too.
#include <QApplication>
#include <QHelpEvent>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <memory>
#include <utility>

#include "core/base/hex_text.h"
#include "core/results/result_grid.h"
#include "support/main_window_fixture.h"
#include "support/sim_process.h"
#include "support/test_support.h"
#include "support/tool_process.h"
#include "ui/frame/main_window.h"
#include "ui/widgets/draw_grid.h"

using namespace rx350;
using testing::SimProcess;

namespace {

// The text the window's grid shows in a cell, read as an operator reads a cell drawn small:
// from its tooltip. The tooltip of the cell asked before goes first, so an empty cell (no
// tooltip) reads as empty.
QString GridText(platform::DrawGrid& grid, int col, int row) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel")) delete widget;
    const QPoint at = grid.CellRect(col, row).center();
    QHelpEvent help(QEvent::ToolTip, at, grid.mapToGlobal(at));
    QApplication::sendEvent(&grid, &help);
    return QToolTip::text();
}

}  // namespace

class SameVerdictTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;

private slots:
    void init() { env_ = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { env_.reset(); }

    void windowAndToolAgreeOnEveryRecord_data() {
        // What both must say, written here rather than taken from either: the verdict (empty
        // when the record is refused) and the VBUS row's measured text.
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("vbus");
        QTest::newRow("passing Apple cable") << QStringList{} << "OK"
                                             << "0.23Ω";
        QTest::newRow("an open VBUS line") << QStringList{"vbus=3"} << "NG"
                                           << "开路";
        QTest::newRow("ordinary cable, chip exempt") << QStringList{"cable=ordinary"} << "OK"
                                                     << "0.23Ω";
        QTest::newRow("no result in the record") << QStringList{"has-result=0"} << "OK"
                                                 << "";
        QTest::newRow("instrument says NG, every item OK") << QStringList{"pass=0"} << "NG"
                                                           << "0.23Ω";
        QTest::newRow("instrument says OK, an item NG") << QStringList{"dp=5", "pass=1"} << "OK"
                                                        << "0.23Ω";
        QTest::newRow("unknown codes and values")
            << QStringList{"protocol=99", "ios=77", "standby-mv=-1", "cable=9", "variant=200"}
            << "NG"
            << "0.23Ω";
        QTest::newRow("chip texts empty and absent")
            << QStringList{"msn-text=empty", "asn-text=none", "data76=none"} << "OK"
            << "0.23Ω";
        QTest::newRow("cut to 171 bytes") << QStringList{"size=171"} << ""
                                          << "";
        QTest::newRow("173 bytes") << QStringList{"size=173"} << ""
                                   << "";
        QTest::newRow("empty record") << QStringList{"size=0"} << ""
                                      << "";
    }

    void windowAndToolAgreeOnEveryRecord() {
        QFETCH(QStringList, params);
        QFETCH(QString, verdict);
        QFETCH(QString, vbus);
        QStringList arguments{"--scenario", "result"};
        for (const QString& param : params) arguments << "--param" << param;
        SimProcess sim;
        QVERIFY(sim.Start(arguments));

        // The tool first: it owns the instrument only while it runs.
        const testing::ToolRun run = testing::RunTool({"instrument", "test", "--json"});
        const QJsonObject json = run.Json();
        QVERIFY2(!json.isEmpty(), qPrintable(run.out + run.err));
        const bool toolRefused = json.value("status").toString() == QStringLiteral("wrong-size");
        QCOMPARE(toolRefused, verdict.isEmpty());

        auto window = testing::MakeMainWindow(testing::WithLink::Yes);
        QTRY_VERIFY_WITH_TIMEOUT(window->HasReaderThread(), 5000);
        testing::RecordingNotices notices;
        QTest::mouseClick(window->btnTest, Qt::LeftButton);
        // A verdict or a refusal; the state words (等待测试, 测试中) are neither.
        const QStringList verdicts = {QStringLiteral("OK"), QStringLiteral("NG")};
        QTRY_VERIFY_WITH_TIMEOUT(
            !notices.notices.isEmpty() || verdicts.contains(window->lbResult->text()), 5000);
        const bool windowRefused = !notices.notices.isEmpty();
        QCOMPARE(windowRefused, toolRefused);
        if (toolRefused) {
            QCOMPARE(notices.notices.first(), QStringLiteral("必须更新固件才能正常工作！"));
            QCOMPARE(run.exitCode, json.value("exitCode").toInt());
            QVERIFY(run.exitCode > 1);  // neither OK nor NG
            return;
        }

        // The same bytes were taken, and shown the same way.
        const results::TTestResult& shown = window->CurrentResult;
        QCOMPARE(json.value("recordHex").toString(),
                 QString::fromStdString(core::HexBytes(shown.Bytes, results::kTestResultSize,
                                                       core::HexCase::Lower, '\0')));
        QCOMPARE(window->lbResult->text(), verdict);
        QCOMPARE(json.value("result").toString(), verdict);
        QCOMPARE(run.exitCode, verdict == QStringLiteral("OK") ? 0 : 1);
        QCOMPARE(json.value("cableTypeText").toString(), window->lbCableType->text());
        // Row by row, the tool prints what the window's grid shows.
        const QJsonArray rows = json.value("rows").toArray();
        QCOMPARE(rows.size(), results::kGridRows - 1);
        QCOMPARE(rows.at(0).toObject().value("measured").toString().trimmed(), vbus);
        window->show();
        const std::pair<int, const char*> columns[] = {
            {0, "item"}, {1, "measured"}, {2, "reference"}};
        for (int row = 1; row < results::kGridRows; ++row) {
            const QJsonObject entry = rows.at(row - 1).toObject();
            for (const auto& [col, key] : columns)
                QCOMPARE(GridText(*window->dgResult, col, row),
                         entry.value(QLatin1String(key)).toString().trimmed());
        }
    }
};

QTEST_MAIN(SameVerdictTest)
#include "same_verdict_test.moc"
