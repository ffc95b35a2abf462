// The protocol console and the calibration page, offscreen.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QtTest>
#include <memory>
#include <vector>

#include "core/base/le_bytes.h"
#include "core/protocol/protocol.h"
#include "instrument/instrument_link.h"
#include "support/test_support.h"
#include "ui/frame/main_window.h"
#include "ui/pages/calibration_password.h"
#include "ui/preferences/options.h"
#include "ui/widgets/text_colours.h"

using namespace rx350;

namespace {

// The console starts with this single line and goes back to it after a clear, so several tests
// compare the whole console against it.
const QString kHint = QStringLiteral("第一次先点74认证，否则其它认证可能无响应.");

// An empty console yields an empty list; splitting empty text would give one empty string instead.
QStringList Lines(const QPlainTextEdit* memo) {
    return memo->toPlainText().isEmpty() ? QStringList()
                                         : memo->toPlainText().split(QLatin1Char('\n'));
}

}  // namespace

class ProtocolPageTest : public QObject {
    Q_OBJECT
    std::unique_ptr<rx350::testing::TestEnvironment> env_;
    // cleanup destroys the window before the environment. The window's destruction writes
    // settings, as the password test shows, and that must happen while the test environment still
    // exists.
    std::unique_ptr<TfmMain> window_;

    // Feeds a payload to the window as an instrument message of the given type; an empty vector is
    // passed with size 0.
    void Send(uint32_t type, const std::vector<uint8_t>& payload) {
        window_->DispatchInstrumentMessage(type, payload.data(),
                                           static_cast<uint32_t>(payload.size()));
    }
    QString LastConsoleLine() const { return Lines(window_->Memo1).last(); }
    // Clearing first makes setText a real change even when the same text is typed twice in a row,
    // so the password gate is checked again on every call.
    void Type(const QString& text) {
        window_->edPsw->clear();
        window_->edPsw->setText(text);
    }
    // Writes the record to the primary settings file, the file beside the program, which takes
    // precedence over the system-wide file.
    void ConfigurePassword(const QString& record) {
        QSettings ini(shell::Options::PrimaryPath(), QSettings::IniFormat);
        ini.setValue("Calibration/PasswordHash", record);
        ini.sync();
    }

private slots:
    // Each test gets a fresh environment and a fresh main window, so console lines and settings
    // from one test never reach the next.
    void init() {
        env_ = std::make_unique<rx350::testing::TestEnvironment>();
        window_ = std::make_unique<TfmMain>(nullptr);
    }
    void cleanup() {
        window_.reset();
        env_.reset();
    }

    void testConsoleAnswerLines() {
        QCOMPARE(Lines(window_->Memo1), QStringList{kHint});
        // An empty payload still writes a line: the prefix with nothing after it.
        Send(link::MSG_PROTOCOL_BYTES, {});
        QCOMPARE(LastConsoleLine(), QStringLiteral("收到: "));
        // Each byte is printed as two uppercase hex digits followed by a space, including the last
        // byte.
        Send(link::MSG_PROTOCOL_BYTES, {0x75, 0x01, 0xA2});
        QCOMPARE(LastConsoleLine(), QStringLiteral("收到: 75 01 A2 "));

        // In a 22-byte answer, the text starting at byte 1 is appended in parentheses and ends at
        // the first zero. Here bytes 1 to 4 give ABCD and byte 5 is zero, so the X at byte 6
        // appears only in the hex.
        std::vector<uint8_t> answer(22, 0);
        answer[0] = 0x74;
        const char* letters = "ABCD";
        std::copy(letters, letters + 4, answer.begin() + 1);
        answer[6] = 'X';
        Send(link::MSG_PROTOCOL_BYTES, answer);
        QVERIFY(LastConsoleLine().startsWith(QStringLiteral("收到: 74 41 42 43 44 00 58 00 ")));
        QVERIFY(LastConsoleLine().endsWith(QStringLiteral("00 (ABCD)")));

        // A zero in byte 1 ends the text at once, giving empty parentheses.
        answer[1] = 0;
        Send(link::MSG_PROTOCOL_BYTES, answer);
        QVERIFY(LastConsoleLine().endsWith(QStringLiteral("00 ()")));

        // The chip's text is 8-bit text of the Chinese code page.
        std::vector<uint8_t> chinese(22, 0x20);
        chinese[0] = 0x74;
        // Bytes 1 to 4 hold two 8-bit characters, and the zero at byte 5 ends the text before the
        // padding spaces.
        chinese[1] = 0xB2, chinese[2] = 0xE2, chinese[3] = 0xCA, chinese[4] = 0xD4, chinese[5] = 0;
        Send(link::MSG_PROTOCOL_BYTES, chinese);
        QVERIFY(LastConsoleLine().endsWith(QStringLiteral("(测试)")));

        // All 'Z' bytes: the first byte is 0x5A, not 0x74, yet the 22-byte case below still gets
        // its text. Of the lengths tried, only 22 bytes adds a parenthesised text; 23 and 21 get
        // hex only.
        std::vector<uint8_t> full(23, 'Z');
        Send(link::MSG_PROTOCOL_BYTES, full);
        QVERIFY(!LastConsoleLine().contains(QLatin1Char('(')));
        full.resize(22);
        Send(link::MSG_PROTOCOL_BYTES, full);
        // With no zero byte, the text runs to the end of the answer: bytes 1 to 21, which is 21 Z
        // characters.
        QVERIFY(LastConsoleLine().endsWith(QStringLiteral("5A (") + QString(21, QLatin1Char('Z')) +
                                           ")"));
        full.resize(21);
        Send(link::MSG_PROTOCOL_BYTES, full);
        QVERIFY(LastConsoleLine().endsWith(QStringLiteral("5A ")));
        // The hint plus the eight messages sent above make nine lines, one per message.
        QCOMPARE(Lines(window_->Memo1).size(), 9);
    }

