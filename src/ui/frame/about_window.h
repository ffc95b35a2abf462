// The About window: the program's picture, five of whose rectangles open the maker's contact
// links.
#pragma once

#include <QDialog>
#include <QList>
#include <QUrl>
#include <functional>
#include <span>

class QLabel;

namespace rx350::shell {

class TfmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfmAbout(QWidget* parent = nullptr);

    // Shows the picture decoded from `compressed`; one that does not decode leaves the
    // background.
    void LoadPicture(std::span<const uint8_t> compressed);

    // Pointer over the picture at (x, y): the hand over a link, the arrow elsewhere.
    void Image1MouseMove(int x, int y);
    // Any button over a link opens it.
    void Image1MouseDown(Qt::MouseButton button, int x, int y);
    // Keeps the client area at the picture's size.
    void FormResize();

    QLabel* Image1 = nullptr;
    // The program's version, over the picture.
    QLabel* lbVersion = nullptr;
    // The addresses the build was configured with, one label per link that has one.
    const QList<QLabel*>& Contacts() const { return contacts_; }
    // Opens a link with the system's handler; tests put a recorder here.
    std::function<void(const QUrl&)> OpenLink;

    // The title and the version line in the current language.
    void RetranslateUi();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QList<QLabel*> contacts_;
};

extern TfmAbout* fmAbout;

}  // namespace rx350::shell
