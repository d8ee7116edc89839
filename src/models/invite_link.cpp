/*
 * Turns outside invitation text into invitation JSON without raising: readInvitationJson takes
 * bare JSON or a URI whose "p" or "data" query parameter it decodes with decodeBase64UrlText, and
 * parseInvitation parses that result and checks its two keys. qrTextOfLink decodes "p" alone. Each
 * entry point applies the byte cap first and falls back to nothing or the input text.
 */
#include "models/invite_link.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>

#include "models/json_reader.h"

namespace {
// The decoded value of the first query parameter named by `names` that the link has.
std::optional<QString> queryValue(const QString& link, std::initializer_list<const char*> names) {
    const QUrl url(link);
    if (!url.isValid() || !url.hasQuery()) {
        return std::nullopt;
    }
    const QUrlQuery query(url);
    // The order of `names` is a priority: with both "p" and "data" present, "p" wins.
    for (const char* name : names) {
        const QString key = QLatin1String(name);
        if (query.hasQueryItem(key)) {
            return query.queryItemValue(key, QUrl::FullyDecoded);
        }
    }
    return std::nullopt;
}

// The decoded invitation JSON of the parameter, or nothing.
std::optional<QString> decodeParameter(const QString& link, std::initializer_list<const char*> names) {
    const std::optional<QString> value = queryValue(link, names);
    // An empty parameter such as "?p=" is treated like a missing one.
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    return InviteLink::decodeBase64UrlText(*value);
}
}  // namespace

bool InviteLink::isWithinLimit(const QString& text) {
    // A UTF-16 unit never takes fewer UTF-8 bytes than one, so the cheap test goes first.
    return text.size() <= kMaxTextBytes && text.toUtf8().size() <= kMaxTextBytes;
}

std::optional<QString> InviteLink::decodeBase64UrlText(QString value) {
    // A form encoder may have turned "+" into a space; base64 never holds one.
    value.replace(QLatin1Char(' '), QLatin1Char('+'));
    // Mapping both alphabets onto the standard one lets a single base64 decode serve either form.
    value.replace(QLatin1Char('-'), QLatin1Char('+'));
    value.replace(QLatin1Char('_'), QLatin1Char('/'));
    while (value.endsWith(QLatin1Char('='))) {
        value.chop(1);
    }
    // Once padding is stripped, a length leaving remainder 1 mod 4 cannot be valid base64;
    // remainders 2 or 3 are padded back, e.g. 6 characters get "==" to make 8.
    if (value.size() % 4 == 1) {
        return std::nullopt;
    }
    while (value.size() % 4 != 0) {
        value.append(QLatin1Char('='));
    }
    const QByteArray::FromBase64Result bytes =
        QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes.decoded);
    // Invalid UTF-8 sets hasError, which rejects the whole value.
    if (utf8.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString InviteLink::readInvitationJson(const QString& text) {
    if (!isWithinLimit(text)) {
        return {};
    }
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('{'))) {
        return trimmed;
    }
    return decodeParameter(trimmed, {"p", "data"}).value_or(trimmed);
}

QString InviteLink::qrTextOfLink(const QString& link) {
    if (!isWithinLimit(link)) {
        return link;
    }
    return decodeParameter(link, {"p"}).value_or(link);
}

std::optional<QJsonObject> InviteLink::parseInvitation(const QString& text) {
    if (!isWithinLimit(text)) {
        return std::nullopt;
    }
    std::optional<QJsonObject> object = JsonReader::parseObject(readInvitationJson(text));
    if (!object || !hasInvitationKeys(*object)) {
        return std::nullopt;
    }
    return object;
}

bool InviteLink::hasInvitationKeys(const QJsonObject& object) {
    return object.contains(QLatin1String("link_id")) && object.contains(QLatin1String("server_group_id"));
}
