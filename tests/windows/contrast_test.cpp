// Every skin reads well: on a grab of each page and of the settings dialog in all 23 skins, text
// reaches 4.5:1 against its ground, and radio marks, focus frames and the result grid's lines
// 3:1 (WCAG 2.1 AA). The ground of a text is the commonest colour of its box, its ink the pixel
// that stands out most from that ground.
#include "core/base/contrast.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "core/protocol/protocol.h"
#include "core/results/test_result.h"
#include "instrument/instrument_link.h"
#include "store/sqlite_store.h"
#include "support/history_samples.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/pages/production_view.h"
#include "ui/pages/settings_dialog.h"
#include "ui/records/records_window.h"
#include "ui/widgets/draw_grid.h"
#include "ui/widgets/skins.h"

using namespace rx350;

namespace {

uint32_t Rgb(QRgb pixel) {
    return pixel & 0xFFFFFF;
}

// The commonest colour of `box` in `image`.
uint32_t Ground(const QImage& image, const QRect& box) {
    QHash<uint32_t, int> counts;
    uint32_t best = 0;
    int bestCount = -1;
    const QRect r = box.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const uint32_t c = Rgb(image.pixel(x, y));
            if (int n = ++counts[c]; n > bestCount) {
                bestCount = n;
                best = c;
            }
        }
    return best;
}

// The contrast of the pixel of `box` that stands out most from `ground`.
double MostContrast(const QImage& image, const QRect& box, uint32_t ground) {
    double most = 1;
    const QRect r = box.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            most = std::max(most, core::ContrastRatio(Rgb(image.pixel(x, y)), ground));
    return most;
}

struct Finding {
    QString what;
    double ratio;
};

class Meter {
public:
    Meter(const QImage& image, QWidget* root, QString where)
        : image_(image), root_(root), where_(std::move(where)) {}

    QRect InRoot(const QWidget* w, const QRect& r) const {
        return QRect(w->mapTo(root_, r.topLeft()), r.size());
    }

    // Text in `box` (root coordinates) must reach 4.5:1 against the commonest colour there.
    void Text(const QString& what, const QRect& box) {
        if (box.width() < 3 || box.height() < 3) return;
        const uint32_t ground = Ground(image_, box);
        const double ratio = MostContrast(image_, box, ground);
        if (ratio < core::kTextContrast) failures << Finding{where_ + ": text " + what, ratio};
        ++measured;
    }
    // A mark or line of colour `mark` against the colour `ground`.
    void Graphic(const QString& what, uint32_t mark, uint32_t ground) {
        const double ratio = core::ContrastRatio(mark, ground);
        if (ratio < core::kGraphicContrast) failures << Finding{where_ + ": " + what, ratio};
        ++measured;
    }

