// The splash and About windows: the picture, the splash's black frame, the About window's links,
// cursor and pinned size.
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/about_links.h"
#include "core/codec/lzhuf.h"
#include "ui/frame/about_window.h"
#include "ui/frame/splash_window.h"
#include "ui/widgets/program_picture.h"

using namespace rx350::shell;

// Each private slot is one test case and builds its own windows, so no case depends on another's
// state.
class AboutSplashTest : public QObject {
    Q_OBJECT

    static QImage Shown(QLabel* label) { return label->pixmap().toImage(); }

    // Reads only the one-pixel border, rows first and then columns, and stops at the first pixel
    // that is not pure black.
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
        // The picture is kept compressed and must decode to exactly 489×458, the size both windows
        // take.
        const QImage picture = DecodePicture(ProgramPictureCompressed());
        QCOMPARE(picture.size(), QSize(489, 458));
        QCOMPARE(DecodePicture({}).isNull(), true);  // an empty resource is no picture
    }

    void splashFramesThePictureInBlack() {
        // The splash sizes itself to the picture and blackens its outermost ring of pixels.
        TfmStart splash;
        const QImage shown = Shown(splash.Image1);
        QCOMPARE(shown.size(), QSize(489, 458));
        QCOMPARE(splash.size(), QSize(489, 458));
        QVERIFY(EdgeIsBlack(shown));
        // Only the outermost pixels: the next ring keeps the picture.
        const QImage original = DecodePicture(ProgramPictureCompressed());
        // 487 and 456 are one less than the last column 488 and row 457: opposite corners of the
        // second ring.
        QCOMPARE(shown.pixel(1, 1), original.pixel(1, 1));
        QCOMPARE(shown.pixel(487, 456), original.pixel(487, 456));
    }

    void aboutShowsThePictureWithoutAFrame() {
        // The About window is titled 关于, stays above other windows and fills with grey
        // 232,232,232; its picture has the same size but no black border.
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
        // A compressed stream of 100 'x' bytes decodes to no picture; the splash gets only its
        // first 5 bytes, and the About window keeps its 489×458 size.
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
        // The label reads 版本 and the test version, and must lie wholly inside the window,
        // unclipped.
        QCOMPARE(about.lbVersion->text(),
                 QStringLiteral("版本 ") + QStringLiteral(RX350_TEST_VERSION));
        QVERIFY(QRect(QPoint(0, 0), about.size()).contains(about.lbVersion->geometry()));
    }

    void theLinkRectanglesAndTheHandFollowThePicture() {
        struct Case {
            int x, y;
            std::optional<AboutLink> link;
            bool hand;
        };
        // Each case is a point in picture coordinates, the link expected there and whether the
        // hand shows; pairs like 142/141 pin a rectangle's edge one pixel inside and outside.
        const Case cases[] = {
            {142, 232, AboutLink::Email, true},
            {141, 232, std::nullopt, false},
            {341, 262, AboutLink::Email, true},
            {342, 262, std::nullopt, false},
            {200, 318, AboutLink::Web, false},  // the web site's top row opens it, without the hand
            {200, 319, AboutLink::Web, true},
            {200, 346, AboutLink::SecondWeb, true},
            {370, 372, AboutLink::SecondWeb, true},
            {371, 372, std::nullopt, false},
            {200, 215, AboutLink::InstantMessaging, true},
            {255, 230, AboutLink::InstantMessaging, true},
            {256, 230, std::nullopt, false},
            {260, 317, AboutLink::OnlineShop, true},
            {261, 317, std::nullopt, false},
            {20, 20, std::nullopt, false},
        };
        for (const Case& c : cases) {
            const QString where = QStringLiteral("%1,%2").arg(c.x).arg(c.y);
            QVERIFY2(AboutLinkAt(c.x, c.y) == c.link, qPrintable(where));
            QVERIFY2(AboutHandCursorAt(c.x, c.y) == c.hand, qPrintable(where));
        }
    }

    // What the build was configured with reaches the window: a set address opens from its
    // rectangle and is written there; an empty one shows and opens nothing. No address is a
    // placeholder on the reserved example domains.
    void aboutShowsTheConfiguredContactsAndNoPlaceholder() {
        TfmAbout about;
        // Shown and exposed first, so the simulated clicks and moves below reach the picture
        // label.
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QStringList opened;
        // Replacing OpenLink makes each click record its URL here.
        about.OpenLink = [&](const QUrl& url) { opened << url.toString(); };
        // What this build's cache holds, as CMake wrote it.
        QFile cache(QStringLiteral(RX350_BINARY_DIR "/CMakeCache.txt"));
        QVERIFY(cache.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(cache.readAll()).split(QLatin1Char('\n'));
        // Finds the line starting RX350_ABOUT_<name>: and returns all after its first '=', so
        // RX350_ABOUT_EMAIL:STRING=a=b gives a=b; a missing entry gives empty.
        auto cached = [&](const char* name) {
            const QString key = QStringLiteral("RX350_ABOUT_%1:").arg(QLatin1String(name));
            for (const QString& line : lines)
                if (line.startsWith(key)) return line.section(QLatin1Char('='), 1).toStdString();
            return std::string();
        };
        const std::pair<AboutLink, std::string> configured[] = {
            {AboutLink::Email, cached("EMAIL")},
            {AboutLink::Web, cached("WEB")},
            {AboutLink::SecondWeb, cached("SECOND_WEB")},
            {AboutLink::InstantMessaging, cached("CHAT")},
            {AboutLink::OnlineShop, cached("SHOP")},
        };
        int set = 0;
        for (const auto& [link, value] : configured) {
            // The compiled-in target must equal the cache value exactly, empty included.
            QCOMPARE(std::string(AboutLinkTarget(link)), value);
            QVERIFY(AboutLinkTarget(link).find("example.") == std::string_view::npos);
            // Every link checked here must have an entry in kAboutHotspots, because the search
            // result is dereferenced without a check.
            const AboutHotspot spot =
                *std::find_if(std::begin(kAboutHotspots), std::end(kAboutHotspots),
                              [link = link](const AboutHotspot& h) { return h.link == link; });
            // Four pixels right of the rectangle's left edge and two above its bottom: just inside
            // its bottom-left corner.
            const QPoint inside(spot.left + 4, spot.bottom - 2);
            opened.clear();
            QTest::mouseClick(about.Image1, Qt::LeftButton, Qt::NoModifier, inside);
            // Moving after the click lets the cursor shape follow the point being hovered.
            QTest::mouseMove(about.Image1, inside);
            // An unset address must neither open on click nor turn the cursor into a hand; a set
            // one opens exactly once, with its own value.
            if (value.empty()) {
                QVERIFY(opened.isEmpty());
                QCOMPARE(about.Image1->cursor().shape(), Qt::ArrowCursor);
            } else {
                ++set;
                QCOMPARE(opened, QStringList{QString::fromStdString(value)});
                QCOMPARE(about.Image1->cursor().shape(), Qt::PointingHandCursor);
            }
        }
        // Contacts lists only the set addresses, so its size must equal the count gathered above.
        QCOMPARE(about.Contacts().size(), set);
        for (QLabel* label : about.findChildren<QLabel*>())
            QVERIFY2(!label->text().contains(QStringLiteral("example."), Qt::CaseInsensitive),
                     qPrintable(label->text()));
        QVERIFY(about.lbVersion->isVisible());
        QVERIFY(about.lbVersion->text().contains(QStringLiteral(RX350_TEST_VERSION)));
    }

    // Neither a resize nor a new geometry may change the client size, which stays 489×458.
    void resizingKeepsTheClientArea() {
        TfmAbout about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        about.resize(700, 200);
        about.setGeometry(10, 10, 300, 900);
        QCOMPARE(about.size(), QSize(489, 458));
    }
};

// QTEST_MAIN runs every slot; the moc include is needed because the Q_OBJECT class lives in this
// source file.
QTEST_MAIN(AboutSplashTest)
#include "about_splash_test.moc"
