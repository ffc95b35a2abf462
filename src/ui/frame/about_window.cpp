/*
 * Builds the About dialog: a fixed-size picture with the version label and one contact label per
 * configured link laid over it. The overlaid labels let the mouse through. The picture label
 * passes pointer moves and presses to the dialog, which finds the link under the point with
 * AboutLinkAt and opens its target through OpenLink. RetranslateUi rebuilds every text on a
 * language change. It reads each contact's link and target back from the properties stored on its
 * label.
 */
#include "ui/frame/about_window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include "core/app/about_links.h"
#include "ui/widgets/program_picture.h"

#ifndef RX350_VERSION
#define RX350_VERSION "0.0.0"
#endif

namespace rx350::shell {

// Null until the dialog is made; the main window's About handler shows it only when set.
TfmAbout* fmAbout = nullptr;

namespace {

// Whitespace is trimmed, so a target made only of spaces counts as empty and hides its link.
QString TargetOf(AboutLink link) {
    const std::string_view target = AboutLinkTarget(link);
    return QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size())).trimmed();
}

// What a link's rectangle says: its kind and the address without the scheme a reader does not
// need (mailto:, xmpp: and what follows "?").
QString ContactText(AboutLink link, const QString& target) {
    QString shown = target;
    for (const char* scheme : {"mailto:", "xmpp:"})
        if (shown.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            shown = shown.mid(static_cast<qsizetype>(qstrlen(scheme)));
    // The query is cut only when a scheme was removed. Example: "mailto:name?subject=x" becomes
    // "name", while a web address keeps any "?".
    if (shown != target) shown = shown.section(QLatin1Char('?'), 0, 0);
    switch (link) {
        case AboutLink::Email:
            return QCoreApplication::translate("About", "电子邮件: ") + shown;
        case AboutLink::InstantMessaging:
            return QCoreApplication::translate("About", "在线交流: ") + shown;
        case AboutLink::OnlineShop:
            return QCoreApplication::translate("About", "网上商店: ") + shown;
        case AboutLink::Web:
        case AboutLink::SecondWeb:
            return QCoreApplication::translate("About", "网址: ") + shown;
    }
    // Reached only for a value outside the enumerators; the address is then shown bare.
    return shown;
}

// The picture; it reports the pointer in picture coordinates.
class PictureLabel final : public QLabel {
public:
    explicit PictureLabel(TfmAbout* owner) : QLabel(owner), owner_(owner) {
        // With tracking on, moves arrive with no button held, so the cursor can change on hover.
        setMouseTracking(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        const QPoint p = event->position().toPoint();
        owner_->Image1MouseMove(p.x(), p.y());
    }
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint p = event->position().toPoint();
        owner_->Image1MouseDown(event->button(), p.x(), p.y());
    }

private:
    TfmAbout* owner_;
};

}  // namespace

TfmAbout::TfmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName("fmAbout");
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(232, 232, 232));
    setPalette(background);
    // The grey fills whatever the picture leaves bare, as when it fails to decode.
    setAutoFillBackground(true);

    Image1 = new PictureLabel(this);
    Image1->setObjectName("Image1");
    Image1->move(0, 0);
    OpenLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // The version, over the picture's bottom edge, where the picture has no text.
    lbVersion = new QLabel(this);
    lbVersion->setObjectName("lbVersion");
    lbVersion->setStyleSheet(
        QStringLiteral("QLabel { color: #000000; background: #e8e8e8; padding: 1px 4px; }"));
    // Run before any contact exists, so it sets only the title and version here. The contacts get
    // their text from ContactText as they are made.
    RetranslateUi();

    // The configured contacts, each written into its link rectangle; a link the build left
    // empty shows nothing and opens nothing.
    for (const AboutHotspot& spot : kAboutHotspots) {
        const QString target = TargetOf(spot.link);
        if (target.isEmpty()) continue;
        auto* contact = new QLabel(ContactText(spot.link, target), this);
        // The link and target stored as properties are what RetranslateUi reads to rebuild the
        // label's text.
        contact->setObjectName(QStringLiteral("lbContact%1").arg(static_cast<int>(spot.link)));
        contact->setProperty("link", static_cast<int>(spot.link));
        contact->setProperty("target", target);
        contact->setStyleSheet(
            QStringLiteral("QLabel { color: #164280; background: transparent; }"));
        // The rectangle's edges are inclusive, hence the +1: left 10 and right 109 give a width of
        // 100.
        contact->setGeometry(spot.left, spot.top, spot.right - spot.left + 1,
                             spot.bottom - spot.top + 1);
        // Clicks and the pointer belong to the picture beneath, which knows the rectangles.
        contact->setAttribute(Qt::WA_TransparentForMouseEvents);
        contacts_ << contact;
    }

    setFixedSize(kPictureWidth, kPictureHeight);
    LoadPicture(ProgramPictureCompressed());
    // Raised so the contact labels and then the version stay above the picture label.
    for (QLabel* contact : contacts_) contact->raise();
    lbVersion->raise();
    // Centred on the primary screen's free area; with no screen the position is left to Qt.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfmAbout::RetranslateUi() {
    setWindowTitle(QCoreApplication::translate("About", "关于"));
    lbVersion->setText(QCoreApplication::translate("About", "版本 ") +
                       QString::fromUtf8(RX350_VERSION));
    lbVersion->adjustSize();
    // adjustSize first, so the label fits its new text. It then sits 6 pixels in from the
    // picture's bottom-right corner.
    lbVersion->move(kPictureWidth - lbVersion->width() - 6,
                    kPictureHeight - lbVersion->height() - 6);
    for (QLabel* contact : contacts_)
        contact->setText(ContactText(static_cast<AboutLink>(contact->property("link").toInt()),
                                     contact->property("target").toString()));
}

void TfmAbout::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // lbVersion is still null before the constructor makes it, so an early LanguageChange is
    // skipped.
    if (event->type() == QEvent::LanguageChange && lbVersion) RetranslateUi();
}

void TfmAbout::LoadPicture(std::span<const uint8_t> compressed) {
    const QImage picture = DecodePicture(compressed);
    // A picture that does not decode leaves the label empty, so the background shows.
    if (picture.isNull()) {
        Image1->clear();
    } else {
        Image1->setPixmap(QPixmap::fromImage(picture));
    }
    // Full picture size either way, so the label gets the pointer over the whole window.
    Image1->resize(kPictureWidth, kPictureHeight);
}

void TfmAbout::Image1MouseMove(int x, int y) {
    const auto link = AboutLinkAt(x, y);
    // The hand shows only where AboutHandCursorAt agrees, a link lies there and that link has a
    // non-empty target.
    if (AboutHandCursorAt(x, y) && link && !TargetOf(*link).isEmpty()) {
        Image1->setCursor(Qt::PointingHandCursor);
    } else {
        Image1->unsetCursor();
    }
}

// The button is not looked at: any button opens the link.
void TfmAbout::Image1MouseDown(Qt::MouseButton, int x, int y) {
    if (const auto link = AboutLinkAt(x, y)) {
        const QString target = TargetOf(*link);
        if (!target.isEmpty()) OpenLink(QUrl(target));
    }
}

void TfmAbout::FormResize() {
    // Each size is corrected on its own. The resize comes back through resizeEvent, which then
    // finds both right and stops.
    if (height() != kPictureHeight) resize(width(), kPictureHeight);
    if (width() != kPictureWidth) resize(kPictureWidth, height());
}

void TfmAbout::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

}  // namespace rx350::shell
