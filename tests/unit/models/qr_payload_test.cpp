/*
 * Checks how invitation and QR text are read. InviteLink takes raw JSON, or a link whose p or data
 * parameter is base64 in several spellings. parseInvitation also requires an object carrying
 * link_id and server_group_id. qrTextOfLink decodes only p. QrPayload::parse tells user cards from
 * invitations, and GroupInviteQrPayload accepts only JSON object text. Every link is built from
 * the one kInvitation fixture, so every accepted form must yield exactly that text.
 */
#include <gtest/gtest.h>

#include "models/group_invite_qr_payload.h"
#include "models/invite_link.h"
#include "models/qr_payload.h"
#include "record_cases.h"

namespace {
// Its base64 holds "+", "/" and a trailing "=", so every alphabet and padding rule is exercised.
const QString kInvitation =
    QStringLiteral(R"({"link_id":"L3","server_group_id":"S1","group_name":"Team ?>~ÿ"})");

// Standard-alphabet base64 of the fixture's UTF-8 bytes, with padding.
QString standardBase64() {
    return QString::fromLatin1(kInvitation.toUtf8().toBase64());
}

// URL-safe alphabet, with the trailing '=' dropped when padded is false.
QString urlBase64(bool padded) {
    QByteArray::Base64Options options = QByteArray::Base64UrlEncoding;
    if (!padded) {
        options |= QByteArray::OmitTrailingEquals;
    }
    return QString::fromLatin1(kInvitation.toUtf8().toBase64(options));
}
}  // namespace

// Guards the fixture itself: if kInvitation ever changed so that its encodings lost '+', '/' or
// '=', the decoding cases below would stop exercising the alphabet and padding conversions.
TEST(InviteLinkFixture, EncodingsDifferInAlphabetAndPadding) {
    ASSERT_TRUE(standardBase64().contains(QLatin1Char('+')));
    ASSERT_TRUE(standardBase64().contains(QLatin1Char('/')));
    ASSERT_TRUE(standardBase64().endsWith(QLatin1Char('=')));
    ASSERT_NE(urlBase64(true), standardBase64());
    ASSERT_NE(urlBase64(false), urlBase64(true));
}