    // Every enabled, visible text-bearing control under `root`.
    void AllTexts() {
        for (QWidget* w : root_->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(root_) || !w->isEnabled() || !w->window()->isVisible()) continue;
            if (!w->visibleRegion().boundingRect().isValid()) continue;
            const QString name =
                w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName();
            if (auto* label = qobject_cast<QLabel*>(w)) {
                if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
                Text(name, InRoot(label, label->contentsRect()));
            } else if (auto* tool = qobject_cast<QToolButton*>(w)) {
                if (tool->text().isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                    continue;
                // The text beside the icon; the icon is a picture, not text.
                const int skip = tool->icon().isNull() ? 0 : tool->iconSize().width() + 6;
                Text(name, InRoot(tool, tool->rect().adjusted(skip, 4, -4, -4)));
            } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
                QStyleOptionButton option;
                option.initFrom(radio);
                const QRect mark =
                    radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
                Text(name, InRoot(radio, radio->rect().adjusted(mark.right() + 3, 2, -2, -2)));
                Mark(radio, mark);
            } else if (auto* button = qobject_cast<QPushButton*>(w)) {
                if (button->text().isEmpty()) continue;
                Text(name, InRoot(button, button->rect().adjusted(4, 4, -4, -4)));
            } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                if (edit->text().isEmpty() || edit->echoMode() != QLineEdit::Normal) continue;
                Text(name, InRoot(edit, edit->rect().adjusted(3, 3, -3, -3)));
            } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
                QWidget* view = memo->viewport();
                Text(name, InRoot(view, view->rect().adjusted(1, 1, -1, -1)));
            } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
                if (combo->currentText().isEmpty()) continue;
                Text(name, InRoot(combo, QRect(3, 3, combo->width() * 2 / 3, combo->height() - 6)));
            } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
                for (int i = 0; i < tabs->count(); ++i) {
                    if (!tabs->isTabVisible(i)) continue;
                    const int skip = tabs->tabIcon(i).isNull() ? 0 : tabs->iconSize().width() + 8;
                    Text(name + "/" + tabs->tabText(i),
                         InRoot(tabs, tabs->tabRect(i).adjusted(skip + 4, 5, -4, -3)));
                }
            } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
                const QFontMetrics fm(group->font());
                Text(name, InRoot(group, QRect(8, 0, fm.horizontalAdvance(group->title()) + 6,
                                               fm.height())));
            }
        }
    }

    // The icons of the caption strip (beside the menu's and the quick buttons' texts, and on
    // the caption tabs) reach 3:1 against the ground around them.
    void CaptionIcons(QWidget* strip) {
        for (QToolButton* tool : strip->findChildren<QToolButton*>()) {
            if (tool->icon().isNull() || !tool->isVisibleTo(root_)) continue;
            // The icon lies in the first 8 + 16 pixels after the border; the text comes later.
            const QRect box = tool->toolButtonStyle() == Qt::ToolButtonIconOnly
                                  ? tool->rect().adjusted(2, 2, -2, -2)
                                  : QRect(2, 2, tool->iconSize().width() + 8, tool->height() - 4);
            Icon(tool->objectName(), InRoot(tool, box));
        }
        for (QTabBar* tabs : strip->findChildren<QTabBar*>())
            for (int i = 0; i < tabs->count(); ++i) {
                if (!tabs->isTabVisible(i) || tabs->tabIcon(i).isNull()) continue;
                const QRect tab = tabs->tabRect(i);
                Icon(tabs->objectName() + "/" + tabs->tabText(i),
                     InRoot(tabs, QRect(tab.left() + 2, tab.top() + 4,
                                        tabs->iconSize().width() + 14, tab.height() - 6)));
            }
    }
    // An icon in `box`: its most contrasting pixel against the box's commonest colour.
    void Icon(const QString& what, const QRect& box) {
        const double ratio = MostContrast(image_, box, Ground(image_, box));
        if (ratio < core::kGraphicContrast) failures << Finding{where_ + ": icon " + what, ratio};
        ++measured;
    }
    // The result grid's failed rows under the big verdict: their texts at 4.5:1 and the cross
    // at 3:1 against the tint.
    void TintedRows(platform::DrawGrid* grid, const results::ProductionView& view) {
        for (int row = 1; row < grid->RowCount(); ++row) {
            const QColor tint = view.RowTint(row);
            if (!tint.isValid()) continue;
            for (int col = 0; col < grid->ColumnCount(); ++col) {
                const QRect cell = InRoot(grid, grid->CellRect(col, row)).adjusted(1, 1, -1, -1);
                const QString what = QStringLiteral("failed row %1/%2").arg(row).arg(col);
                const double ratio = MostContrast(image_, cell, tint.rgb() & 0xFFFFFF);
                const double wanted = col == 3 ? core::kGraphicContrast : core::kTextContrast;
                if (col == 3 || !view.CellText(col, row).trimmed().isEmpty()) {
                    if (ratio < wanted) failures << Finding{where_ + ": " + what, ratio};
                    ++measured;
                }
            }
        }
    }

    // A radio button's mark: its outline against the ground around it, and the dot of the
    // checked one against the mark's own ground.
    void Mark(QRadioButton* radio, const QRect& mark) {
        const QRect box = InRoot(radio, mark);
        const uint32_t around = Ground(image_, InRoot(radio, radio->rect()));
        const double outline = MostContrast(image_, box, around);
        if (outline < core::kGraphicContrast)
            failures << Finding{where_ + ": radio outline " + radio->text(), outline};
        if (!radio->isChecked()) return;
        const QRect inner = box.adjusted(2, 2, -2, -2);
        const uint32_t inside = Ground(image_, inner);
        const double dot = MostContrast(image_, inner, inside);
        if (dot < core::kGraphicContrast)
            failures << Finding{where_ + ": radio mark " + radio->text(), dot};
        ++measured;
    }

    // The frame of the focused control against the ground just outside it.
    void FocusFrame(QWidget* focused) {
        const QRect box = InRoot(focused, focused->rect());
        const uint32_t outside =
            Ground(image_, QRect(box.left(), box.bottom() + 2, box.width(), 3));
        // The left edge, away from the corners' rounding.
        const QRect edge(box.left(), box.top() + box.height() / 3, 2, box.height() / 3);
        const double ratio = MostContrast(image_, edge, outside);
        if (ratio < core::kGraphicContrast)
            failures << Finding{where_ + ": focus frame of " + focused->objectName(), ratio};
        ++measured;
    }

    // The result grid's lines against the cells on both sides.
    void GridLines(platform::DrawGrid* grid) {
        for (int row = 0; row < grid->RowCount(); ++row)
            for (int col = 0; col + 1 < grid->ColumnCount(); ++col) {
                const QRect left = grid->CellRect(col, row);
                const QRect right = grid->CellRect(col + 1, row);
                if (right.left() >= grid->width()) break;
                const QRect lineBox = InRoot(grid, QRect(left.right() + 1, left.top() + 2, 1, 1));
                const uint32_t line = Rgb(image_.pixel(lineBox.topLeft()));
                // Sampled where the cells' texts never reach: their right and left edges.
                Graphic(QStringLiteral("grid line %1/%2 left").arg(row).arg(col), line,
                        Rgb(image_.pixel(InRoot(grid, QPoint(left.right() - 1, left.top() + 2)))));
                Graphic(QStringLiteral("grid line %1/%2 right").arg(row).arg(col), line,
                        Rgb(image_.pixel(InRoot(grid, QPoint(right.left() + 1, right.top() + 2)))));
            }
    }

    QPoint InRoot(const QWidget* w, const QPoint& p) const { return w->mapTo(root_, p); }

    QList<Finding> failures;
    int measured = 0;

