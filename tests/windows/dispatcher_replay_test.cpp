// The fuzz corpus of the message stream, and a long stream of random messages of every type and
// length, through a real main window's dispatcher: the window part that the fuzzer leaves out.
// Run under the address sanitizer by the test command, like every window test.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <memory>
#include <random>
#include <vector>

#include "core/protocol/framing.h"
#include "instrument/instrument_link.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/pages/data_window.h"

using namespace rx350;

namespace {

const QString kFirmwareNotice = QStringLiteral("必须更新固件才能正常工作！");

}  // namespace

class DispatcherReplayTest : public QObject {
    Q_OBJECT
    std::unique_ptr<testing::TestEnvironment> env_;
    std::unique_ptr<testing::RecordingNotices> notices_;
    std::unique_ptr<TfmMain> window_;
    std::unique_ptr<link::TFrameAssembler> assembler_;
    int consoleAnswers_ = 0;

    void Feed(const uint8_t* body) {
        assembler_->FeedReport(body);
        if (!assembler_->Complete.load()) return;
        assembler_->Complete.store(false);
        if (assembler_->Type == link::MSG_PROTOCOL_BYTES) ++consoleAnswers_;
        window_->DispatchInstrumentMessage(assembler_->Type, assembler_->Data, assembler_->Length);
    }
    void ExpectASaneWindow() {
        const QStringList verdicts{"OK", "NG", "测试中", "等待测试", "测试中断", ""};
        QVERIFY(verdicts.contains(window_->lbResult->text()));
        // A text may carry line breaks of its own; the next raw-bytes line trims the log again.
        const uint8_t raw = 0x5A;
        window_->DispatchInstrumentMessage(link::MSG_RAW_BYTES, &raw, 1);
        QVERIFY(window_->memoEngneer->document()->blockCount() <= 501);
        QCOMPARE(window_->memoEngneer->document()->lastBlock().text(), QStringLiteral("收到:5A "));
        QVERIFY(window_->Memo1->document()->blockCount() >= 1 + consoleAnswers_);
        for (const QString& notice : notices_->notices) QCOMPARE(notice, kFirmwareNotice);
    }

private slots:
    void init() {
        env_ = std::make_unique<testing::TestEnvironment>();
        notices_ = std::make_unique<testing::RecordingNotices>();
        window_ = std::make_unique<TfmMain>(nullptr);
        results::fmData = new results::TfmData(window_.get());
        assembler_ = std::make_unique<link::TFrameAssembler>();
        consoleAnswers_ = 0;
    }
    void cleanup() {
        window_.reset();
        results::fmData = nullptr;
        notices_.reset();
        env_.reset();
    }

    // Records of a repeat byte and a 64-byte body, as the fuzz target reads them.
    void theFuzzCorpus() {
        const QDir corpus(QStringLiteral(RX350_SOURCE_DIR "/tests/fuzz/corpus/message_stream"));
        const QStringList files = corpus.entryList(QDir::Files);
        QVERIFY(!files.isEmpty());
        for (const QString& name : files) {
            QFile file(corpus.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            assembler_->State = 0;
            uint32_t reports = 0;
            for (qsizetype pos = 0; pos + 65 <= bytes.size() && reports < 4096; pos += 65) {
                const auto repeat = static_cast<uint8_t>(bytes[pos]);
                const uint32_t count = repeat >= 0xF0 ? 1u << (repeat - 0xF0) : 1u;
                for (uint32_t i = 0; i < count && reports < 4096; ++i, ++reports)
                    Feed(reinterpret_cast<const uint8_t*>(bytes.constData() + pos + 1));
            }
            ExpectASaneWindow();
        }
    }

    void randomMessagesOfEveryTypeAndLength() {
        std::mt19937 random(350);
        const uint32_t types[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 17, 0, 12, 0xFFFFFFFF};
        std::vector<uint8_t> payload;
        for (int m = 0; m < 3000; ++m) {
            const uint32_t type = types[random() % std::size(types)];
            // Mostly around the sizes the types read, sometimes far off.
            const uint32_t length = random() % 4 == 0 ? random() % 2000 : random() % 200;
            payload.resize(length);
            for (auto& byte : payload) byte = static_cast<uint8_t>(random());
            if (type == link::MSG_TEST_RESULT && length >= 2 && random() % 2 == 0) {
                payload[0] = 172;
                payload[1] = 0;
            }
            link::FrameMessage(type, payload.data(), length, [&](const uint8_t* report) {
                Feed(report + 1);
                return true;
            });
        }
        ExpectASaneWindow();
        QVERIFY(window_->CurrentResult.Size() == 172 || window_->CurrentResult.Size() == 0);
    }

    // The logs are the program's own writing: an undo history would keep every line they ever
    // held, and a long session's memory would grow with every message.
    void theLogsKeepNoUndoHistory() {
        std::vector<uint8_t> payload(22, 0x41);
        for (int m = 0; m < 700; ++m) {
            window_->DispatchInstrumentMessage(link::MSG_RAW_BYTES, payload.data(), 4);
            window_->DispatchInstrumentMessage(link::MSG_TEXT, payload.data(), 3);
            window_->DispatchInstrumentMessage(link::MSG_PROTOCOL_BYTES, payload.data(), 22);
        }
        QCOMPARE(window_->memoEngneer->document()->availableUndoSteps(), 0);
        QCOMPARE(window_->Memo1->document()->availableUndoSteps(), 0);
        QVERIFY(window_->memoEngneer->document()->blockCount() <= 502);
        QCOMPARE(window_->Memo1->document()->blockCount(), 701);
    }
};

QTEST_MAIN(DispatcherReplayTest)
#include "dispatcher_replay_test.moc"
