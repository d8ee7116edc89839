/*
 * Keys PIN digests with a per-installation secret and compares them without stopping at the first
 * difference.
 */
#include "services/pin_digest.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

QString PinDigest::digest(const QString& pin, const QByteArray& secret) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(pin.toUtf8(), secret, QCryptographicHash::Sha256).toHex());
}

bool PinDigest::matches(const QString& stored, const QString& computed) {
    const QByteArray a = stored.toUtf8();
    const QByteArray b = computed.toUtf8();
    // Unequal lengths never match, and neither do two empty texts.
    if (a.size() != b.size() || a.isEmpty()) {
        return false;
    }
    unsigned char diff = 0;
    // Differences are OR-ed over every byte with no early return, so the work depends only on the
    // length.
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

QByteArray PinDigest::newSecret() {
    QByteArray secret(kSecretBytes, Qt::Uninitialized);
    // The 32 bytes are filled as 32 / 4 = 8 words of 32 bits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secret.data()), kSecretBytes / 4);
    return secret;
}
