#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// Group invitation links: a URI whose query parameter "p" (or "data") holds the invitation JSON's
// UTF-8 bytes in base64url, or the bare invitation JSON. Links come from outside (deep links, scans,
// announcements), so every reader caps the text and none raises.
class InviteLink {
public:
    // Longest accepted link, QR or invitation text, in UTF-8 bytes.
    static constexpr qsizetype kMaxTextBytes = 8 * 1024;

    static bool isWithinLimit(const QString& text);

    // The invitation JSON text of a link. The trimmed text itself when it is raw JSON, when it holds no
    // decodable parameter or when decoding fails; the empty text when the input is over the limit.
    static QString readInvitationJson(const QString& text);

    // The QR text of a newly created link: its "p" decoded, or the link text itself.
    static QString qrTextOfLink(const QString& link);

    // The invitation object of a link, only when it decodes to a JSON object that has both
    // "link_id" and "server_group_id".
    static std::optional<QJsonObject> parseInvitation(const QString& text);

    // Both keys must be present (whatever their values) for an object to count as an invitation.
    static bool hasInvitationKeys(const QJsonObject& object);

    // base64url with or without its "=" padding, either alphabet accepted, decoded as strict UTF-8;
    // nothing when any step fails.
    static std::optional<QString> decodeBase64UrlText(QString value);
};
