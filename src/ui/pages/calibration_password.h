// The calibration password. It is kept in Options.ini, section "Calibration", key "PasswordHash",
// as a salted PBKDF2-HMAC-SHA256 record, never as clear text:
//
//     PasswordHash=pbkdf2-sha256$<iterations>$<salt, hex>$<32-byte key, hex>
//
// Without that key the instrument's usual password is accepted (its record is built in, not its
// text). A record that cannot be read accepts no password at all.
#pragma once

#include <QByteArray>
#include <QString>

namespace rx350::protocol {

// The most iterations a record may ask for: every key press in the password edit checks the
// text, and a check must not hold the window for more than about 50 ms.
constexpr int kMaxPasswordIterations = 10000;

// A parsed password record.
struct PasswordRecord {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

// Parses a record; false for anything that is not a well-formed record.
bool ParsePasswordRecord(const QString& text, PasswordRecord* record);
// Builds a record for `password` (used by the tests and by whoever sets a new password).
QString MakePasswordRecord(const QString& password, const QByteArray& salt, int iterations);
// PBKDF2-HMAC-SHA256 with one 32-byte block.
QByteArray DerivePasswordKey(const QByteArray& password, const QByteArray& salt, int iterations);

// The record of the instrument's usual password, in force when none is configured.
QString BuiltInPasswordRecord();
// The record in force: the administrator's (see Options::ReadAdministratorValue), or the
// built-in one when none is configured.
QString ConfiguredPasswordRecord();
// True when `text`, the whole text of the password edit, is the calibration password: exact,
// case-sensitive.
bool IsCalibrationPassword(const QString& text);

}  // namespace rx350::protocol
