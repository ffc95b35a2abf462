// The splash and About windows: the picture, the splash's black frame, the About window's links,
// cursor and pinned size.
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <vector>

#include "shell/about_window.h"
#include "shell/lzhuf.h"
#include "shell/program_picture.h"
#include "shell/splash_window.h"

using namespace rx350::shell;

class AboutSplashTest : public QObject {
    Q_OBJECT

    static QImage Shown(QLabel* label) { return label->pixmap().toImage(); }

    static bool EdgeIsBlack(const QImage& image) {
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, 0) != qRgb(0, 0, 0) ||
                image.pixel(x, image.height() - 1) != qRgb(0, 0, 0))
                return false;
        for (int y = 0; y < image.height(); ++y)
            if (image.pixel(0, y) != qRgb(0, 0, 0) ||
                image.pixel(image.width() - 1, y) != qRgb(0, 0, 0))
                return false;
        return true;
    }

private slots:
    void pictureDecodesToTheProgramsBitmap() {
        const QImage picture = DecodePicture(ProgramPictureCompressed());
        QCOMPARE(picture.size(), QSize(489, 458));
        QCOMPARE(DecodePicture({}).isNull(), true);  // an empty resource is no picture
    }

    void splashFramesThePictureInBlack() {
        TfmStart splash;
        const QImage shown = Shown(splash.Image1);
        QCOMPARE(shown.size(), QSize(489, 458));
        QCOMPARE(splash.size(), QSize(489, 458));
        QVERIFY(EdgeIsBlack(shown));
        // Only the outermost pixels: the next ring keeps the picture.
        const QImage original = DecodePicture(ProgramPictureCompressed());
        QCOMPARE(shown.pixel(1, 1), original.pixel(1, 1));
        QCOMPARE(shown.pixel(487, 456), original.pixel(487, 456));
    }

    void aboutShowsThePictureWithoutAFrame() {
        TfmAbout about;
        QCOMPARE(about.windowTitle(), QStringLiteral("关于"));
        QVERIFY(about.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(about.palette().color(QPalette::Window), QColor(232, 232, 232));
        const QImage shown = Shown(about.Image1);
        QCOMPARE(shown.size(), QSize(489, 458));
        QVERIFY(shown.pixel(0, 0) != qRgb(0, 0, 0));
        QVERIFY(!EdgeIsBlack(shown));
    }

    void damagedPictureLeavesTheWindowsEmpty() {
        std::vector<uint8_t> damaged = EncodeCompressed(std::vector<uint8_t>(100, 'x'));
        TfmAbout about;
        about.LoadPicture(damaged);
        QVERIFY(about.Image1->pixmap().isNull());
        QCOMPARE(about.size(), QSize(489, 458));
        TfmStart splash;
        splash.LoadPicture(std::span<const uint8_t>(damaged.data(), 5));
        QVERIFY(splash.Image1->pixmap().isNull());
    }

    void aboutNamesTheVersion() {
        TfmAbout about;
        QCOMPARE(about.lbVersion->text(),
                 QStringLiteral("版本 ") + QStringLiteral(RX350_TEST_VERSION));
        QVERIFY(QRect(QPoint(0, 0), about.size()).contains(about.lbVersion->geometry()));
    }

    void clicksOpenTheLinkUnderThePointer() {
        TfmAbout about;
        QStringList opened;
        about.OpenLink = [&](const QUrl& url) { opened << url.toString(); };
        struct Case {
            int x, y;
            Qt::MouseButton button;
            const char* expected;
        };
        const Case cases[] = {
            {142, 232, Qt::LeftButton, "mailto:"},
            {141, 232, Qt::LeftButton, nullptr},
            {341, 262, Qt::LeftButton, "mailto:"},
            {342, 262, Qt::LeftButton, nullptr},
            {200, 318, Qt::LeftButton, "https://www."},  // the web site's top row opens it too
            {200, 346, Qt::LeftButton, "https://www."},
            {370, 372, Qt::LeftButton, "https://www."},
            {371, 372, Qt::LeftButton, nullptr},
            {200, 215, Qt::LeftButton, "xmpp:"},
            {200, 300, Qt::RightButton, "https://shop."},
            {200, 240, Qt::MiddleButton, "mailto:"},
            {20, 20, Qt::LeftButton, nullptr},
        };
        for (const Case& c : cases) {
            opened.clear();
            QTest::mouseClick(about.Image1, c.button, Qt::NoModifier, QPoint(c.x, c.y));
            if (c.expected == nullptr) {
                QVERIFY2(opened.isEmpty(), qPrintable(QString("%1,%2").arg(c.x).arg(c.y)));
            } else {
                QCOMPARE(opened.size(), 1);
                QVERIFY2(opened[0].startsWith(c.expected), qPrintable(opened[0]));
            }
        }
        // The two web sites are different addresses.
        opened.clear();
        about.Image1MouseDown(Qt::LeftButton, 200, 330);
        about.Image1MouseDown(Qt::LeftButton, 200, 360);
        QCOMPARE(opened.size(), 2);
        QVERIFY(opened[0] != opened[1]);
    }

    void cursorIsTheHandOverLinksButNotTheWebSitesTopRow() {
        TfmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        struct Case {
            int x, y;
            bool hand;
        };
        for (const Case c : {Case{200, 318, false}, Case{200, 319, true}, Case{142, 232, true},
                             Case{255, 230, true}, Case{256, 230, false}, Case{370, 372, true},
                             Case{260, 317, true}, Case{261, 317, false}, Case{10, 10, false}}) {
            QTest::mouseMove(about.Image1, QPoint(c.x, c.y));
            QCOMPARE(about.Image1->cursor().shape(),
                     c.hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
        }
    }

    void resizingKeepsTheClientArea() {
        TfmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        about.resize(700, 200);
        about.setGeometry(10, 10, 300, 900);
        QCOMPARE(about.size(), QSize(489, 458));
    }
};

QTEST_MAIN(AboutSplashTest)
#include "about_splash_test.moc"
