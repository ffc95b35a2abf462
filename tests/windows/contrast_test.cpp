// Every skin reads well: on a grab of each page and of the settings dialog in all 23 skins, text
// reaches 4.5:1 against its ground, and radio marks, focus frames and the result grid's lines
// 3:1 (WCAG 2.1 AA). The ground of a text is the commonest colour of its box, its ink the pixel
// that stands out most from that ground.
#include "core/contrast.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "link/instrument_link.h"
#include "link/protocol.h"
#include "platform/draw_grid.h"
#include "platform/skins.h"
#include "results/test_result.h"
#include "settings/settings_dialog.h"
#include "shell/main_window.h"
#include "support/test_support.h"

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
        record[0] = 172;  // the size word
        record[44] = 1;   // a result
        record[52] = 1;   // shield exempt: a grey row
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

        struct Page {
            QWidget* page;
            QWidget* focus;
        };
        const Page pages[] = {
            {w.TabSheet1, w.btnTest}, {w.TabSheet2, w.SpeedButton5}, {w.TabSheet4, w.edPsw}};
        QList<Finding> failures;
        int measured = 0;
        for (int skin = 0; skin < platform::SkinList::kCount; ++skin) {
            platform::SkinList::Apply(skin);
            const QString name = platform::SkinList::Names().at(skin);
            for (const Page& p : pages) {
                w.spSkinPageControl1->setCurrentWidget(p.page);
                p.focus->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
                Meter meter(w.grab().toImage(), &w, name + "/" + p.page->objectName());
                meter.AllTexts();
                meter.FocusFrame(p.focus);
                if (p.page == w.TabSheet1) meter.GridLines(w.dgResult);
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
};

QTEST_MAIN(ContrastTest)
#include "contrast_test.moc"