private:
    QImage image_;
    QWidget* root_;
    QString where_;
};

QString Report(const QList<Finding>& failures) {
    QStringList lines;
    for (const Finding& f : failures.mid(0, 40))
        lines << QStringLiteral("%1 (%2:1)").arg(f.what).arg(f.ratio, 0, 'f', 2);
    return QStringLiteral("%1 below the mark:\n").arg(failures.size()) + lines.join('\n');
}

}  // namespace

class ContrastTest : public QObject {
    Q_OBJECT

private slots:
    void everySkinMeetsWcagAaOnEveryPage() {
        testing::TestEnvironment env;
        testing::RecordingNotices notices;
        TfmMain w(nullptr);
        // A result with an exempt (grey) row and the 76 data, so the grid shows every fill.
        std::vector<uint8_t> record(172, 0);
        record[0] = 172;                    // the size word
        record[44] = 1;                     // a result
        record[52] = 1;                     // shield exempt: a grey row
        record[50] = results::RESULT_OPEN;  // VBUS open: a failed row
        record[112] = results::kData76Tag;
        for (int i = 0; i < 10; ++i) record[113 + i] = static_cast<uint8_t>(0xA0 + i);
        w.DispatchInstrumentMessage(link::MSG_TEST_RESULT, record.data(), 172);
        w.edCalibrationVbus->setText(QStringLiteral("0.05Ω"));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        settings::TfmSettings dialog(&w);
        dialog.Fill(settings::EntriesFromSettings(settings::TInstrumentSettings{}));
        dialog.setModal(false);

        // Shown as well: the firmware bar and the serial under the verdict.
        w.firmwareBar->show();
        w.lbVerdictSerial->setText(QStringLiteral("SN-0042"));

        struct Page {
            QWidget* page;
            QWidget* focus;
            bool bigVerdict;
        };
        const Page pages[] = {{w.TabSheet1, w.btnTest, false},
                              {w.TabSheet1, w.btnTest, true},
                              {w.TabSheet2, w.SpeedButton5, false},
                              {w.TabSheet4, w.edPsw, false}};
        QList<Finding> failures;
        int measured = 0;
        for (int skin = 0; skin < platform::SkinList::kCount; ++skin) {
            platform::SkinList::Apply(skin);
            const QString name = platform::SkinList::Names().at(skin);
            for (const Page& p : pages) {
                w.ApplyBigVerdict(p.bigVerdict);
                w.spSkinPageControl1->setCurrentWidget(p.page);
                p.focus->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
                Meter meter(w.grab().toImage(), &w,
                            name + "/" + p.page->objectName() + (p.bigVerdict ? "/big" : ""));
                meter.AllTexts();
                meter.CaptionIcons(w.captionStrip);
                meter.FocusFrame(p.focus);
                if (p.page == w.TabSheet1) meter.GridLines(w.dgResult);
                if (p.bigVerdict) meter.TintedRows(w.dgResult, *w.ProductionPage());
                failures += meter.failures;
                measured += meter.measured;
            }
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            dialog.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            QRadioButton* radio = dialog.findChildren<QRadioButton*>().value(0);
            QVERIFY(radio);
            radio->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            Meter meter(dialog.grab().toImage(), &dialog, name + "/settings");
            meter.AllTexts();
            meter.FocusFrame(radio);
            failures += meter.failures;
            measured += meter.measured;
            dialog.hide();
            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
        }
        QVERIFY(measured > 23 * 40);
        QVERIFY2(failures.isEmpty(), qPrintable(Report(failures)));
    }

