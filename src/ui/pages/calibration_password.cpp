/*
 * Checks a typed password against a stored PBKDF2-HMAC-SHA256 record, and builds such records.
 * IsCalibrationPassword takes the configured record, or the built-in one when the administrator
 * value is empty, and parses it into iterations, salt and key. It then derives a key from the
 * UTF-8 of the typed text with that salt and count, and compares the two keys without stopping at
 * the first difference. A record that fails to parse makes every check false.
 */
#include "ui/pages/calibration_password.h"

#include <QCryptographicHash>
#include <QStringList>
#include <cstring>

#include "ui/preferences/options.h"

namespace rx350::protocol {
namespace {

constexpr char kScheme[] = "pbkdf2-sha256";
constexpr int kKeySize = 32;
constexpr int kMinIterations = 1;

// The instrument's usual password, as a record.
constexpr char kBuiltInRecord[] =
    "pbkdf2-sha256$10000$5d0c8a3b6f41e2973c18d4a0b7e5f926$"
    "8fcceaa4a61a51537b760babba601533ac03c3113cc990c9b5e9e73004236733";

// Only the sizes are compared early. After that, every byte pair is XORed into diff, so the time
// taken does not depend on where the keys differ.
bool ConstantTimeEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

QByteArray DerivePasswordKey(const QByteArray& password, const QByteArray& salt, int iterations) {
    // HMAC with its padded keys made once and two hash objects reused: every iteration is two
    // hashes and no allocation, which is what keeps a key press short.
    constexpr int kBlock = 64;
    // As HMAC requires, a key longer than the 64-byte SHA-256 block is hashed first, and any key
    // is then zero-padded to the block.
    QByteArray key = password.size() > kBlock
                         ? QCryptographicHash::hash(password, QCryptographicHash::Sha256)
                         : password;
    key.resize(kBlock, '\0');
    QByteArray innerPad(kBlock, '\0'), outerPad(kBlock, '\0');
    for (int i = 0; i < kBlock; ++i) {
        innerPad[i] = static_cast<char>(key[i] ^ 0x36);
        outerPad[i] = static_cast<char>(key[i] ^ 0x5C);
    }
    QCryptographicHash inner(QCryptographicHash::Sha256), outer(QCryptographicHash::Sha256);
    char u[kKeySize];
    // Each call resets both hashes, so the outer result is copied into u before the next call can
    // overwrite it.
    const auto hmac = [&](QByteArrayView first, QByteArrayView second) {
        inner.reset();
        inner.addData(innerPad);
        inner.addData(first);
        if (!second.isEmpty()) inner.addData(second);
        outer.reset();
        outer.addData(outerPad);
        outer.addData(inner.resultView());
        std::memcpy(u, outer.resultView().data(), kKeySize);
    };
    // The first round is HMAC over the salt followed by the block number. Each later round HMACs
    // the previous round's output, and derived keeps the XOR of all rounds. For example, 10000
    // iterations cost 10000 HMACs, or 20000 SHA-256 passes.
    hmac(salt, QByteArrayView("\0\0\0\1", 4));  // block index 1, big-endian
    QByteArray derived(u, kKeySize);
    for (int i = 1; i < iterations; ++i) {
        hmac(QByteArrayView(u, kKeySize), {});
        for (int j = 0; j < kKeySize; ++j) derived[j] = static_cast<char>(derived[j] ^ u[j]);
    }
    return derived;
}

bool ParsePasswordRecord(const QString& text, PasswordRecord* record) {
    const QStringList parts = text.trimmed().split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String(kScheme)) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < kMinIterations || iterations > kMaxPasswordIterations) return false;
    const auto hex = [](const QString& s, QByteArray* out) {
        // Each character is checked before fromHex, because fromHex skips non-hex characters
        // instead of failing. An odd count is refused because it cannot make whole bytes.
        if (s.isEmpty() || s.size() % 2 != 0) return false;
        for (QChar c : s)
            if (!c.isDigit() &&
                !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
                return false;
        *out = QByteArray::fromHex(s.toLatin1());
        return true;
    };
    PasswordRecord parsed;
    parsed.iterations = iterations;
    if (!hex(parts[2], &parsed.salt) || !hex(parts[3], &parsed.key) ||
        parsed.key.size() != kKeySize)
        return false;
    *record = parsed;
    return true;
}

QString MakePasswordRecord(const QString& password, const QByteArray& salt, int iterations) {
    const QByteArray key = DerivePasswordKey(password.toUtf8(), salt, iterations);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(kScheme))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(key.toHex()));
}

QString BuiltInPasswordRecord() {
    return QString::fromLatin1(kBuiltInRecord);
}

QString ConfiguredPasswordRecord() {
    const QString configured =
        shell::Options::ReadAdministratorValue(QStringLiteral("Calibration/PasswordHash"));
    // An empty value, whether absent or blank, falls back to the built-in record. A non-empty
    // value that does not parse is still returned, so it accepts no password.
    return configured.isEmpty() ? QString::fromLatin1(kBuiltInRecord) : configured;
}

bool IsCalibrationPassword(const QString& text) {
    PasswordRecord record;
    if (!ParsePasswordRecord(ConfiguredPasswordRecord(), &record)) return false;
    return ConstantTimeEqual(DerivePasswordKey(text.toUtf8(), record.salt, record.iterations),
                             record.key);
}

}  // namespace rx350::protocol
