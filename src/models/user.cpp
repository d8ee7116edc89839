/*
 * Reads and writes full user profiles, makes edited copies and shows base64 key material as hex.
 * Key fields go through textForm and the rest through text, and both hex accessors share one local
 * converter.
 */
#include "models/user.h"

#include <QByteArray>

#include "models/json_reader.h"

namespace {
// An empty field gives an empty result. "AQI=" decodes to the bytes 01 02 and gives "0102", and
// text that is not valid base64 comes back unchanged.
QString base64ToHex(const QString& field) {
    if (field.isEmpty()) {
        return {};
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(field.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 would turn any non-Latin character into "?", which the decoder rejects as well.
    if (!decoded) {
        return field;
    }
    // toHex yields lower-case digits, hence the upper-casing.
    return QString::fromLatin1(decoded.decoded.toHex()).toUpper();
}
}  // namespace

User User::fromJson(const QJsonObject& json) {
    const JsonReader in("User", json);
    User out;
    out.userId = in.text("user_id");
    out.nickname = in.text("nickname");
    out.avatarUrl = in.text("avatar_url");
    out.address = in.text("address");
    out.info = in.text("info");
    out.shortLink = in.text("short_link");
    // The three key fields take the text form of their values, so a number in any of them still
    // reads as text.
    out.identityPublicKey = in.textForm("identity_public_key");
    out.prekeyPublicKey = in.textForm("prekey_public_key");
    out.prekeySignature = in.textForm("prekey_signature");
    out.createTime = in.int64("create_time");
    out.updateTime = in.int64("update_time");
    return out;
}

QJsonObject User::toJson() const {
    return {
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("nickname"), nickname},
        {QStringLiteral("avatar_url"), avatarUrl},
        {QStringLiteral("address"), address},
        {QStringLiteral("info"), info},
        {QStringLiteral("short_link"), shortLink},
        {QStringLiteral("identity_public_key"), identityPublicKey},
        {QStringLiteral("prekey_public_key"), prekeyPublicKey},
        {QStringLiteral("prekey_signature"), prekeySignature},
        {QStringLiteral("create_time"), createTime},
        {QStringLiteral("update_time"), updateTime},
    };
}

// Only address, avatar, bio, nickname and update time can change. An explicitly given empty string
// replaces the value, which is how a field is cleared.
User User::copyWith(const Changes& changes) const {
    User out = *this;
    out.address = changes.address.value_or(address);
    out.avatarUrl = changes.avatarUrl.value_or(avatarUrl);
    out.info = changes.info.value_or(info);
    out.nickname = changes.nickname.value_or(nickname);
    out.updateTime = changes.updateTime.value_or(updateTime);
    return out;
}

QString User::prekeyPublicKeyHex() const {
    return base64ToHex(prekeyPublicKey);
}

QString User::prekeySignatureHex() const {
    return base64ToHex(prekeySignature);
}