    // The records table on a grab of every skin: every cell's text on its row's ground, plain
    // rows and alternate ones, OK and NG, and the selected row.
    void everySkinsRecordsTableReads() {
        testing::TestEnvironment env;
        const QString storePath = env.path() + "/records.sqlite";
        {
            auto store = history::SqliteStore::Open(storePath);
            QVERIFY(store);
            std::vector<history::HistoryRecord> records;
            for (int i = 0; i < 6; ++i) {
                testing::SampleResult s;
                s.timeUtcMs += int64_t{i} * 60000;
                s.serial = "SN-" + std::to_string(i);
                s.lot = "L1";
                s.operatorName = "op";
                s.failed = i % 3 == 0 ? 1 : 0;
                records.push_back(testing::MakeSampleRecord(s));
            }
            QVERIFY((*store)->InsertMany(records));
        }
        records::RecordsWindow window(storePath);
        QSignalSpy refreshed(&window, &records::RecordsWindow::refreshed);
        window.show();
        QVERIFY(refreshed.wait(10000));
        QTableView* table = window.tvRecords;
        QVERIFY(table->model()->rowCount() >= 6);
        table->selectRow(1);
        QList<Finding> failures;
        int measured = 0;
        for (int skin = 0; skin < platform::SkinList::kCount; ++skin) {
            platform::SkinList::Apply(skin);
            table->setFocus();
            QCoreApplication::processEvents();
            QWidget* view = table->viewport();
            Meter meter(view->grab().toImage(), view,
                        platform::SkinList::Names().at(skin) + "/records");
            for (int row = 0; row < 6; ++row)
                for (int col = 0; col < table->model()->columnCount(); ++col) {
                    const QModelIndex index = table->model()->index(row, col);
                    if (index.data().toString().isEmpty()) continue;
                    meter.Text(QStringLiteral("row %1 column %2").arg(row).arg(col),
                               table->visualRect(index).adjusted(2, 2, -2, -2));
                }
            failures += meter.failures;
            measured += meter.measured;
        }
        QVERIFY(measured > 23 * 6 * 4);
        QVERIFY2(failures.isEmpty(), qPrintable(Report(failures)));
    }

