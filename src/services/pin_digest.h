#pragma once

#include <QByteArray>
#include <QString>

// Digests of the lock PINs. A PIN has only a million values, so a bare hash of it is reversed at once
// by anyone who can read the store; the digest is therefore keyed with a random secret of this
// installation, kept in the secure key store, and never leaves the device.
class PinDigest {
public:
    // HMAC-SHA256 of the PIN's UTF-8 bytes under the secret, as 64 lower-case hexadecimal digits.
    static QString digest(const QString& pin, const QByteArray& secret);

    // Compares a stored digest with a computed one in time that does not depend on where they differ.
    // Exact: a stored digest in upper case never matches.
    static bool matches(const QString& stored, const QString& computed);

    // A fresh 32-byte secret from the system's random source.
    static QByteArray newSecret();

    static constexpr int kSecretBytes = 32;
};