    void testClearLeavesTheHint() {
        Send(link::MSG_PROTOCOL_BYTES, {0x01});
        // SpeedButton9 clears the console back to the hint alone. The second click shows that
        // clearing an already cleared console does not add a second hint.
        QTest::mouseClick(window_->SpeedButton9, Qt::LeftButton);
        QCOMPARE(Lines(window_->Memo1), QStringList{kHint});
        QTest::mouseClick(window_->SpeedButton9, Qt::LeftButton);
        QCOMPARE(Lines(window_->Memo1), QStringList{kHint});
    }

    void testOperationButtonsWithoutInstrumentShowNothing() {
        rx350::testing::RecordingNotices notices;
        // Without an instrument, none of these buttons may raise a notice or write to the console.
        for (QPushButton* b : {window_->SpeedButton2, window_->SpeedButton4, window_->RzBitBtn1,
                               window_->SpeedButton5, window_->SpeedButton6, window_->SpeedButton7,
                               window_->SpeedButton8, window_->btnCalibration})
            b->click();
        QVERIFY(notices.notices.isEmpty());
        QCOMPARE(Lines(window_->Memo1), QStringList{kHint});
    }

    void testPasswordGate() {
        // The calibration button starts disabled, and the password field hides what is typed.
        QVERIFY(!window_->btnCalibration->isEnabled());
        QCOMPARE(window_->edPsw->echoMode(), QLineEdit::Password);
        struct Case {
            const char* text;
            bool enabled;
        };
        // Only the exact built-in text enables the button. Case changes, an extra or missing
        // letter, a leading or trailing space, and empty text are all refused, so nothing is
        // trimmed or case-folded.
        const Case cases[] = {{"vorlen", true},   {"vorlenx", false}, {"vorle", false},
                              {"Vorlen", false},  {"VORLEN", false},  {" vorlen", false},
                              {"vorlen ", false}, {"", false}};
        for (const Case& c : cases) {
            Type(QString::fromUtf8(c.text));
            QCOMPARE(window_->btnCalibration->isEnabled(), c.enabled);
        }
        // Typing character by character: enabled exactly while the whole text matches.
        window_->edPsw->clear();
        // keyClicks sends real key events, so the gate is also checked on each edit: the full text
        // enables it and one backspace disables it again.
        QTest::keyClicks(window_->edPsw, "vorlen");
        QVERIFY(window_->btnCalibration->isEnabled());
        QTest::keyClick(window_->edPsw, Qt::Key_Backspace);
        QVERIFY(!window_->btnCalibration->isEnabled());
    }

