#pragma once

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QTextLayout>
#include <functional>
#include <memory>
#include <optional>

#include "models/message.h"
#include "pages/chat/bubble/bubble_rules.h"

// A text laid out once for a width and drawn or hit-tested from there: the body of a text message,
// with its links.
struct TextBlock {
    struct Link {
        int start = 0;
        int length = 0;
        QString url;
    };
    QString text;
    QFont font;
    std::shared_ptr<QTextLayout> layout;
    int lineCount = 0;    // lines of the whole text
    int shownLines = 0;   // lines drawn (8 while a long text is collapsed)
    bool elided = false;  // the last shown line ends in an ellipsis
    qreal shownHeight = 0;
    qreal naturalWidth = 0;
    QList<Link> links;

    // Lays `text` out at `width` with at most `maxLines` shown (0: all).
    static TextBlock make(const QString& text, const QFont& font, int width, int maxLines);
    // The character position under `point` (relative to the block's top left), clamped to the text.
    int positionAt(const QPointF& point) const;
    // The link under `point`, if any.
    std::optional<Link> linkAt(const QPointF& point) const;
};

// Everything the bubble needs to paint and hit-test one row at one width. Built without painting,
// so the list can ask for heights of rows it has not shown.
struct BubbleGeometry {
    enum class Mode { Row, Gone, CompactCover, System };
    Mode mode = Mode::Row;
    BubbleRules::Kind kind = BubbleRules::Kind::Text;
    int height = 0;
    bool frameless = false;

    QRect avatar;  // the group avatar, when shown
    QRect senderName;
    QString senderText;
    QRect statusMark;  // own messages: the tick, spinner or failure icon
    QRect bubble;      // the rounded box (also where frameless content lies)
    QRect quote;       // the reply quote block
    BubbleRules::ReplyQuote quoteText;
    QRect content;  // the content view inside the padding
    QRect cover;    // a burn cover (inside the bubble, or the compact box)
    QString coverLine;

    // Text body.
    bool emojiOnly = false;
    QString emojiText;
    TextBlock body;
    QPoint bodyOrigin;
    QRect expandLink;
    QString expandText;
    // Link preview card under the text.
    QRect linkCard;
    // File row, contact card and other boxes within `content`.
    QRect leadingBox;
    QString primaryLine, secondaryLine;
    // The remaining-time mark of a burn message.
    QRect burnBadge;
    QString burnText;
    // Reaction chips.
    QList<QRect> chips;
    QList<BubbleRules::ReactionChip> chipData;
    // Time line under the bubble.
    QRect timeLine;
    QString timeText;
    bool edited = false;
    QRect signatureMark;  // a failed content signature, beside the time
    // A gone message's placeholder text.
    QString goneText;
};

// The inputs of a layout: the message and how the row shows it.
struct BubbleLayoutInput {
    const Message* message = nullptr;
    MessageContent content;
    bool isMe = false;
    bool isGroup = false;
    std::optional<QString> senderName;
    std::optional<Message> replyToMessage;
    std::optional<QString> replyToSenderName;
    int windowWidth = 0;
    int windowHeight = 0;
    int panelWidth = 0;
    bool expanded = false;
    bool burnTriggered = false;
    bool signatureFailed = false;
    QString currentUserId;
    QDateTime now;
    QFont baseFont;
    // The poll card's height at a width, when the row shows one.
    std::function<int(int)> pollHeight;
};

namespace BubbleLayout {

// Sizes named by the row's layout.
inline constexpr int kRowPadH = 8;
inline constexpr int kRowPadV = 4;
inline constexpr int kAvatarRadius = 18;
inline constexpr int kAvatarGap = 8;
inline constexpr int kStatusSlot = 24;
inline constexpr int kMaxCollapsedLines = 8;

QFont font(const QFont& base, int pixelSize, int weight = QFont::Normal, bool italic = false);
// The row's geometry at `rowWidth` (not used for system messages, which the bubble lays out itself).
BubbleGeometry layout(const BubbleLayoutInput& input, int rowWidth);
// A wrapped text's height at `width`, showing at most `maxLines` (0: all).
int wrappedHeight(const QString& text, const QFont& font, int width, int maxLines);

}  // namespace BubbleLayout
