#include "ui/widgets/notices.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>
#include <algorithm>

namespace rx350::platform {
namespace {

// Room for the window manager's buttons and margins beside a box's title.
constexpr int kTitleBarButtons = 160;

// A short text makes a narrow box, and the window manager then cuts its title ("R…0"); the box
// keeps room for the title and the title bar's buttons.
void KeepTitleReadable(QMessageBox& box) {
    const int title = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle());
    const int width = std::max(kMinimumNoticeWidth, title + kTitleBarButtons);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

// A message box answers a button's letter typed without Alt; a barcode scanner typing into the
// window would answer it. Only Alt+letter (and Enter, Escape, the arrows, Tab) answers.
class PlainLettersIgnored final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::AltModifier) return false;
        const QString text = key->text();
        return !text.isEmpty() && text.at(0).isPrint() && !text.at(0).isSpace();
    }
};

int Run(QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
        const QFont* font = nullptr,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) {
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons,
                    QApplication::activeWindow());
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    PlainLettersIgnored filter;
    box.installEventFilter(&filter);
    for (QWidget* child : box.findChildren<QWidget*>()) child->installEventFilter(&filter);
    box.setTextFormat(Qt::PlainText);
    if (font)
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            label->setFont(*font);
    KeepTitleReadable(box);
    return box.exec();
}

// Latin letters half as wide as Chinese ones, all of one width: blanks pad both alike.
QFont ColumnFont() {
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("NSimSun"), QStringLiteral("新宋体"),
                      QStringLiteral("Noto Sans Mono CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei Mono"),
                      QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

class MessageBoxPresenter final : public NoticePresenter {
public:
    void Notice(const QString& text) override {
        Run(QMessageBox::Information, text, QMessageBox::Ok);
    }
    bool Question(const QString& text) override {
        // No is the default: an Enter meant for the window never agrees.
        return Run(QMessageBox::Information, text, QMessageBox::Yes | QMessageBox::No, nullptr,
                   QMessageBox::No) == QMessageBox::Yes;
    }
    void Error(const QString& text) override { Run(QMessageBox::Critical, text, QMessageBox::Ok); }
    void ColumnNotice(const QString& text) override {
        const QFont font = ColumnFont();
        Run(QMessageBox::Information, text, QMessageBox::Ok, &font);
    }
};

NoticePresenter* g_presenter = nullptr;

}  // namespace

NoticePresenter& Notices() {
    static MessageBoxPresenter fallback;
    return g_presenter ? *g_presenter : fallback;
}

void SetNoticePresenter(NoticePresenter* presenter) {
    g_presenter = presenter;
}

}  // namespace rx350::platform

namespace rx350 {
void ShowNotice(const QString& text) {
    platform::Notices().Notice(text);
}
void ShowColumnNotice(const QString& text) {
    platform::Notices().ColumnNotice(text);
}
}  // namespace rx350