    void testConfiguredPasswordReplacesTheDefault() {
        // A configured record with its own salt and 1000 iterations replaces the built-in one, so
        // the built-in password stops working.
        ConfigurePassword(protocol::MakePasswordRecord(QStringLiteral("Kal1bri€r"),
                                                       QByteArray("0123456789abcdef"), 1000));
        Type(QStringLiteral("vorlen"));
        QVERIFY(!window_->btnCalibration->isEnabled());
        Type(QStringLiteral("Kal1bri€r"));
        QVERIFY(window_->btnCalibration->isEnabled());
        Type(QStringLiteral("kal1bri€r"));
        QVERIFY(!window_->btnCalibration->isEnabled());
        // Nothing of the password is stored in the clear.
        QFile ini(shell::Options::PrimaryPath());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(!ini.readAll().contains("Kal1bri"));

        // Saving the skin at the end keeps the password's section.
        const QString record =
            shell::Options::ReadAdministratorValue(QStringLiteral("Calibration/PasswordHash"));
        // Destroying the window saves its settings; the password record must read back unchanged
        // afterwards, and a new window must accept it again.
        window_.reset();
        QCOMPARE(shell::Options::ReadAdministratorValue(QStringLiteral("Calibration/PasswordHash")),
                 record);
        window_ = std::make_unique<TfmMain>(nullptr);
        Type(QStringLiteral("Kal1bri€r"));
        QVERIFY(window_->btnCalibration->isEnabled());

        // A damaged record accepts nothing rather than falling back to the default.
        for (const char* bad :
             {"pbkdf2-sha256$0$00$"
              "00",
              "sha1$10$00$00", "pbkdf2-sha256$10$zz$00", "garbage",
              "pbkdf2-sha256$99999999$00$"
              "0000000000000000000000000000000000000000000000000000000000000000"}) {
            ConfigurePassword(QString::fromLatin1(bad));
            Type(QStringLiteral("vorlen"));
            QVERIFY2(!window_->btnCalibration->isEnabled(), bad);
        }
        // An empty value counts as no setting.
        ConfigurePassword(QString());
        Type(QStringLiteral("vorlen"));
        QVERIFY(window_->btnCalibration->isEnabled());
    }

    void testPasswordRecordComesOnlyFromTheAdministratorsFiles() {
        // Writes a skin index together with a password record to any settings path, creating its
        // folder first.
        const auto write = [](const QString& path, const QString& record) {
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QSettings ini(path, QSettings::IniFormat);
            ini.setValue("Options/SkinIndex", 3);
            ini.setValue("Calibration/PasswordHash", record);
            ini.sync();
        };
        const QByteArray salt("0123456789abcdef");
        // The user's fallback file is read for the skin, never for the password: whoever can
        // write it must not be able to set a password of their own.
        write(shell::Options::FallbackPath(),
              protocol::MakePasswordRecord(QStringLiteral("mine"), salt, 1000));
        Type(QStringLiteral("mine"));
        QVERIFY(!window_->btnCalibration->isEnabled());
        Type(QStringLiteral("vorlen"));  // the built-in record still holds
        QVERIFY(window_->btnCalibration->isEnabled());

        // A system-wide record stands when the file beside the program has none...
        write(shell::Options::SystemPath(),
              protocol::MakePasswordRecord(QStringLiteral("system"), salt, 1000));
        Type(QStringLiteral("system"));
        QVERIFY(window_->btnCalibration->isEnabled());
        Type(QStringLiteral("vorlen"));
        QVERIFY(!window_->btnCalibration->isEnabled());
        // ...and the file beside the program comes first.
        ConfigurePassword(protocol::MakePasswordRecord(QStringLiteral("beside"), salt, 1000));
        Type(QStringLiteral("beside"));
        QVERIFY(window_->btnCalibration->isEnabled());
        Type(QStringLiteral("system"));
        QVERIFY(!window_->btnCalibration->isEnabled());
    }

