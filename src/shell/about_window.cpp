/*
 * Shows the About dialog as a fixed-size picture decoded from compressed data, with a version
 * label in its bottom-right corner. The picture label forwards mouse moves and presses in picture
 * coordinates. The dialog asks the hotspot table for the cursor shape and the link, and opens the
 * link through its OpenLink function. Any resize is forced back to the picture's size, and a
 * language change re-runs the translated texts.
 */
#include "shell/about_window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include "shell/about_links.h"
#include "shell/program_picture.h"

#ifndef RX350_VERSION
// Used when the build supplies no version.
#define RX350_VERSION "0.0.0"
#endif

namespace rx350::shell {

TfmAbout* fmAbout = nullptr;

namespace {

// The picture; it reports the pointer in picture coordinates.
class PictureLabel final : public QLabel {
public:
    explicit PictureLabel(TfmAbout* owner) : QLabel(owner), owner_(owner) {
        // Tracking reports moves with no button held, which the hand cursor needs.
        setMouseTracking(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        // The label sits at (0, 0), so its local position is also the picture coordinate.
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
    // This background matches the version label's #e8e8e8, which is 232 in each channel.
    background.setColor(QPalette::Window, QColor(232, 232, 232));
    setPalette(background);
    setAutoFillBackground(true);

    Image1 = new PictureLabel(this);
    Image1->setObjectName("Image1");
    Image1->move(0, 0);
    // Clicks go through OpenLink, which here hands the URL to the desktop's default handler.
    OpenLink = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // The version, over the picture's bottom edge, where the picture has no text.
    lbVersion = new QLabel(this);
    lbVersion->setObjectName("lbVersion");
    lbVersion->setStyleSheet(
        QStringLiteral("QLabel { color: #000000; background: #e8e8e8; padding: 1px 4px; }"));
    RetranslateUi();

    setFixedSize(kPictureWidth, kPictureHeight);
    LoadPicture(ProgramPictureCompressed());
    // Keeps the version label stacked above the picture label.
    lbVersion->raise();
    // The dialog is centred on the primary screen when there is one, and otherwise stays where it
    // is.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfmAbout::RetranslateUi() {
    setWindowTitle(QCoreApplication::translate("About", "关于"));
    lbVersion->setText(QCoreApplication::translate("About", "版本 ") +
                       QString::fromUtf8(RX350_VERSION));
    // The label is sized to its new text first, so the move places it 6 pixels in from the right
    // and bottom edges.
    lbVersion->adjustSize();
    lbVersion->move(kPictureWidth - lbVersion->width() - 6,
                    kPictureHeight - lbVersion->height() - 6);
}

void TfmAbout::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The null check skips a language change that arrives before the label exists.
    if (event->type() == QEvent::LanguageChange && lbVersion) RetranslateUi();
}

void TfmAbout::LoadPicture(std::span<const uint8_t> compressed) {
    const QImage picture = DecodePicture(compressed);
    // When the picture cannot be decoded, the label is left empty but is still sized to the
    // picture.
    if (picture.isNull()) {
        Image1->clear();
    } else {
        Image1->setPixmap(QPixmap::fromImage(picture));
    }
    Image1->resize(kPictureWidth, kPictureHeight);
}

void TfmAbout::Image1MouseMove(int x, int y) {
    if (AboutHandCursorAt(x, y)) {
        Image1->setCursor(Qt::PointingHandCursor);
    } else {
        Image1->unsetCursor();
    }
}

// The button is ignored, so any button opens the link under the pointer.
void TfmAbout::Image1MouseDown(Qt::MouseButton, int x, int y) {
    if (const auto link = AboutLinkAt(x, y)) {
        const std::string_view target = AboutLinkTarget(*link);
        // The size is passed explicitly because a string_view need not end in a null.
        OpenLink(QUrl(QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size()))));
    }
}

void TfmAbout::FormResize() {
    // Called from resizeEvent, so any attempt to resize snaps back to the picture's width and
    // height.
    if (height() != kPictureHeight) resize(width(), kPictureHeight);
    if (width() != kPictureWidth) resize(kPictureWidth, height());
}

void TfmAbout::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

}  // namespace rx350::shell
