// The firmware update's progress window: the transfer from its first tick, the blocks it sends,
// and a transfer that cannot be written, which must never end as a success.
#include "firmware/progress_window.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <vector>

#include "core/le_bytes.h"
#include "firmware/flash_image.h"
#include "link/protocol.h"
#include "shell/app_state.h"
#include "support/test_support.h"

using namespace rx350;
using namespace rx350::firmware;

class ProgressWindowTest : public QObject {
    Q_OBJECT

    struct Sent {
        uint8_t command;
        std::vector<uint8_t> payload;
        int eventsSeen;
    };

    std::vector<uint8_t> image_ = std::vector<uint8_t>(kFlashImageSize, 0);
    std::vector<Sent> sent_;
    int events_ = 0;
    int failAt_ = -1;  // the command (by count) whose write fails

    void Prepare(TfmProgress& window, uint32_t size) {
        for (uint32_t o = 0; o < kFlashImageSize; o += 4)
            core::WriteU32LE(&image_[o], o * 2654435761u);
        window.ImageData = image_.data();
        window.ImageSize = size;
        window.StartDelayMs = 0;
        window.SerialNumber = [] { return 0x01020304u; };
        window.SendCommand = [this](uint8_t command, const uint8_t* payload, int32_t length) {
            if (static_cast<int>(sent_.size()) == failAt_) return false;
            sent_.push_back({command, {payload, payload + length}, events_});
            // An event posted now must be handled before the next block goes out.
            QTimer::singleShot(0, [this] { ++events_; });
            return true;
        };
    }

private slots:
    void init() {
        sent_.clear();
        events_ = 0;
        failAt_ = -1;
        LanguageIndex = 0;
    }

    void sendsEveryBlockThenTheEndAndCloses() {
        testing::RecordingNotices notices;
        LanguageIndex = 2;
        TfmProgress window({}, 0);
        QCOMPARE(window.windowTitle(), QStringLiteral("正在更新固件"));
        QVERIFY(!window.Timer1->isActive());
        Prepare(window, 0x9000);
        QCOMPARE(window.exec(), int(QDialog::Accepted));

        QCOMPARE(window.windowTitle(), QStringLiteral("Updating System Firmware..."));
        QVERIFY(window.lbUpdate->text().startsWith(QStringLiteral("1.完成更新后")));
        QCOMPARE(window.spSkinGauge1->minimum(), 0x4000);
        QCOMPARE(window.spSkinGauge1->maximum(), 0x9000);
        QCOMPARE(window.spSkinGauge1->format(), QStringLiteral("Progress..."));
        QCOMPARE(int(sent_.size()), 11);
        for (int n = 0; n < 10; ++n) {
            const Sent& s = sent_[n];
            QCOMPARE(s.command, uint8_t(link::CMD_FIRMWARE_BLOCK));
            QCOMPARE(int(s.payload.size()), 2060);
            const uint32_t offset = 0x4000 + n * 2048;
            QCOMPARE(core::ReadU32LE(&s.payload[0]), 0x08000000u + offset);
            QCOMPARE(core::ReadU32LE(&s.payload[4]), uint32_t(n * 10));
            const uint32_t nonce = core::ReadU32LE(&s.payload[8]);
            QCOMPARE(RecoverImageWord(core::ReadU32LE(&s.payload[12 + 4 * 7]), 0x01020304u, nonce),
                     core::ReadU32LE(&image_[offset + 4 * 7]));
            if (n > 0) QVERIFY(s.eventsSeen > sent_[n - 1].eventsSeen);
        }
        QCOMPARE(sent_[10].command, uint8_t(link::CMD_FIRMWARE_DONE));
        QCOMPARE(sent_[10].payload, std::vector<uint8_t>{0x00});
        QVERIFY(notices.notices.isEmpty());
    }

    void aCommandThatCannotBeWrittenStopsTheTransferAsAFailure_data() {
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<int>("failAt");
        // Nothing is sent after the failed command: no further block, no end command.
        QTest::newRow("the fourth of ten blocks") << 0x9000 << 3;
        QTest::newRow("the end command after the only block") << 0x4800 << 1;
    }
    void aCommandThatCannotBeWrittenStopsTheTransferAsAFailure() {
        QFETCH(int, imageSize);
        QFETCH(int, failAt);
        testing::RecordingNotices notices;
        TfmProgress window({}, 0);
        Prepare(window, static_cast<uint32_t>(imageSize));
        failAt_ = failAt;
        QCOMPARE(window.exec(), int(QDialog::Rejected));
        QCOMPARE(int(sent_.size()), failAt);
        QCOMPARE(notices.notices, QStringList{QStringLiteral("更新失败,连接仪器失败!")});
    }

    void onlyTheTransferClosesTheWindow() {
        testing::RecordingNotices notices;
        TfmProgress window({}, 0);
        Prepare(window, 0x4800);
        QTimer::singleShot(0, &window, [&] {
            window.reject();  // Esc
            window.close();
            QVERIFY(window.isVisible());
        });
        QCOMPARE(window.exec(), int(QDialog::Accepted));
        QCOMPARE(int(sent_.size()), 2);
    }
};

QTEST_MAIN(ProgressWindowTest)
#include "progress_window_test.moc"