// Raw JSON is trimmed. p decodes in both alphabets, with or without padding, and whether
// percent-escaped or not. A '+' that arrives as an escaped space must still read as '+'. p wins
// when data is also present, data alone is used when p is absent, and unrelated parameters are
// ignored.
TEST(InviteLinkRead, DecodesEveryAcceptedFormToTheSameJson) {
    const QString standard = standardBase64();
    // QUrl::toPercentEncoding escapes '+', '/' and '=', so this case needs percent-decoding before
    // base64.
    const QString percentEscaped = QString::fromLatin1(QUrl::toPercentEncoding(standard));
    const struct {
        const char* label;
        QString link;
    } cases[] = {
        {"raw JSON", kInvitation},
        {"raw JSON after white space", QStringLiteral("  \n") + kInvitation + QStringLiteral("  ")},
        {"p, base64url padded", QStringLiteral("corvane://join?p=") + urlBase64(true)},
        {"p, base64url unpadded", QStringLiteral("corvane://join?p=") + urlBase64(false)},
        {"p, standard alphabet with a raw +", QStringLiteral("corvane://join?p=") + standard},
        {"p, standard alphabet percent-escaped", QStringLiteral("corvane://join?p=") + percentEscaped},
        {"p, + turned into a space",
         QStringLiteral("corvane://join?p=") + QString(standard).replace('+', "%20")},
        {"data only", QStringLiteral("https://example.invalid/join?data=") + urlBase64(false)},
        {"p wins over data", QStringLiteral("corvane://join?data=e30&p=") + urlBase64(false)},
        {"other parameters around",
         QStringLiteral("corvane://join?x=1&p=") + urlBase64(false) + QStringLiteral("&y=2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(InviteLink::readInvitationJson(c.link), kInvitation);
        const std::optional<QJsonObject> invitation = InviteLink::parseInvitation(c.link);
        ASSERT_TRUE(invitation.has_value());
        EXPECT_EQ(invitation->value(QLatin1String("link_id")).toString(), QStringLiteral("L3"));
    }
}

// When no parameter decodes to UTF-8 text, readInvitationJson returns the trimmed input unchanged.
// That covers a missing p, an empty p, another key name, illegal characters, an impossible length,
// '=' inside the text, and bytes that are not UTF-8. parseInvitation finds no invitation in any of
// them.
TEST(InviteLinkRead, FallsBackToTheTrimmedTextWhenNothingDecodes) {
    // Bytes 0xFF and 0xFE can never occur in UTF-8, so the decoded bytes fail text conversion even
    // though the base64 is valid.
    const QByteArray notUtf8 = QByteArray("\xff\xfe{}", 4).toBase64(QByteArray::Base64UrlEncoding);
    for (const QString& link : {
             QStringLiteral("corvane://join"),
             QStringLiteral("corvane://join?p="),
             QStringLiteral("corvane://join?q=") + urlBase64(false),
             QStringLiteral("corvane://join?p=@@@@"),
             QStringLiteral("corvane://join?p=abcde"),  // a length no base64 text can have
             QStringLiteral("corvane://join?p=ab=cd"),
             QStringLiteral("corvane://join?p=") + QString::fromLatin1(notUtf8),
             QStringLiteral("not a link at all"),
         }) {
        SCOPED_TRACE(link.toStdString());
        // The spaces added around each input are stripped, showing that the fallback is trimmed
        // text and not the raw argument.
        EXPECT_EQ(InviteLink::readInvitationJson(QStringLiteral(" ") + link + QStringLiteral(" ")), link);
        EXPECT_FALSE(InviteLink::parseInvitation(link).has_value());
    }
}

// A fixture followed by kMaxTextBytes spaces is refused with an empty string, not the fallback,
// even though trimming would leave a valid invitation, so the length limit applies to the
// untrimmed text.
TEST(InviteLinkRead, RejectsOverLongTextAndInvitationsWithoutTheirKeys) {
    const QString padding(InviteLink::kMaxTextBytes, QLatin1Char(' '));
    EXPECT_EQ(InviteLink::readInvitationJson(kInvitation + padding), QString());
    EXPECT_FALSE(InviteLink::parseInvitation(kInvitation + padding).has_value());
    // The limit counts UTF-8 bytes: 3000 CJK characters are 9000 bytes.
    const QString wide = QStringLiteral(R"({"link_id":"a","server_group_id":"b","n":")") +
                         QString(3000, QChar(0x4E2D)) + QStringLiteral("\"}");
    EXPECT_FALSE(InviteLink::parseInvitation(wide).has_value());

    // Both keys must be present: one alone, an array, or a user card is not an invitation.
    for (const char* json :
         {R"({"link_id":"a"})", R"({"server_group_id":"b"})", "[1]", R"({"type":"user"})"}) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(InviteLink::parseInvitation(QString::fromUtf8(json)).has_value());
    }
    // Only the presence of the two keys is checked, so a null link_id and a numeric
    // server_group_id still parse.
    EXPECT_TRUE(
        InviteLink::parseInvitation(QStringLiteral(R"({"link_id":null,"server_group_id":1})")).has_value());
}

// A data-only link is returned as it stands, which is not JSON object text, so building a
// GroupInviteQrPayload from it throws RecordError. A padded p decodes to the fixture.
TEST(InviteLinkQrText, DecodesOnlyP) {
    EXPECT_EQ(InviteLink::qrTextOfLink(QStringLiteral("corvane://join?p=") + urlBase64(false)), kInvitation);
    const QString dataOnly = QStringLiteral("corvane://join?data=") + urlBase64(false);
    EXPECT_EQ(InviteLink::qrTextOfLink(dataOnly), dataOnly);
    EXPECT_THROW(GroupInviteQrPayload{InviteLink::qrTextOfLink(dataOnly)}, RecordError);
    EXPECT_EQ(
        GroupInviteQrPayload(InviteLink::qrTextOfLink(QStringLiteral("corvane://join?p=") + urlBase64(true)))
            .payload(),
        kInvitation);
}

// type "user" with a non-empty user_id gives a user card, and a numeric id becomes text, "12".
// With type "user" an empty, null or missing id gives nothing, even when invitation keys are
// present. type "group", or no type at all, with both invitation keys gives an invitation.
// Anything else gives nothing.
TEST(QrPayloadParse, TellsUserCardsFromInvitationsAndRejectsTheRest) {
    enum Kind { none, user, invite };
    struct Case {
        const char* text;
        Kind kind;
        const char* userId;
    };
    for (const Case& c : {
             Case{R"({"type":"user","user_id":"u1"})", user, "u1"},
             Case{R"({"type":"user","user_id":12})", user, "12"},
             Case{R"({"type":"user","user_id":""})", none, ""},
             Case{R"({"type":"user","user_id":null})", none, ""},
             Case{R"({"type":"user"})", none, ""},
             Case{R"({"type":"user","user_id":"","link_id":"l","server_group_id":"s"})", none, ""},
             Case{R"({"type":"group","link_id":null,"server_group_id":"s"})", invite, ""},
             Case{R"({"link_id":"l","server_group_id":"s"})", invite, ""},
             Case{R"({"link_id":"l"})", none, ""},
             Case{"[]", none, ""},
             Case{"u1", none, ""},
             Case{"", none, ""},
         }) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const std::optional<QrPayload> parsed = QrPayload::parse(text);
        ASSERT_EQ(parsed.has_value(), c.kind != none);
        if (c.kind == user) {
            ASSERT_NE(parsed->user(), nullptr);
            EXPECT_EQ(parsed->user()->userId, QString::fromUtf8(c.userId));
            EXPECT_EQ(parsed->groupInvite(), nullptr);
        } else if (c.kind == invite) {
            ASSERT_NE(parsed->groupInvite(), nullptr);
            EXPECT_EQ(parsed->groupInvite()->payload(), text);  // exactly as scanned
        }
    }
    // The user card is valid apart from its length, so the rejection comes from the kMaxTextBytes
    // limit alone.
    const QString tooLong = QStringLiteral(R"({"type":"user","user_id":"u1","x":")") +
                            QString(InviteLink::kMaxTextBytes, QLatin1Char('a')) + QStringLiteral("\"}");
    EXPECT_FALSE(QrPayload::parse(tooLong).has_value());
}

// encode writes compact JSON with "type" before "user_id" and escapes the quote inside the id.
// Parsing its output gives back the same id.
TEST(QrPayloadEncode, UserCardIsCompactWithTypeFirst) {
    EXPECT_EQ(UserQrPayload{QStringLiteral("u\"1")}.encode(),
              QStringLiteral(R"({"type":"user","user_id":"u\"1"})"));
    const std::optional<QrPayload> back = QrPayload::parse(UserQrPayload{QStringLiteral("u1")}.encode());
    ASSERT_TRUE(back && back->user());
    EXPECT_EQ(back->user()->userId, QStringLiteral("u1"));
}

// The constructor checks only that the text is a JSON object, so even {} is accepted. A link is
// not decoded here and throws like any other non-object text.
TEST(GroupInviteQrPayload, RequiresAJsonObject) {
    EXPECT_NO_THROW(GroupInviteQrPayload(QStringLiteral("{}")));
    for (const char* text : {"", "[]", "corvane://join?p=e30", "{"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(GroupInviteQrPayload(QString::fromUtf8(text)), RecordError);
    }
}
