/*
 * Lays out one chat row into a BubbleGeometry: the rectangles of the avatar, sender name, bubble,
 * its content and extras, status mark and time line, plus the strings each shows. layout() places
 * everything inside the bubble from (0, 0) and then translates it to the bubble's place in the
 * column. Items placed relative to the content (expand link, link card, leading box, body origin)
 * are shifted once more, by the content's top-left. Text is measured through two caches shared by
 * every row: single-line widths keyed by font and text, and wrapped TextBlock layouts keyed by
 * text, font, width and line limit. TextBlock also answers hit tests (the cursor position or link
 * under a point) against its shown lines.
 */
#include "pages/chat/bubble/bubble_layout.h"

#include <QCache>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHash>
#include <QRegularExpression>

#include <cmath>

#include "l10n/current_localizations.h"
#include "models/text_format.h"
#include "pages/chat/bubble/link_preview_cards.h"
#include "util/chat_utils.h"
#include "widgets/media/asset_image_widget.h"
#include "widgets/media/asset_video_widget.h"

using namespace BubbleRules;

namespace BubbleLayout {

namespace {

// Content padding of a framed bubble.
constexpr int kPadH = 12;
// Both paddings apply on each side, so a framed bubble is its content plus 24 wide and plus 16
// tall; voice bubbles use 4 instead, and frameless ones 0.
constexpr int kPadV = 8;

const QRegularExpression& urlPattern() {
    static const QRegularExpression re(QStringLiteral(R"(https?://[^\s<>\[\]]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A single line's width, with room for italics' overhang and rounding, so it never elides itself.
// Rows repeat the same few times and names, and shaping one anew for every row measured was a good
// part of a row's layout: the widths are kept (bounded, started afresh when full).
int textWidth(const QFont& f, const QString& text) {
    // Empty text costs nothing and never enters the table.
    if (text.isEmpty()) {
        return 0;
    }
    // A single table for the whole process, keyed by the font's key and the text together.
    static QHash<QString, int> widths;
    QString key = f.key();
    // A control character between the two parts keeps the font part and the text part of the key
    // apart.
    key += QChar(0x1f);
    key += text;
    if (const auto found = widths.constFind(key); found != widths.constEnd()) {
        return *found;
    }
    // At 4096 entries the whole table is dropped at once, not only its oldest entries; later calls
    // fill it again.
    constexpr qsizetype kMaxWidths = 4096;
    if (widths.size() >= kMaxWidths) {
        widths.clear();
    }
    // Three pixels of slack are added before storing: an advance of 57 is stored and returned as
    // 60.
    return *widths.insert(key, QFontMetrics(f).horizontalAdvance(text) + 3);
}

int lineHeight(const QFont& f) {
    return QFontMetrics(f).height();
}

// The file row's or cover's state line.
QString fileStateLine(const Message& m, const FileContent& file) {
    // Only these three status strings change the line; any other status, including an empty one,
    // shows the file size.
    if (m.assetStatus == QLatin1String("downloading")) {
        return l10n().downloading();
    }
    if (m.assetStatus == QLatin1String("none")) {
        return l10n().tapToDownload();
    }
    if (m.assetStatus == QLatin1String("failed")) {
        return l10n().downloadFailedTapRetry();
    }
    return formatFileSize(file.fileSize);
}

// Lays the chips out in lines within `width`, from `origin`; returns the height used.
int layoutChips(BubbleGeometry& g, const QPoint& origin, int width, const QFont& emojiFont,
                const QFont& countFont) {
    // Places chips greedily from left to right. With width 100 and chips 60 and 50 wide, the first
    // sits at the origin and x moves on by 64; 64 + 50 passes 100, so the second starts a new
    // line, chipH + 2 lower.
    int x = origin.x();
    int y = origin.y();
    // A chip is as tall as the taller of its two fonts' lines, plus 4.
    const int chipH = std::max(lineHeight(emojiFont), lineHeight(countFont)) + 4;
    int used = 0;
    for (const ReactionChip& chip : g.chipData) {
        // Chip width: 8 padding, the emoji, a 3 gap, the count, 8 padding.
        const int w =
            8 + textWidth(emojiFont, chip.emoji) + 3 + textWidth(countFont, QString::number(chip.count)) + 8;
        // The x > origin test means the first chip of a line never wraps, even when it is wider
        // than `width`.
        if (x > origin.x() && x + w > origin.x() + width) {
            x = origin.x();
            y += chipH + 2;
        }
        g.chips.append(QRect(x, y, w, chipH));
        x += w + 4;
        // The bottom of the last chip placed, relative to the origin; it stays 0 when there are no
        // chips.
        used = y + chipH - origin.y();
    }
    return used;
}

// The width all chips would take on one line: each adds its own width and a 4 gap, and the last
// trailing gap is taken off again.
int chipsNaturalWidth(const BubbleGeometry& g, const QFont& emojiFont, const QFont& countFont) {
    int w = 0;
    for (const ReactionChip& chip : g.chipData) {
        w += 8 + textWidth(emojiFont, chip.emoji) + 3 + textWidth(countFont, QString::number(chip.count)) +
             8 + 4;
    }
    return w > 0 ? w - 4 : 0;
}

}  // namespace

// A copy of the base font with its size set in pixels, and with the given weight and italic state.
QFont font(const QFont& base, int pixelSize, int weight, bool italic) {
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(italic);
    return f;
}

// Uses the cached TextBlock, so a later layout of the same text, font, width and limit is free;
// the height is rounded up to whole pixels.
int wrappedHeight(const QString& text, const QFont& f, int width, int maxLines) {
    if (text.isEmpty()) {
        return 0;
    }
    return static_cast<int>(std::ceil(TextBlock::make(text, f, width, maxLines).shownHeight));
}

}  // namespace BubbleLayout

namespace {

// The texts laid out lately, shared by every row: a row bound again (scrolled back to, or its chat
// opened again) takes the layout it had instead of shaping its text anew. A layout is never changed
// once made, so rows can share it; a different text, font, width or line limit is another entry.
struct TextBlockKey {
    QString text;
    QFont font;
    int width;
    int maxLines;
    bool operator==(const TextBlockKey&) const = default;
};

// Combines the same four fields that operator== compares, as QCache's hashing requires.
size_t qHash(const TextBlockKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font, key.width, key.maxLines);
}

// A few screens of rows in both directions.
constexpr int kCachedTextBlocks = 400;

// Allocated once and never deleted, so no static destructor runs after the application is gone;
// the post routine clears it from QCoreApplication's destructor.
QCache<TextBlockKey, TextBlock>& cachedTextBlocks() {
    // Emptied while the application still exists: a layout holds font engines of the application.
    static auto* cache = [] {
        auto* made = new QCache<TextBlockKey, TextBlock>(kCachedTextBlocks);
        qAddPostRoutine([] { cachedTextBlocks().clear(); });
        return made;
    }();
    return *cache;
}

// Declared here so that TextBlock::make, defined first, can call it.
TextBlock layOutText(const QString& text, const QFont& f, int width, int maxLines);

}  // namespace

// Returns a copy; its layout is a shared_ptr, so the copy shares the QTextLayout with the cached
// entry. Each entry has cost 1, so the cache holds up to 400 blocks.
TextBlock TextBlock::make(const QString& text, const QFont& f, int width, int maxLines) {
    TextBlockKey key{text, f, width, maxLines};
    QCache<TextBlockKey, TextBlock>& cache = cachedTextBlocks();
    // A hit also marks the entry as recently used, so it is dropped later.
    if (const TextBlock* known = cache.object(key)) {
        return *known;
    }
    TextBlock b = layOutText(text, f, width, maxLines);
    // The cache owns this heap copy and may delete older entries to make room; the caller gets `b`
    // itself.
    cache.insert(std::move(key), new TextBlock(b));
    return b;
}

namespace {

TextBlock layOutText(const QString& text, const QFont& f, int width, int maxLines) {
    TextBlock b;
    b.text = text;
    b.font = f;
    // Line separators of any kind break lines, as in any text view.
    QString shown = text;
    // U+2028 replaces each newline one for one, so positions in the shown string equal those in
    // `text` and the link offsets found below fit the layout.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    b.layout = std::make_shared<QTextLayout>(shown, f);
    QTextOption option;
    // Breaks between words, or inside a word when the word alone is wider than the line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);
    b.layout->setTextOption(option);
    auto it = BubbleLayout::urlPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // Start, length and matched address, all counted in positions of `text`.
        b.links.append({static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()),
                        match.captured()});
    }
    if (!b.links.isEmpty()) {
        QList<QTextLayout::FormatRange> formats;
        for (const TextBlock::Link& link : b.links) {
            QTextCharFormat underline;
            underline.setFontUnderline(true);
            formats.append({link.start, link.length, underline});
        }
        b.layout->setFormats(formats);
    }
    b.layout->beginLayout();
    qreal y = 0;
    // Every line is laid out even when maxLines limits what is shown, so lineCount tells whether
    // the text is longer than the limit.
    while (true) {
        QTextLine line = b.layout->createLine();
        if (!line.isValid()) {
            break;
        }
        // Clamped to 1 so that a zero or negative width still yields lines.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++b.lineCount;
    }
    b.layout->endLayout();
    // A maxLines of 0 or less shows every line: 12 lines with maxLines 8 give 8 shown lines, and
    // elided becomes true.
    b.shownLines = maxLines > 0 ? std::min(b.lineCount, maxLines) : b.lineCount;
    b.elided = b.shownLines < b.lineCount;
    for (int i = 0; i < b.shownLines; ++i) {
        const QTextLine line = b.layout->lineAt(i);
        // The lines are in order, so after the loop this holds the bottom of the last shown line.
        b.shownHeight = line.y() + line.height();
        b.naturalWidth = std::max(b.naturalWidth, line.naturalTextWidth());
    }
    if (b.elided) {
        // Cut text is taken to fill the whole line width.
        b.naturalWidth = width;
    }
    // Rounded up, plus one pixel when nonzero: 101.3 becomes 103, while an empty layout stays 0.
    b.naturalWidth = std::ceil(b.naturalWidth) + (b.naturalWidth > 0 ? 1 : 0);
    return b;
}

}  // namespace

