#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "models/message.h"

// What a message bubble shows and offers, without pixels: the content kind, the gone and burn states,
// the width rule, the bubble time, the reply quote's lines, the action sheet's rows and the burn marks.
// Every rule that depends on the time takes "now" as an argument, so tests fix the clock.
namespace BubbleRules {

enum class Kind { Text, Image, Video, Voice, File, Contact, Poll, System };

// "text" and every content type the bubble has no view for (a location, say) are text.
Kind kindOf(const Message& message);
// Recalled or burned: the bubble shows a placeholder.
bool isGone(const Message& message);
// Image, video, file, voice, poll and contact.
bool isMediaKind(Kind kind);
// 0 for a gone message, else the content's burn time in seconds.
int effectiveBurnTtl(const Message& message);
inline bool isBurn(const Message& message) {
    return effectiveBurnTtl(message) >= 1;
}
// No background and no inner padding: emoji-only text that is not gone, pictures, videos and polls.
bool isFrameless(const Message& message);
bool isFrameless(const Message& message, const MessageContent& content);

// The widest a bubble may be for a window `windowWidth` wide: a fraction of the window by kind, with
// a cap, never past `panelWidth` (when above 0) so the wide layout's narrow chat panel never overflows.
int maxBubbleWidth(const Message& message, int windowWidth, int panelWidth);

// "HH:mm" today or in the future; within 365 whole days the day without its year and the time ("Dec 17
// 14:03", "12月17日 14:03"), beyond that the day with its year ("Mar 1, 2025", "2025年3月1日"), in the
// words of the chosen language's locale; the empty text for a zero timestamp.
QString formatBubbleTime(qint64 timestampMs, const QDateTime& now);

// The two quote lines of a reply: the title is never empty; the snippet may be.
struct ReplyQuote {
    QString title;
    QString snippet;
};
ReplyQuote replyQuote(const Message& message, const std::optional<Message>& replyToMessage,
                      const std::optional<QString>& replyToSenderName, const QString& unknownText);
// A replied-to message in one short line: the media labels, or its text cut at 50 UTF-16 units.
QString replySnippet(const Message& replyTo);

// The file-type picture of a file row, chosen by name ending, then MIME type.
enum class FileIcon {
    Picture,
    Video,
    Audio,
    Pdf,
    Document,
    Spreadsheet,
    Slides,
    Archive,
    Code,
    Text,
    Book,
    Android,
    PhoneApp,
    Generic
};
FileIcon fileIconFor(const QString& fileName, const QString& mimeType);
// A video length in milliseconds as "mm:ss" below an hour, else "HH:mm:ss".
QString formatVideoDuration(qint64 ms);

// The rows of the action sheet, in the order they are shown.
enum class MenuRow {
    Forward,
    MultiSelect,
    Reply,
    QuoteReply,
    CopyText,
    CopyImage,
    Save,
    Recall,
    Edit,
    Details,
    Cancel
};
struct MenuContext {
    bool isMe = false;
    bool canEnterMultiSelect = false;
    QDateTime now;
    // Whether the core library's copy of a file id exists (asked only for forwarding media).
    std::function<bool(const QString& fileId)> fileExists;
};
// Whether the sheet opens at all: a message that is neither gone nor a burn message.
bool menuOpens(const Message& message);
QList<MenuRow> menuRows(const Message& message, const MenuContext& context);
// The image, video or file whose copy is downloaded.
bool hasFile(const Message& message);
// May the message travel on (forward)? Not recalled or burned, not voice, not while its effective burn
// time is 1 s or more, and a picture, video or file only once "done" with its file present.
bool isForwardable(const Message& message, const std::function<bool(const QString& fileId)>& fileExists);
// Whole minutes from the message time to now, truncated; negative for a message from the future.
qint64 wholeMinutesSince(const Message& message, const QDateTime& now);
bool recallAllowed(const Message& message, const QDateTime& now);
bool editAllowed(const Message& message, const QDateTime& now);
// The failure sheet's resend row: the message may be resent and is less than 72 hours old.
bool resendOfferedInSheet(const Message& message, bool canResend, const QDateTime& now);
// False for system messages; media need their file; every other kind may be resent.
bool canResend(const Message& message, const std::function<bool(const QString& fileId)>& fileExists);
// The send error of a failed message, or the fixed fallback.
QString failureText(const Message& message);
// The text offered by the quote selector: the content's "text" when it is a text, else the raw content.
QString quoteSourceText(const Message& message);
// Whether the current user already reacted with `emoji` (so a tap removes it).
bool hasReacted(const Message& message, const QString& emoji, const QString& userId);
// The emoji and counts of the reaction chips, in the metadata's order.
struct ReactionChip {
    QString emoji;
    int count = 0;
    bool mine = false;
};
QList<ReactionChip> reactionChips(const Message& message, const QString& userId);
// The twelve emoji of the reactions strip.
const QStringList& reactionEmoji();

// A picture that may join the chat's ordinary gallery or be saved: not gone and not a burn message
// (burn pictures open alone, protected, and are never saved; multi-select and the gallery list ask
// this too).
bool mayEnterGallery(const Message& message);
bool maySave(const Message& message);

// Burn-after-reading as the bubble sees it.
// The cover key is in the opened set, or the metadata carries the expiry time.
bool isBurnOpened(const Message& message, bool keyTriggered);
// Not a file kind, or the file is downloaded.
bool isContentReady(const Message& message);
enum class BurnView { None, InBubbleCover, CompactCover, Badge };
BurnView burnView(const Message& message, bool isMe, bool keyTriggered);
// The remaining-time mark: "<ttl>s" until the core library set an expiry, then the seconds left,
// rounded up, never below "0s".
QString burnBadgeText(const Message& message, qint64 nowMs);

}  // namespace BubbleRules
