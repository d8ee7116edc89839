/*
 * Classifies chat messages and turns them into bubble decisions: the content kind, whether the
 * bubble has a frame, its width cap, the time, duration and reply text it shows, the file icon,
 * the context-menu rows, resend and forward checks, reaction chips and the burn cover or badge.
 * Most rules build on kindOf and isGone, so a change to either spreads to nearly every other
 * function. The clock and file-existence checks come in as parameters, so the same message can be
 * judged at any moment. Metadata is read both through the parsed metadata and as raw JSON. The raw
 * reading lets reaction chips keep the order in which their emoji were written.
 */
#include "pages/chat/bubble/bubble_rules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>

#include <cmath>

#include "l10n/current_localizations.h"
#include "models/json_text.h"
#include "util/chat_utils.h"
#include "util/time_format.h"

namespace BubbleRules {

namespace {

// Milliseconds in one day, used by formatBubbleTime to turn elapsed time into whole days.
constexpr qint64 kDayMs = 86400000LL;

// Exact, case-sensitive match against an ASCII wire word.
bool is(const QString& value, const char* wire) {
    return value == QLatin1String(wire);
}

// Empty metadata skips parsing, and text that fails to parse also gives an empty object, so
// callers see both cases as having no keys.
QJsonObject metadataObject(const Message& message) {
    if (message.metadata.isEmpty()) {
        return {};
    }
    return JsonText::parseObject(message.metadata).value_or(QJsonObject{});
}

// The first ending that matches wins; callers lowercase the name beforehand.
bool endsWithAny(const QString& name, std::initializer_list<const char*> endings) {
    for (const char* e : endings) {
        if (name.endsWith(QLatin1String(e))) {
            return true;
        }
    }
    return false;
}

bool containsAny(const QString& text, std::initializer_list<const char*> parts) {
    for (const char* p : parts) {
        if (text.contains(QLatin1String(p))) {
            return true;
        }
    }
    return false;
}

// Zero-pads to at least two digits: 5 gives "05", while 123 stays "123".
QString twoDigits(qint64 v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

}  // namespace

// Any contentType not listed, including an empty one, falls back to Kind::Text.
Kind kindOf(const Message& message) {
    const QString& t = message.contentType;
    if (is(t, "image")) {
        return Kind::Image;
    }
    if (is(t, "video")) {
        return Kind::Video;
    }
    if (is(t, "voice")) {
        return Kind::Voice;
    }
    if (is(t, "file")) {
        return Kind::File;
    }
    if (is(t, "contact")) {
        return Kind::Contact;
    }
    if (is(t, "poll")) {
        return Kind::Poll;
    }
    if (is(t, "system")) {
        return Kind::System;
    }
    return Kind::Text;
}

bool isGone(const Message& message) {
    return is(message.status, "recalled") || is(message.status, "burned");
}

// Every kind except Text and System. Voice, Poll and Contact count as media here, although hasFile
// does not count them.
bool isMediaKind(Kind kind) {
    return kind == Kind::Image || kind == Kind::Video || kind == Kind::File || kind == Kind::Voice ||
           kind == Kind::Poll || kind == Kind::Contact;
}

// A recalled or burned message reports zero, so no burn countdown outlives it.
int effectiveBurnTtl(const Message& message) {
    return isGone(message) ? 0 : message.parsedContent().burnTtl;
}

// Images, videos and polls never get a frame. Text goes frameless only when it is not gone, its
// wire type is literally "text" and it is emoji only. Unknown types that fell back to Text
// therefore keep their frame.
bool isFrameless(const Message& message, const MessageContent& content) {
    switch (kindOf(message)) {
        case Kind::Image:
        case Kind::Video:
        case Kind::Poll:
            return true;
        case Kind::Text:
            return !isGone(message) && is(message.contentType, "text") &&
                   ChatUtils::isEmojiOnly(content.text);
        default:
            return false;
    }
}

bool isFrameless(const Message& message) {
    return isFrameless(message, message.parsedContent());
}

// The default is 70% of the window, capped at 500. Gone messages keep that default whatever their
// kind. Example: an image in an 800-wide window gives floor(360) = 360, which the 256 cap cuts to
// 256. A positive panelWidth lowers it further, and the result never goes below zero.
int maxBubbleWidth(const Message& message, int windowWidth, int panelWidth) {
    double fraction = 0.7;
    int cap = 500;
    if (!isGone(message)) {
        switch (kindOf(message)) {
            case Kind::File:
                fraction = 0.6;
                cap = 450;
                break;
            case Kind::Poll:
                fraction = 0.5;
                cap = 360;
                break;
            case Kind::Contact:
                fraction = 0.4;
                cap = 240;
                break;
            case Kind::Image:
            case Kind::Video:
            case Kind::Voice:
                fraction = 0.45;
                cap = 256;
                break;
            default:
                break;
        }
    }
    int width = std::min(static_cast<int>(std::floor(windowWidth * fraction)), cap);
    if (panelWidth > 0) {
        width = std::min(width, panelWidth);
    }
    return std::max(0, width);
}

QString formatBubbleTime(qint64 timestampMs, const QDateTime& now) {
    // A zero timestamp means no time, so nothing is shown.
    if (timestampMs == 0) {
        return {};
    }
    // The timestamp is shown in the time zone of `now`, so it matches the caller's clock.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(timestampMs, now.timeZone());
    // Whole days, truncated. A future timestamp gives zero or less and falls into the time-only
    // case.
    const qint64 days = (now.toMSecsSinceEpoch() - timestampMs) / kDayMs;
    const QString hhmm = time.toString(QStringLiteral("HH:mm"));
    const QLocale locale = catalogueLocale(l10n());
    // Over 365 days shows only the date. From 1 to 365 days shows the date plus HH:mm. Under one
    // day shows HH:mm, so 30 hours ago gives days = 1 and the date with the time.
    if (days > 365) {
        return shortDate(time.date(), true, locale);
    }
    if (days < 1) {
        return hhmm;
    }
    return shortDate(time.date(), false, locale) + QLatin1Char(' ') + hhmm;
}

// Image, video and voice replies use localized placeholders. Other kinds use their text: up to 50
// UTF-16 units is kept whole, and anything longer is cut and ends in "...".
QString replySnippet(const Message& replyTo) {
    switch (kindOf(replyTo)) {
        case Kind::Image:
            return l10n().previewPhoto();
        case Kind::Video:
            return l10n().previewVideo();
        case Kind::Voice:
            return l10n().previewVoice();
        default:
            break;
    }
    QString text = replyTo.parsedContent().text;
    if (text.size() <= 50) {
        return text;
    }
    // A cut never leaves half of a surrogate pair behind.
    int cut = 50;
    // When unit 50 is a high surrogate, the cut moves to 49 units, so the pair drops out whole
    // before the "...".
    if (text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QStringLiteral("...");
}

// The title goes to the first of these that is present: the passed sender name, the metadata
// sender name, the metadata sender id, then unknownText. The snippet goes to the quoted text in
// double quotes, else the loaded message's snippet, else the stored snippet. With none of these it
// stays empty.
ReplyQuote replyQuote(const Message& message, const std::optional<Message>& replyToMessage,
                      const std::optional<QString>& replyToSenderName, const QString& unknownText) {
    const std::optional<MessageMetadata> meta = message.parsedMetadata();
    // The title fallbacks need metadata that reports a reply. The snippet branches only need the
    // metadata to parse.
    const bool readable = meta && meta->isReply();
    ReplyQuote quote;
    if (replyToSenderName && !replyToSenderName->isEmpty()) {
        quote.title = *replyToSenderName;
    } else if (readable && !meta->reply.replyToSenderName.isEmpty()) {
        quote.title = meta->reply.replyToSenderName;
    } else if (readable && !meta->reply.replyToSenderId.isEmpty()) {
        quote.title = meta->reply.replyToSenderId;
    } else {
        quote.title = unknownText;
    }
    if (meta && !meta->reply.replyQuoteText.isEmpty()) {
        quote.snippet = QStringLiteral("\"") + meta->reply.replyQuoteText + QStringLiteral("\"");
    } else if (replyToMessage) {
        quote.snippet = replySnippet(*replyToMessage);
    } else if (meta) {
        quote.snippet = meta->reply.replyToContentSnippet;
    }
    return quote;
}

// Extensions are checked first on the lowercased name, so "Report.PDF" gives Pdf whatever the MIME
// type says. The MIME type is read only when no extension matches.
FileIcon fileIconFor(const QString& fileName, const QString& mimeType) {
    const QString name = fileName.toLower();
    if (endsWithAny(name, {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg", ".heic"})) {
        return FileIcon::Picture;
    }
    if (endsWithAny(name, {".mp4", ".mov", ".mkv", ".avi", ".webm", ".flv", ".m4v"})) {
        return FileIcon::Video;
    }
    if (endsWithAny(name, {".mp3", ".wav", ".aac", ".m4a", ".flac", ".ogg"})) {
        return FileIcon::Audio;
    }
    if (name.endsWith(QLatin1String(".pdf"))) {
        return FileIcon::Pdf;
    }
    if (endsWithAny(name, {".doc", ".docx"})) {
        return FileIcon::Document;
    }
    if (endsWithAny(name, {".xls", ".xlsx", ".csv"})) {
        return FileIcon::Spreadsheet;
    }
    if (endsWithAny(name, {".ppt", ".pptx"})) {
        return FileIcon::Slides;
    }
    if (endsWithAny(name, {".zip", ".rar", ".7z", ".tar", ".gz"})) {
        return FileIcon::Archive;
    }
    if (endsWithAny(name, {".js", ".ts", ".html", ".css", ".json", ".xml", ".yaml", ".yml", ".go", ".py",
                           ".java", ".c", ".cpp", ".sh"})) {
        return FileIcon::Code;
    }
    if (endsWithAny(name, {".txt", ".md", ".log"})) {
        return FileIcon::Text;
    }
    if (endsWithAny(name, {".epub", ".mobi"})) {
        return FileIcon::Book;
    }
    if (name.endsWith(QLatin1String(".apk"))) {
        return FileIcon::Android;
    }
    if (name.endsWith(QLatin1String(".ipa"))) {
        return FileIcon::PhoneApp;
    }
    // Prefix checks come before substring checks, so "text/xml" gives Text, not Code. Office MIME
    // types contain "openxml", which is why the "xml" test for Code runs last.
    const QString mime = mimeType.toLower();
    if (mime.startsWith(QLatin1String("image/"))) {
        return FileIcon::Picture;
    }
    if (mime.startsWith(QLatin1String("video/"))) {
        return FileIcon::Video;
    }
    if (mime.startsWith(QLatin1String("audio/"))) {
        return FileIcon::Audio;
    }
    if (mime.startsWith(QLatin1String("text/"))) {
        return FileIcon::Text;
    }
    if (mime.contains(QLatin1String("pdf"))) {
        return FileIcon::Pdf;
    }
    if (containsAny(mime, {"word", "msword"})) {
        return FileIcon::Document;
    }
    if (containsAny(mime, {"excel", "spreadsheet"})) {
        return FileIcon::Spreadsheet;
    }
    if (containsAny(mime, {"presentation", "powerpoint"})) {
        return FileIcon::Slides;
    }
    if (containsAny(mime, {"zip", "rar", "7z", "gzip"})) {
        return FileIcon::Archive;
    }
    if (containsAny(mime, {"json", "xml", "javascript"})) {
        return FileIcon::Code;
    }
    return FileIcon::Generic;
}

// Negative input counts as zero, and the hours appear only when there is at least one. For
// example, 3 725 000 ms gives 3725 s, which reads "01:02:05". And 65 000 ms reads "01:05".
QString formatVideoDuration(qint64 ms) {
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const qint64 h = seconds / 3600;
    const QString mmss = twoDigits((seconds / 60) % 60) + QLatin1Char(':') + twoDigits(seconds % 60);
    return h < 1 ? mmss : twoDigits(h) + QLatin1Char(':') + mmss;
}

bool menuOpens(const Message& message) {
    return !isGone(message) && !isBurn(message);
}

// Only image, video and file kinds with a finished asset and a non-empty asset id count; voice
// never does.
bool hasFile(const Message& message) {
    const Kind kind = kindOf(message);
    return (kind == Kind::Image || kind == Kind::Video || kind == Kind::File) &&
           !message.assetFileId.isEmpty() && is(message.assetStatus, "done");
}

// Gone, voice and burn messages (TTL of at least 1) never forward. Image, video and file also need
// a finished asset whose file the callback confirms, and an empty callback counts as no. All other
// kinds forward.
bool isForwardable(const Message& message, const std::function<bool(const QString& fileId)>& fileExists) {
    if (isGone(message) || is(message.contentType, "voice") || message.parsedContent().burnTtl >= 1) {
        return false;
    }
    const Kind kind = kindOf(message);
    if (kind == Kind::Image || kind == Kind::Video || kind == Kind::File) {
        return is(message.assetStatus, "done") && !message.assetFileId.isEmpty() && fileExists &&
               fileExists(message.assetFileId);
    }
    return true;
}

qint64 wholeMinutesSince(const Message& message, const QDateTime& now) {
    // Truncated towards zero, so a message from the future counts as "less than" any limit.
    return (now.toMSecsSinceEpoch() - message.timestamp) / 60000;
}

// The limit is in whole minutes: a message 119 s old gives 1 and may be recalled, while 120 s
// gives 2 and may not.
bool recallAllowed(const Message& message, const QDateTime& now) {
    return wholeMinutesSince(message, now) < 2;
}

// Same truncation with a limit of 5: 299 s gives 4 and is allowed.
bool editAllowed(const Message& message, const QDateTime& now) {
    return wholeMinutesSince(message, now) < 5;
}

// Rows are appended in display order. Details and Cancel always close the list.
QList<MenuRow> menuRows(const Message& message, const MenuContext& context) {
    QList<MenuRow> rows;
    const Kind kind = kindOf(message);
    const QString& status = message.status;
    const bool gone = isGone(message);
    // An empty fileExists callback reads as "file absent" instead of being called.
    const auto exists = [&](const QString& id) { return context.fileExists && context.fileExists(id); };
    // Forward needs a message that is not gone. Media kinds other than voice also need a finished
    // asset whose file exists. isForwardable must agree too. Non-media kinds pass the middle test
    // directly.
    if (!gone &&
        (!isMediaKind(kind) || (is(message.assetStatus, "done") && kind != Kind::Voice &&
                                !message.assetFileId.isEmpty() && exists(message.assetFileId))) &&
        isForwardable(message, exists)) {
        rows.append(MenuRow::Forward);
    }
    if (context.canEnterMultiSelect) {
        rows.append(MenuRow::MultiSelect);
    }
    // Reply appears only once the message has left the sending, pending and failed states and is
    // not gone.
    const bool replyable = !is(status, "sending") && !is(status, "pending") && !is(status, "failed") && !gone;
    if (replyable) {
        rows.append(MenuRow::Reply);
        if (kind == Kind::Text) {
            rows.append(MenuRow::QuoteReply);
        }
    }
    if (kind == Kind::Text) {
        rows.append(MenuRow::CopyText);
    }
    if (hasFile(message) && kind == Kind::Image) {
        rows.append(MenuRow::CopyImage);
    }
    if (hasFile(message)) {
        rows.append(MenuRow::Save);
    }
    // Own messages that did not fail and were not recalled; a burned message still passes this
    // test.
    const bool ownLive = context.isMe && !is(status, "failed") && !is(status, "recalled");
    if (ownLive && recallAllowed(message, context.now)) {
        rows.append(MenuRow::Recall);
    }
    if (ownLive && kind == Kind::Text && is(message.chatType, "P") && editAllowed(message, context.now)) {
        rows.append(MenuRow::Edit);
    }
    rows.append(MenuRow::Details);
    rows.append(MenuRow::Cancel);
    return rows;
}

// Resend is offered only while resending is possible and the message is younger than 72 hours (259
// 200 000 ms).
bool resendOfferedInSheet(const Message& message, bool canResendNow, const QDateTime& now) {
    return canResendNow && now.toMSecsSinceEpoch() - message.timestamp < 72 * 3600 * 1000LL;
}

// System messages never resend. Media kinds need a non-empty asset id whose file exists, and
// unlike forwarding, the asset status is not checked. Everything else may resend.
bool canResend(const Message& message, const std::function<bool(const QString& fileId)>& fileExists) {
    const Kind kind = kindOf(message);
    if (kind == Kind::System) {
        return false;
    }
    if (isMediaKind(kind)) {
        return !message.assetFileId.isEmpty() && fileExists && fileExists(message.assetFileId);
    }
    return true;
}

// Shows the stored asset error text when there is one, otherwise the localized unknown-error text.
QString failureText(const Message& message) {
    const std::optional<MessageMetadata> meta = message.parsedMetadata();
    if (meta && !meta->asset.failedErr.isEmpty()) {
        return meta->asset.failedErr;
    }
    return l10n().unknownError();
}

// When the content is a JSON object with a string "text" member, that string is returned. Anything
// else, such as plain text, comes back as it stands.
QString quoteSourceText(const Message& message) {
    const QJsonDocument doc = QJsonDocument::fromJson(message.content.toUtf8());
    if (doc.isObject()) {
        const QJsonValue text = doc.object().value(QStringLiteral("text"));
        if (text.isString()) {
            return text.toString();
        }
    }
    return message.content;
}

bool hasReacted(const Message& message, const QString& emoji, const QString& userId) {
    const std::optional<MessageMetadata> meta = message.parsedMetadata();
    return meta && meta->reactions.value(emoji).contains(userId);
}

namespace {

// A small reader over JSON text that is already known to be valid (it parsed): enough to walk an
// object's members in the order they are written, which the parsed object no longer knows.
class JsonWalk {
public:
    // Holds a reference to the text, so that string must outlive the walker. The position _i is
    // its only state and only moves forward.
    explicit JsonWalk(const QString& text) : _s(text) {}

    // The member names of the object under `member` of the top-level object, in written order.
    QStringList keysOf(QLatin1String member) {
        QStringList keys;
        // The top level must be an object, otherwise no keys come back.
        if (!enter('{')) {
            return keys;
        }
        // Walks the top-level members in order. It returns as soon as the target object has been
        // read or anything unexpected appears.
        while (true) {
            const std::optional<QString> name = string();
            if (!name || !take(':')) {
                return keys;
            }
            // A member of that name whose value is not an object is skipped like any other, and
            // the search goes on.
            if (*name == member && peek() == '{') {
                enter('{');
                while (const std::optional<QString> key = string()) {
                    if (!take(':') || !skipValue()) {
                        return keys;
                    }
                    // When a key repeats, it keeps the position where it first appeared.
                    if (!keys.contains(*key)) {
                        keys.append(*key);
                    }
                    // No comma means the closing brace comes next, so the member list is done.
                    if (!take(',')) {
                        break;
                    }
                }
                return keys;
            }
            if (!skipValue() || !take(',')) {
                return keys;
            }
        }
    }

private:
    void ws() {
        while (_i < _s.size() && _s[_i].isSpace()) {
            ++_i;
        }
    }
    // At the end of the text it returns a null QChar, so every token comparison fails there.
    QChar peek() {
        ws();
        return _i < _s.size() ? _s[_i] : QChar();
    }
    bool take(char c) {
        if (peek() != QLatin1Char(c)) {
            return false;
        }
        ++_i;
        return true;
    }
    bool enter(char c) { return take(c); }
    // A string token, decoded by the JSON parser itself so that every escape reads as it should.
    std::optional<QString> string() {
        if (peek() != QLatin1Char('"')) {
            return std::nullopt;
        }
        // Scans to the closing quote. A backslash steps over the next character, so an escaped
        // quote does not end the token.
        const qsizetype start = _i++;
        while (_i < _s.size() && _s[_i] != QLatin1Char('"')) {
            _i += _s[_i] == QLatin1Char('\\') ? 2 : 1;
        }
        if (_i >= _s.size()) {
            return std::nullopt;
        }
        ++_i;
        const QString token = _s.mid(start, _i - start);
        // The raw token is wrapped in brackets and decoded by QJsonDocument, so escapes such as \n
        // come out as real characters.
        const QJsonDocument doc =
            QJsonDocument::fromJson((QStringLiteral("[") + token + QStringLiteral("]")).toUtf8());
        if (!doc.isArray() || doc.array().size() != 1 || !doc.array().at(0).isString()) {
            return std::nullopt;
        }
        return doc.array().at(0).toString();
    }
    // Handles three cases: a string, an object or array, and a bare scalar.
    bool skipValue() {
        const QChar c = peek();
        if (c == QLatin1Char('"')) {
            return string().has_value();
        }
        if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            // Strings are consumed through string(), so braces inside them are not counted. The
            // opening bracket sets depth to 1, and the method returns when it falls back to 0.
            // Bracket types are not matched against each other.
            int depth = 0;
            while (_i < _s.size()) {
                const QChar d = _s[_i];
                if (d == QLatin1Char('"')) {
                    if (!string()) {
                        return false;
                    }
                    continue;
                }
                ++_i;
                if (d == QLatin1Char('{') || d == QLatin1Char('[')) {
                    ++depth;
                } else if (d == QLatin1Char('}') || d == QLatin1Char(']')) {
                    if (--depth == 0) {
                        return true;
                    }
                }
            }
            return false;
        }
        // Numbers, true, false and null run up to the next separator. Any trailing whitespace is
        // left for the next peek.
        while (_i < _s.size() && _s[_i] != QLatin1Char(',') && _s[_i] != QLatin1Char('}') &&
               _s[_i] != QLatin1Char(']')) {
            ++_i;
        }
        return true;
    }

    const QString& _s;
    qsizetype _i = 0;
};

}  // namespace

QList<ReactionChip> reactionChips(const Message& message, const QString& userId) {
    QList<ReactionChip> chips;
    const std::optional<MessageMetadata> meta = message.parsedMetadata();
    if (!meta) {
        return chips;
    }
    // One chip per emoji in the order the metadata lists them; the parsed map has its own order.
    QStringList order = JsonWalk(message.metadata).keysOf(QLatin1String("reactions"));
    // Emoji present in the parsed map but missing from the walked order are added after the rest,
    // in the map's order.
    for (auto it = meta->reactions.cbegin(); it != meta->reactions.cend(); ++it) {
        if (!order.contains(it.key())) {
            order.append(it.key());
        }
    }
    for (const QString& emoji : order) {
        const auto users = meta->reactions.constFind(emoji);
        // Emoji with no users get no chip. Each chip carries the user count and whether userId is
        // among those users.
        if (users == meta->reactions.cend() || users->isEmpty()) {
            continue;
        }
        chips.append({emoji, static_cast<int>(users->size()), users->contains(userId)});
    }
    return chips;
}

const QStringList& reactionEmoji() {
    // The fixed palette of twelve is built once, on the first call.
    static const QStringList emoji = {QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"),
                                      QStringLiteral("😮"), QStringLiteral("😢"),      QStringLiteral("🙏"),
                                      QStringLiteral("🔥"), QStringLiteral("👏"),      QStringLiteral("🎉"),
                                      QStringLiteral("💯"), QStringLiteral("😍"),      QStringLiteral("🤔")};
    return emoji;
}

bool mayEnterGallery(const Message& message) {
    // Only images that are not gone and carry no burn TTL open in the gallery.
    return kindOf(message) == Kind::Image && !isGone(message) && message.parsedContent().burnTtl < 1;
}

bool maySave(const Message& message) {
    return hasFile(message) && message.parsedContent().burnTtl < 1;
}

bool isBurnOpened(const Message& message, bool keyTriggered) {
    // Opened when the caller reports a key trigger, or when the metadata has a burn_expire_at key
    // with any value.
    return keyTriggered || metadataObject(message).contains(QStringLiteral("burn_expire_at"));
}

bool isContentReady(const Message& message) {
    const Kind kind = kindOf(message);
    // Kinds without an asset are always ready. Asset kinds need a finished status and a non-empty
    // id.
    if (kind != Kind::Image && kind != Kind::Video && kind != Kind::Voice && kind != Kind::File) {
        return true;
    }
    return is(message.assetStatus, "done") && !message.assetFileId.isEmpty();
}

// Non-burn messages get None. A recipient's unopened burn message whose content is ready gets a
// cover: inside the bubble for images and video, compact otherwise. Every other case (the sender,
// an opened message, content still loading) gets the Badge.
BurnView burnView(const Message& message, bool isMe, bool keyTriggered) {
    if (!isBurn(message)) {
        return BurnView::None;
    }
    if (!isMe && !isBurnOpened(message, keyTriggered) && isContentReady(message)) {
        const Kind kind = kindOf(message);
        return kind == Kind::Image || kind == Kind::Video ? BurnView::InBubbleCover : BurnView::CompactCover;
    }
    return BurnView::Badge;
}

QString burnBadgeText(const Message& message, qint64 nowMs) {
    const std::optional<double> expiry =
        JsonText::numberOf(metadataObject(message).value(QStringLiteral("burn_expire_at")));
    // Without a numeric expiry, the badge shows the TTL, such as "10s".
    if (!expiry) {
        return QString::number(effectiveBurnTtl(message)) + QLatin1Char('s');
    }
    // The expiry is truncated to whole milliseconds. The seconds left are rounded up: 2500 ms left
    // gives ceil(2.5) = 3, shown as "3s". Any time at or past expiry shows "0s".
    const qint64 expireAt = static_cast<qint64>(std::trunc(*expiry));
    const qint64 remaining = static_cast<qint64>(std::ceil(static_cast<double>(expireAt - nowMs) / 1000.0));
    return remaining < 1 ? QStringLiteral("0s") : QString::number(remaining) + QLatin1Char('s');
}

}  // namespace BubbleRules