// Above the text the answer is 0; on a shown line it is the cursor nearest x; below the shown
// lines it is the end of the last shown line, which comes before the text's end when the text is
// cut.
int TextBlock::positionAt(const QPointF& point) const {
    if (!layout || shownLines == 0) {
        return 0;
    }
    if (point.y() < 0) {
        return 0;
    }
    for (int i = 0; i < shownLines; ++i) {
        const QTextLine line = layout->lineAt(i);
        if (point.y() < line.y() + line.height()) {
            return line.xToCursor(point.x());
        }
    }
    const QTextLine last = layout->lineAt(shownLines - 1);
    return last.textStart() + last.textLength();
}

// Hits only a point over a shown line's glyphs (x from 0 to the line's natural width).
// CursorOnCharacter picks the character under x rather than the nearest boundary, so the right
// half of a link's last character still counts.
std::optional<TextBlock::Link> TextBlock::linkAt(const QPointF& point) const {
    if (!layout || links.isEmpty() || point.y() < 0 || point.y() > shownHeight) {
        return std::nullopt;
    }
    for (int i = 0; i < shownLines; ++i) {
        const QTextLine line = layout->lineAt(i);
        if (point.y() >= line.y() && point.y() < line.y() + line.height()) {
            if (point.x() < 0 || point.x() > line.naturalTextWidth()) {
                return std::nullopt;
            }
            const int pos = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
            for (const Link& link : links) {
                // A link covers [start, start + length).
                if (pos >= link.start && pos < link.start + link.length) {
                    return link;
                }
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

namespace BubbleLayout {

// All bubble-internal rectangles start out relative to the bubble's top-left and are moved into
// row coordinates near the end.
BubbleGeometry layout(const BubbleLayoutInput& in, int rowWidth) {
    BubbleGeometry g;
    const Message& m = *in.message;
    g.kind = kindOf(m);
    const QFont f10 = font(in.baseFont, 10);
    const QFont f12 = font(in.baseFont, 12);
    const QFont f13 = font(in.baseFont, 13);
    const bool gone = isGone(m);
    // A recalled or burned message never shows a burn view, whatever its burn state.
    const BurnView burn = gone ? BurnView::None : burnView(m, in.isMe, in.burnTriggered);
    const int ttl = effectiveBurnTtl(m);

    // The column between the row's padding and the group avatar.
    const bool avatar = in.isGroup;
    int colLeft = kRowPadH;
    int colRight = rowWidth - kRowPadH;
    if (avatar) {
        const int d = 2 * kAvatarRadius;
        if (in.isMe) {
            // Own messages put the avatar at the right edge and narrow the column from that side;
            // others take it from the left.
            g.avatar = QRect(colRight - d, kRowPadV, d, d);
            colRight -= d + kAvatarGap;
        } else {
            g.avatar = QRect(colLeft, kRowPadV, d, d);
            colLeft += d + kAvatarGap;
        }
    }
    // At least 40 wide, even when padding and avatar leave less room.
    const int colWidth = std::max(40, colRight - colLeft);

    // The compact cover replaces the whole row: no sender name, time line or status mark is laid
    // out.
    if (burn == BurnView::CompactCover) {
        g.mode = BubbleGeometry::Mode::CompactCover;
        const QFont f = font(in.baseFont, 13, QFont::Medium);
        g.coverLine = l10n().tapToView() + QStringLiteral(" · ") + l10n().burnAfterRead() + QLatin1Char(' ') +
                      QString::number(ttl) + QLatin1Char('s');
        // 18 for the icon, a 6 gap and the text, capped so that the cover, 32 wider, fits in the
        // column.
        const int inner = std::min(colWidth - 32, 18 + 6 + textWidth(f, g.coverLine));
        const int h = 12 + std::max(18, lineHeight(f)) + 12;
        g.cover = QRect(colLeft, kRowPadV, inner + 32, h);
        g.bubble = g.cover;
        // Tall enough for the avatar when one is shown.
        g.height = kRowPadV + std::max(h, avatar ? 2 * kAvatarRadius : 0) + kRowPadV;
        return g;
    }

    int y = kRowPadV;
    // A sender name appears only above others' messages in a group, and only when a name was
    // passed in.
    if (in.isGroup && !in.isMe && in.senderName) {
        g.senderText = *in.senderName;
        g.senderName = QRect(colLeft, y, colWidth, lineHeight(f12));
        y += g.senderName.height() + 4;
    }
    // With no window width given, the row's width stands in for it.
    const int windowWidth = in.windowWidth > 0 ? in.windowWidth : rowWidth;
    // Own messages leave kStatusSlot to the bubble's left for the status mark.
    const int bubbleRoom = colWidth - (in.isMe ? kStatusSlot : 0);
    // At least 48, even when both limits come out smaller.
    const int maxW = std::max(48, std::min(maxBubbleWidth(m, windowWidth, in.panelWidth), bubbleRoom));

    int bubbleW = 0;
    int bubbleH = 0;
    // Everything inside the bubble is laid out from (0, 0) and moved into place at the end.
    if (gone) {
        g.mode = BubbleGeometry::Mode::Gone;
        const QFont fi = font(in.baseFont, 13, QFont::Normal, true);
        if (m.status == QLatin1String("burned")) {
            g.goneText = l10n().messageBurned();
        } else {
            const QString who =
                in.isMe ? l10n().you()
                        : (in.senderName && !in.senderName->isEmpty() ? *in.senderName
                                                                      : middleEllipsis(m.senderId));
            g.goneText = l10n().recalledMessage(who);
        }
        // A burned message reserves 15 for its icon and 4 for the gap after it.
        const int icon = m.status == QLatin1String("burned") ? 15 + 4 : 0;
        // The text width is capped at the room left, so a long notice can be narrower than its
        // natural width.
        const int textW = std::min(maxW - 2 * kPadH - icon, textWidth(fi, g.goneText));
        g.content = QRect(kPadH, kPadV, icon + textW, std::max(15, lineHeight(fi)));
        bubbleW = g.content.width() + 2 * kPadH;
        bubbleH = g.content.height() + 2 * kPadV;
    } else {
        g.frameless = isFrameless(m, in.content);
        const bool voice = g.kind == Kind::Voice;
        const int padH = g.frameless ? 0 : (voice ? 4 : kPadH);
        const int padV = g.frameless ? 0 : (voice ? 4 : kPadV);
        const int innerMax = maxW - 2 * padH;
        int innerW = 0;  // natural width of the content
        int cy = 0;

        // Reply quote.
        const bool hasQuote = m.replyToMessageId == -1;
        int quoteNatural = 0;
        if (hasQuote) {
            g.quoteText = replyQuote(m, in.replyToMessage, in.replyToSenderName, l10n().unknown());
            const QFont ft = font(in.baseFont, 12, QFont::DemiBold);
            // 6 margin, 3 for the bar, 8 padding, the wider of title and snippet, 8 padding, 6
            // margin.
            quoteNatural = 6 + 3 + 8 +
                           std::max(textWidth(ft, g.quoteText.title),
                                    g.quoteText.snippet.isEmpty() ? 0 : textWidth(f12, g.quoteText.snippet)) +
                           8 + 6;
            const int qh = 4 + lineHeight(ft) + (g.quoteText.snippet.isEmpty() ? 0 : lineHeight(f12)) + 4;
            g.quote = QRect(6, 6, 0, qh);  // width once the bubble's width is known
            // Pushes the content below the quote and its top margin.
            cy = 6 + qh;
        }

        // The content view.
        const QPoint contentOrigin(padH, cy + padV);
        int contentH = 0;
        const bool coverInBubble = burn == BurnView::InBubbleCover;
        switch (g.kind) {
            case Kind::Image:
            case Kind::Video: {
                const bool image = g.kind == Kind::Image;
                if (image) {
                    // A picture's box follows its shape up to 45 % of the window; a tile is 160 wide.
                    const QSize box =
                        AssetImageWidget::boxSizeFor(m, maxW, in.windowHeight > 0 ? in.windowHeight : 800);
                    contentH = box.height();
                    innerW = box.width();
                } else {
                    // The video view's box: never wider than tall, at most 300 x 480.
                    const QSize box = AssetVideoWidget::boxSize(in.content.video, maxW);
                    contentH = box.height();
                    innerW = box.width();
                }
                if (coverInBubble) {
                    g.coverLine =
                        l10n().burnAfterRead() + QLatin1Char(' ') + QString::number(ttl) + QLatin1Char('s');
                }
                break;
            }
            case Kind::Voice:
                // The voice view's own fixed size.
                innerW = std::min(innerMax, 180);
                contentH = 36;
                break;
            case Kind::File: {
                const QFont fn = font(in.baseFont, 14, QFont::Medium);
                g.primaryLine = in.content.file.fileName;
                g.secondaryLine = fileStateLine(m, in.content.file);
                // The text sits right of the 48 leading box and a 10 gap.
                const int textRoom = innerMax - 48 - 10;
                const int natural = std::max(textWidth(fn, g.primaryLine), textWidth(f12, g.secondaryLine));
                innerW = std::min(innerMax, 48 + 10 + natural);
                // The name wraps to at most 2 lines, in at least 20 pixels, then a 4 gap and one
                // state line.
                const int textH =
                    wrappedHeight(g.primaryLine, fn, std::max(20, textRoom), 2) + 4 + lineHeight(f12);
                contentH = std::max(48, textH);
                // Centred vertically: a content height of 60 puts the box's top at 6.
                g.leadingBox = QRect(0, (contentH - 48) / 2, 48, 48);
                break;
            }
            case Kind::Contact:
                // A contact message without contact data falls through to the text layout below.
                if (in.content.contact) {
                    const QFont fn = font(in.baseFont, 15, QFont::DemiBold);
                    g.primaryLine = in.content.contact->nickname;
                    g.secondaryLine = middleEllipsis(in.content.contact->userId);
                    const int natural =
                        2 + 40 + 10 +
                        std::max(textWidth(fn, g.primaryLine), textWidth(f10, g.secondaryLine)) + 2;
                    // A contact card is never wider than 220.
                    innerW = std::min({innerMax, 220, natural});
                    contentH = 44;
                    g.leadingBox = QRect(2, 2, 40, 40);
                    break;
                }
                [[fallthrough]];
            case Kind::Text:
            case Kind::System: {
                const QString& text = in.content.text;
                // Emoji-only text is drawn at 120 pixels on one line, its width capped at the room
                // inside.
                if (ChatUtils::isEmojiOnly(text)) {
                    g.emojiOnly = true;
                    g.emojiText = text.trimmed();
                    const QFont fe = font(in.baseFont, 120);
                    innerW = std::min(innerMax, textWidth(fe, g.emojiText));
                    contentH = lineHeight(fe);
                } else {
                    const QFont fb = font(in.baseFont, 16);
                    // The unlimited layout gives the real line count; a collapsed long text takes
                    // a second, limited layout from the cache.
                    TextBlock full = TextBlock::make(text, fb, innerMax, 0);
                    const bool long_ = full.lineCount > kMaxCollapsedLines;
                    g.body = (long_ && !in.expanded) ? TextBlock::make(text, fb, innerMax, kMaxCollapsedLines)
                                                     : std::move(full);
                    g.bodyOrigin = QPoint(0, 0);
                    innerW = static_cast<int>(std::ceil(g.body.naturalWidth));
                    contentH = static_cast<int>(std::ceil(g.body.shownHeight));
                    if (long_) {
                        const QFont fl = font(in.baseFont, 13, QFont::Medium);
                        g.expandText = in.expanded ? l10n().collapse() : l10n().expand();
                        // The expand link goes 4 below the text, relative to the content's
                        // top-left like the rest of the content.
                        g.expandLink = QRect(0, contentH + 4, textWidth(fl, g.expandText), lineHeight(fl));
                        contentH += 4 + g.expandLink.height();
                        innerW = std::max(innerW, g.expandLink.width());
                    }
                    // A peer writes the preview freely: only a card for an address of this text.
                    if (in.content.linkPreview &&
                        LinkPreviewBubbleCard::trustedAddress(text, *in.content.linkPreview) &&
                        LinkPreviewBubbleCard::hasContent(*in.content.linkPreview)) {
                        // A link card takes the full inner width, so the bubble grows to maxW.
                        const int cardW = innerMax;
                        const int ch =
                            LinkPreviewBubbleCard::heightFor(*in.content.linkPreview, cardW, in.baseFont);
                        g.linkCard = QRect(0, contentH + 6, cardW, ch);
                        contentH += 6 + ch;
                        innerW = cardW;
                    }
                }
                break;
            }
            case Kind::Poll: {
                // A poll always takes the full bubble width.
                const int w = maxW;
                innerW = w;
                const QString title = in.content.poll ? in.content.poll->title : in.content.text;
                // A caller-supplied height is used when given; otherwise it is estimated: 14, the
                // title in up to 3 lines, 10, 34 per option for at most 6 options, a footer line
                // and 14.
                if (in.pollHeight) {
                    contentH = in.pollHeight(w);
                } else {
                    const int options =
                        in.content.poll ? std::min<int>(6, in.content.poll->options.size()) : 0;
                    contentH = 14 + wrappedHeight(title, font(in.baseFont, 15, QFont::DemiBold), w - 28, 3) +
                               10 + options * 34 + lineHeight(f12) + 14;
                }
                g.primaryLine = title;
                break;
            }
        }
        // Burn mark and reactions widen the bubble when they need to.
        int burnH = 0;
        if (burn == BurnView::Badge) {
            g.burnText = burnBadgeText(m, in.now.toMSecsSinceEpoch());
            // 10 padding, 12 for the icon, a 2 gap, the text, 10 padding.
            const int bw = 10 + 12 + 2 + textWidth(f10, g.burnText) + 10;
            burnH = std::max(12, lineHeight(f10)) + 4;
            // Widens the content so that content plus both paddings is at least as wide as the
            // badge.
            innerW = std::max(innerW, bw - 2 * padH);
            // Inset 10 on each side; its top is set once the content's bottom is known.
            g.burnBadge = QRect(10, 0, bw - 20, burnH - 4);
        }
        g.chipData = reactionChips(m, in.currentUserId);
        const QFont fe = font(in.baseFont, 16);
        const QFont fc = font(in.baseFont, 12, QFont::DemiBold);
        if (!g.chipData.isEmpty()) {
            // Chips sit with an 8 margin on each side, and the chip area never passes maxW - 16.
            innerW = std::max(innerW, std::min(maxW - 16, chipsNaturalWidth(g, fe, fc)) - 2 * padH + 16);
        }
        // Content plus padding or the quote, whichever is wider, held within [24, maxW]: innerW
        // 100 with padH 12 gives 124, a 150 quote raises it to 150, and a maxW of 140 brings it
        // down to 140.
        bubbleW = std::clamp(std::max(innerW + 2 * padH, quoteNatural), 24, maxW);
        if (hasQuote) {
            // The quote keeps a 6 margin on each side.
            g.quote.setWidth(bubbleW - 12);
        }
        g.content = QRect(contentOrigin, QSize(bubbleW - 2 * padH, contentH));
        // QRect::bottom() is top + height - 1, hence the +1 before adding the bottom padding.
        int by = g.content.bottom() + 1 + padV;
        if (burnH > 0) {
            g.burnBadge.moveTop(by);
            by += burnH;
        }
        if (!g.chipData.isEmpty()) {
            by += 2;
            by += layoutChips(g, QPoint(8, by), bubbleW - 16, fe, fc);
            by += 4;
        }
        bubbleH = by;
    }

    // Put the bubble on its side of the column, and the status mark beside it.
    const int bx = in.isMe ? colRight - bubbleW : colLeft;
    g.bubble = QRect(bx, y, bubbleW, bubbleH);
    const QPoint shift(bx, y);
    // Moves the bubble-relative rectangles into row coordinates.
    g.quote.translate(shift);
    g.content.translate(shift);
    g.burnBadge.translate(shift);
    for (QRect& chip : g.chips) {
        chip.translate(shift);
    }
    // The content's top-left is already in row coordinates here, so the items placed relative to
    // the content land inside it; a body origin of (0, 0) becomes the content's top-left.
    const QPoint contentShift = g.content.topLeft();
    g.expandLink.translate(contentShift);
    g.linkCard.translate(contentShift);
    g.leadingBox.translate(contentShift);
    g.bodyOrigin += contentShift;
    // An in-bubble burn cover covers exactly the content area.
    if (g.mode == BubbleGeometry::Mode::Row && burn == BurnView::InBubbleCover) {
        g.cover = g.content;
    }
    if (in.isMe) {
        // A 20 by 20 mark in the slot left of the bubble, its bottom aligned with the bubble's
        // bottom.
        g.statusMark = QRect(bx - kStatusSlot, g.bubble.bottom() + 1 - 20, 20, 20);
    }
    // A 4 gap before the time line.
    y += bubbleH + 4;

    // The time line.
    g.timeText = formatBubbleTime(m.timestamp, in.now);
    g.edited = m.status == QLatin1String("edited");
    int timeW = textWidth(f10, g.timeText);
    if (g.edited) {
        // The italic edited label follows the time after a 4 gap.
        timeW += 4 + textWidth(font(in.baseFont, 10, QFont::Normal, true), l10n().edited());
    }
    // A failed signature adds a 12 mark after a 4 gap.
    const int markW = in.signatureFailed ? 4 + 12 : 0;
    const int th = lineHeight(f10);
    // For own messages, time and mark together end at the bubble's right edge; for others the time
    // starts at its left edge.
    const int tx = in.isMe ? g.bubble.right() + 1 - timeW - markW : g.bubble.left();
    g.timeLine = QRect(tx, y, timeW, th);
    if (in.signatureFailed) {
        g.signatureMark = QRect(g.timeLine.right() + 1 + 4, y, 12, std::max(12, th));
    }
    // Without a signature mark its rectangle is empty with height 0, so the line height alone
    // counts.
    y += std::max(th, g.signatureMark.height());
    // The row is at least as tall as the avatar below the top padding, plus the bottom padding.
    g.height = std::max(y, avatar ? kRowPadV + 2 * kAvatarRadius : 0) + kRowPadV;
    return g;
}

}  // namespace BubbleLayout