    // Derived keys are compared as hex. The 70-byte password in the last case is longer than the
    // 64-byte HMAC-SHA256 block, so the password is hashed before use.
    void testPasswordKeyIsPbkdf2HmacSha256() {
        struct Case {
            QByteArray password, salt;
            int iterations;
            const char* key;
        };
        const Case cases[] = {
            {"password", "salt", 1,
             "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
            {"password", "salt", 4096,
             "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
            {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
             "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1"},
            {QByteArray(70, 'k'), "salt", 3,
             "4ba3260ffd428c64d96cca0053c650980d43a80b139cbcab2f255d0f283184fd"},  // a key longer
                                                                                   // than one block
                                                                                   // is hashed
        };
        for (const Case& c : cases)
            QCOMPARE(protocol::DerivePasswordKey(c.password, c.salt, c.iterations).toHex(),
                     QByteArray(c.key));
    }

    void testIterationCountIsCappedForAKeyPress() {
        // A record asking for more work than a key press may take is refused, not run.
        const QByteArray salt("0123456789abcdef");
        protocol::PasswordRecord parsed;
        // A record made at exactly kMaxPasswordIterations still parses, so the cap is inclusive.
        QVERIFY(protocol::ParsePasswordRecord(
            protocol::MakePasswordRecord(QStringLiteral("x"), salt,
                                         protocol::kMaxPasswordIterations),
            &parsed));
        const QString tooMany = QStringLiteral(
                                    "pbkdf2-sha256$%1$30313233343536373839616263646566$"
                                    "00000000000000000000000000000000"
                                    "00000000000000000000000000000000")
                                    .arg(protocol::kMaxPasswordIterations + 1);
        // One iteration over the cap is refused both by the parser and by the gate, which then
        // accepts not even the built-in password.
        QVERIFY(!protocol::ParsePasswordRecord(tooMany, &parsed));
        ConfigurePassword(tooMany);
        Type(QStringLiteral("vorlen"));
        QVERIFY(!window_->btnCalibration->isEnabled());
        // The built-in record is within the cap.
        QVERIFY(protocol::ParsePasswordRecord(protocol::BuiltInPasswordRecord(), &parsed));
    }

    void testCalibrationAnswer() {
        // In the 76-byte calibration answer, bytes 48 to 51 hold status codes for D+, D-, VBUS and
        // GND, and byte 59 holds the verdict.
        std::vector<uint8_t> answer(76, 0);
        answer[48] = 5;  // D+ shorted to GND
        answer[49] = 6;  // D- shorted to VBUS
        answer[50] = 5;  // VBUS: a short code still shows the value
        answer[51] = 3;  // GND open
        answer[59] = 1;
        // The 32-bit little-endian value at offset 60 is VBUS in hundredths of an ohm: -5 is shown
        // as -0.05Ω.
        rx350::core::WriteI32LE(answer.data() + 60, -5);
        Send(link::MSG_CALIBRATION, answer);  // no click before: shown all the same
        QCOMPARE(window_->edCalibrationVbus->text(), QStringLiteral("-0.05Ω"));
        QCOMPARE(window_->edCalibrationGnd->text(), QStringLiteral("开路"));
        QCOMPARE(window_->edCalibrationDP->text(), QStringLiteral("与GND短路"));
        QCOMPARE(window_->edCalibrationDM->text(), QStringLiteral("与VBUS短路"));
        // A verdict byte of 1 gives the success text in green (0,128,0); the zero verdict below
        // gives the failure text in red.
        QCOMPARE(window_->lbCalibration->text(), QStringLiteral("校准成功!"));
        QCOMPARE(rx350::platform::WantedTextColour(window_->lbCalibration), QColor(0, 128, 0));

        std::fill(answer.begin(), answer.end(), 0);
        // Offset 68 holds D+: 150 hundredths is shown as 1.50Ω. A zero status code shows the value
        // rather than a status text.
        rx350::core::WriteI32LE(answer.data() + 68, 150);
        Send(link::MSG_CALIBRATION, answer);
        QCOMPARE(window_->edCalibrationVbus->text(), QStringLiteral("0.00Ω"));
        QCOMPARE(window_->edCalibrationDP->text(), QStringLiteral("1.50Ω"));
        QCOMPARE(window_->lbCalibration->text(), QStringLiteral("校准失败!"));
        QCOMPARE(rx350::platform::WantedTextColour(window_->lbCalibration), QColor(255, 0, 0));
        // The label must be at least as wide as its text needs, so the verdict is not cut off.
        QVERIFY(window_->lbCalibration->width() >= window_->lbCalibration->sizeHint().width());

        // A cut-off answer is refused as a message of the wrong size: it would show a verdict
        // built of zeros (or of the answer before it).
        answer[59] = 1;
        answer[50] = 3;
        rx350::testing::RecordingNotices notices;
        // Lengths of 55, 60 and 75 each raise the firmware-update notice and leave every field as
        // it was. Only the full 76 bytes is shown, where status code 3 in byte 50 turns VBUS into
        // its open-circuit text.
        for (uint32_t length : {55u, 60u, 75u})
            window_->DispatchInstrumentMessage(link::MSG_CALIBRATION, answer.data(), length);
        QCOMPARE(notices.notices, QStringList(3, QStringLiteral("必须更新固件才能正常工作！")));
        QCOMPARE(window_->edCalibrationDP->text(), QStringLiteral("1.50Ω"));
        QCOMPARE(window_->lbCalibration->text(), QStringLiteral("校准失败!"));
        window_->DispatchInstrumentMessage(link::MSG_CALIBRATION, answer.data(), 76);
        QCOMPARE(window_->edCalibrationVbus->text(), QStringLiteral("开路"));
        QCOMPARE(window_->lbCalibration->text(), QStringLiteral("校准成功!"));
    }
};

QTEST_MAIN(ProtocolPageTest)
#include "protocol_page_test.moc"