    // Colours that a grab of the pages does not reach, in every skin: the verdict's states on
    // the verdict's ground, the records table's rows (plain and alternate, and the selection),
    // and the About item's icon in the menu, plain and highlighted.
    void everySkinsOtherColourPairsReachTheirMarks() {
        testing::TestEnvironment env;
        TfmMain w(nullptr);
        results::ProductionView& view = *w.ProductionPage();
        struct Pair {
            QString what;
            QColor ink, ground;
            double wanted;
        };
        // The colour a label shows, on the ground it fills.
        auto verdict = [&](const QString& what) {
            const QPalette p = w.lbResult->palette();
            return Pair{what, p.color(QPalette::WindowText), p.color(QPalette::Window),
                        core::kTextContrast};
        };
        // The most opaque pixel of an icon: its stroke.
        auto iconInk = [](const QIcon& icon, QIcon::Mode mode) {
            const QImage image = icon.pixmap(QSize(32, 32), mode).toImage();
            QColor ink;
            int alpha = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (const QColor c = image.pixelColor(x, y); c.alpha() > alpha) {
                        alpha = c.alpha();
                        ink = c;
                    }
            return ink;
        };
        QList<Finding> failures;
        int measured = 0;
        for (int skin = 0; skin < platform::SkinList::kCount; ++skin) {
            platform::SkinList::Apply(skin);
            const QPalette app = QApplication::palette();
            QList<Pair> pairs;
            view.ShowWaiting();
            pairs << verdict(QStringLiteral("verdict 等待测试"));
            view.ShowTesting();
            pairs << verdict(QStringLiteral("verdict 测试中"));
            view.ShowInterrupted("-");
            pairs << verdict(QStringLiteral("verdict 测试中断"));
            for (const uint8_t pass : {1, 0}) {
                w.CurrentResult = results::TTestResult{};
                w.CurrentResult.Bytes[44] = 1;
                w.CurrentResult.Bytes[45] = pass;
                view.ShowResult(QStringLiteral("SN"));
                pairs << verdict(QStringLiteral("verdict ") + w.lbResult->text());
            }
            pairs << Pair{"records text", app.color(QPalette::Text), app.color(QPalette::Base),
                          core::kTextContrast}
                  << Pair{"records text on alternate rows", app.color(QPalette::Text),
                          app.color(QPalette::AlternateBase), core::kTextContrast}
                  << Pair{"records selection", app.color(QPalette::HighlightedText),
                          app.color(QPalette::Highlight), core::kTextContrast}
                  << Pair{"menu About icon", iconInk(w.menuAbout->icon(), QIcon::Normal),
                          app.color(QPalette::Base), core::kGraphicContrast}
                  << Pair{"menu About icon highlighted",
                          iconInk(w.menuAbout->icon(), QIcon::Active),
                          app.color(QPalette::Highlight), core::kGraphicContrast};
            for (const Pair& p : pairs) {
                const double ratio =
                    core::ContrastRatio(p.ink.rgb() & 0xFFFFFF, p.ground.rgb() & 0xFFFFFF);
                if (ratio < p.wanted)
                    failures << Finding{platform::SkinList::Names().at(skin) + ": " + p.what,
                                        ratio};
                ++measured;
            }
        }
        QCOMPARE(measured, 23 * 10);
        QVERIFY2(failures.isEmpty(), qPrintable(Report(failures)));
    }
};

QTEST_MAIN(ContrastTest)
#include "contrast_test.moc"
