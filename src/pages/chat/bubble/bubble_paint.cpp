/*
 * Paints one chat row from a BubbleGeometry that the layout step has already computed, plus a
 * BubblePaintState. The layout supplies every rectangle and most strings, so painting only picks
 * colors, fonts, glyphs and the draw order. paint is the entry point. It returns early for system
 * rows and compact burn covers. Otherwise it draws the sender name and the bubble box, then either
 * the gone placeholder or the content for the row's kind, then covers, the burn badge, reactions,
 * the own-message status and the time line. Colors come from the widget's theme tokens, and every
 * font is derived from the widget font through BubbleLayout::font.
 */
#include "pages/chat/bubble/bubble_paint.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "l10n/current_localizations.h"
#include "models/text_format.h"
#include "theme/theme.h"
#include "ui/icons.h"

using namespace BubbleRules;
using BubbleLayout::font;

namespace BubblePaint {

// Draws a strip along the bottom of a video slot that fades from dark to clear, with the duration
// at the left and the file size at the right. The bar is 20 + line height + 6 pixels tall, so a 14
// px line gives a 40 px bar.
void videoInfoBar(QPainter& p, const QRect& r, const VideoContent& v, const ThemeTokens& t,
                  const QFont& base) {
    // With no positive duration and no positive size there is nothing to show, so not even the
    // gradient is drawn.
    if (v.duration <= 0 && v.fileSize <= 0) {
        return;
    }
    const QFont fi = font(base, 11, QFont::Medium);
    const int lineH = QFontMetrics(fi).height();
    const int barH = 20 + lineH + 6;
    // r.bottom() + 1 is the rect's exclusive bottom, so the bar ends flush with the slot. For
    // example, a slot at top 0 with height 200 has bottom 199, and a 40 px bar spans rows 160 to
    // 199.
    const QRect bar(r.left(), r.bottom() + 1 - barH, r.width(), barH);
    QPainterPath path;
    path.addRoundedRect(r, 12, 12);
    // The gradient runs from the bar's bottom up: black at 54% alpha at the bottom, transparent at
    // the top.
    QLinearGradient grad(bar.bottomLeft(), bar.topLeft());
    grad.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.54));
    grad.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    p.save();
    // Clipping to the 12 px rounded rect keeps the square bar off the slot's rounded corners.
    // save/restore drops the clip again before the text is drawn.
    p.setClipPath(path);
    p.fillRect(bar, grad);
    p.restore();
    // The text row sits 6 px above the bar's bottom and is inset 10 px on each side.
    const QRect text(bar.left() + 10, bar.bottom() - 6 - lineH + 1, bar.width() - 20, lineH);
    const QString duration = v.duration > 0 ? formatVideoDuration(v.duration) : QString();
    const QString size = v.fileSize > 0 ? formatFileSize(v.fileSize) : QString();
    p.setFont(fi);
    // A soft shadow keeps the white text readable over a light frame.
    const auto draw = [&](Qt::Alignment align, const QString& words) {
        p.setPen(QColor::fromRgbF(0, 0, 0, 0.45));
        p.drawText(text.translated(0, 1), align | Qt::AlignVCenter, words);
        p.setPen(t.onMedia);
        p.drawText(text, align | Qt::AlignVCenter, words);
    };
    // With both values, the duration goes left and the size right. With only a size, the size
    // takes the left position.
    if (!duration.isEmpty()) {
        draw(Qt::AlignLeft, duration);
        if (!size.isEmpty()) {
            draw(Qt::AlignRight, size);
        }
    } else {
        draw(Qt::AlignLeft, size);
    }
}

// Own messages sit on primary and others on inputFill. textColor pairs each fill with its on-color
// so text keeps contrast.
QColor bubbleColor(const ThemeTokens& t, bool isMe) {
    return isMe ? t.primary : t.inputFill;
}

QColor textColor(const ThemeTokens& t, bool isMe) {
    return isMe ? t.onPrimary : t.onSurface;
}

QColor burnAccent(const ThemeTokens& t) {
    return t.deepOrange;
}

namespace {

// Draws text on one line, vertically centered in r, and elides it on the right to fit r's width.
// Newlines become spaces before measuring, so the width that is elided matches the single line
// that is drawn.
void drawElided(QPainter& p, const QRect& r, const QString& text, const QFont& f,
                Qt::Alignment align = Qt::AlignLeft) {
    p.setFont(f);
    const QString shown = QFontMetrics(f).elidedText(
        QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')), Qt::ElideRight, r.width());
    p.drawText(r, static_cast<int>(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

// Draws the laid-out text body at bodyOrigin. Link ranges and the selection are passed as extra
// format ranges over the layout. Links keep the text color in own bubbles and use t.link in
// others.
void paintBody(QPainter& p, const BubbleGeometry& g, const BubblePaintState& s, const ThemeTokens& t) {
    const TextBlock& b = g.body;
    const QColor fg = textColor(t, s.isMe);
    p.setPen(fg);
    p.setFont(b.font);
    QList<QTextLayout::FormatRange> extra;
    for (const TextBlock::Link& link : b.links) {
        QTextCharFormat f;
        f.setForeground(s.isMe ? fg : t.link);
        extra.append({link.start, link.length, f});
    }
    // The selection is painted only when its start is non-negative and its end lies strictly after
    // it. An empty or reversed range paints nothing.
    if (s.selectionStart >= 0 && s.selectionEnd > s.selectionStart) {
        QTextCharFormat f;
        f.setBackground(s.isMe ? withAlpha(t.onPrimary, 0.35) : withAlpha(t.primary, 0.3));
        f.setForeground(fg);
        extra.append({s.selectionStart, s.selectionEnd - s.selectionStart, f});
    }
    // A collapsed text is drawn in two parts. The layout draws every line above the last shown
    // one, and that last line is drawn by hand so that it ends in an ellipsis.
    if (b.elided && b.shownLines > 0) {
        // Everything but the last shown line from the layout; that one ends in an ellipsis.
        const QTextLine last = b.layout->lineAt(b.shownLines - 1);
        p.save();
        // The clip height is last.y(), the top of the last shown line, so the layout's copy of
        // that line is cut away. The 2 px of extra width leaves room for glyph overhang at the
        // right edge.
        p.setClipRect(QRectF(g.bodyOrigin.x(), g.bodyOrigin.y(), g.content.width() + 2, last.y()));
        b.layout->draw(&p, g.bodyOrigin, extra);
        p.restore();
        // The last shown line keeps its own words and ends in an ellipsis.
        QString own = b.text.mid(last.textStart(), last.textLength());
        // Trailing spaces are trimmed so the ellipsis follows the last word: "hello world "
        // becomes "hello world…".
        while (!own.isEmpty() && own.back().isSpace()) {
            own.chop(1);
        }
        // If the line plus the ellipsis is wider than the content, elidedText cuts more characters
        // and ends the line in its own ellipsis.
        const QString cut =
            QFontMetrics(b.font).elidedText(own + QChar(0x2026), Qt::ElideRight, g.content.width());
        p.setPen(fg);
        // drawText at a point takes the baseline, which is origin y + line y + the line's ascent.
        p.drawText(QPointF(g.bodyOrigin.x(), g.bodyOrigin.y() + last.y() + last.ascent()), cut);
    } else {
        b.layout->draw(&p, g.bodyOrigin, extra);
    }
    // expandLink is non-null only when the layout placed the expand or collapse link under the
    // text.
    if (!g.expandLink.isNull()) {
        p.setPen(fg);
        QFont lf = font(b.font, 13, QFont::Medium);
        lf.setUnderline(true);
        p.setFont(lf);
        p.drawText(g.expandLink, Qt::AlignLeft | Qt::AlignVCenter, g.expandText);
    }
}

// The picture, video, voice and poll slots until their own views exist: the state the user needs.
void paintMediaSlot(QPainter& p, const BubbleGeometry& g, const BubblePaintState& s, const ThemeTokens& t,
                    const QFont& base) {
    // s.message must be non-null. The video, voice and poll paths also read s.content.
    const Message& m = *s.message;
    const QRect r = g.content;
    // The asset status picks the icon. downloading, uploading and sending show a spinner, failed
    // shows retry, none shows download, and any other status shows the kind's own icon.
    const QString& status = m.assetStatus;
    if (g.kind == Kind::Image || g.kind == Kind::Video) {
        QPainterPath path;
        path.addRoundedRect(r, 12, 12);
        p.fillPath(path, t.dark ? t.inputFill.lighter(125) : t.outlineVariant);
        // The 36 px icon is centered horizontally and raised 24 px above the center, leaving room
        // for the caption line under it.
        const QRectF icon(r.center().x() - 18, r.center().y() - 24, 36, 36);
        const QColor ic = t.onSurfaceVariant;
        QString line;
        if (status == QLatin1String("downloading") || status == QLatin1String("uploading") ||
            status == QLatin1String("sending")) {
            spinnerArc(p, icon.adjusted(4, 4, -4, -4), ic, 3);
            // Only downloading gets a caption. Uploading and sending show the spinner alone.
            line = status == QLatin1String("downloading") ? l10n().downloading() : QString();
        } else if (status == QLatin1String("failed")) {
            glyph(p, BubbleGlyph::Retry, icon, ic);
            line = l10n().downloadFailedTapRetry();
        } else if (status == QLatin1String("none")) {
            glyph(p, BubbleGlyph::Download, icon, ic);
            line = l10n().tapToDownload();
        } else {
            glyph(p, g.kind == Kind::Image ? BubbleGlyph::Camera : BubbleGlyph::Play, icon, ic);
        }
        if (!line.isEmpty()) {
            p.setPen(ic);
            drawElided(p, QRect(r.left() + 8, static_cast<int>(icon.bottom()) + 6, r.width() - 16, 16), line,
                       font(base, 12), Qt::AlignHCenter);
        }
        // The info bar is painted last, so it lies over the placeholder.
        if (g.kind == Kind::Video) {
            BubblePaint::videoInfoBar(p, r, s.content->video, t, base);
        }
        return;
    }
    if (g.kind == Kind::Voice) {
        const QColor fg = textColor(t, s.isMe);
        const QRectF disc(r.left() + 4, r.center().y() - 16, 32, 32);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(fg, 0.18));
        p.drawEllipse(disc);
        if (status == QLatin1String("downloading")) {
            spinnerArc(p, disc.adjusted(8, 8, -8, -8), fg, 2);
        } else {
            glyph(p, status == QLatin1String("failed") ? BubbleGlyph::Retry : BubbleGlyph::Play,
                  disc.adjusted(8, 8, -8, -8), fg);
        }
        // A still waveform: bars of a fixed pattern across the room left.
        const int left = static_cast<int>(disc.right()) + 8;
        const QString seconds = QString::number(s.content->voice.duration) + QStringLiteral("″");
        const QFont fd = font(base, 12);
        const int dw = QFontMetrics(fd).horizontalAdvance(seconds);
        // right is where the duration label begins, minus an 8 px gap. The waveform bars fill the
        // room between left and right.
        const int right = r.right() - dw - 8;
        static const int heights[] = {6, 12, 18, 10, 14, 20, 8, 16, 12, 6};
        int i = 0;
        // Bars are 3 px wide on a 6 px step, and a bar is drawn only if it ends by right. Heights
        // cycle through the ten-entry table. For example, right − left = 100 allows x offsets 0 to
        // 96, which gives 17 bars.
        for (int x = left; x + 3 <= right; x += 6, ++i) {
            const int h = heights[i % 10];
            p.fillRect(QRect(x, r.center().y() - h / 2, 3, h), withAlpha(fg, 0.7));
        }
        p.setPen(fg);
        p.setFont(fd);
        // The seconds label starts 4 px past right and is right-aligned in a box dw + 4 wide.
        p.drawText(QRect(right + 4, r.top(), dw + 4, r.height()), Qt::AlignVCenter | Qt::AlignRight, seconds);
        return;
    }
    // Poll: the card's slot with the question and its options.
    QPainterPath path;
    path.addRoundedRect(r, 12, 12);
    p.fillPath(path, t.surface);
    p.setPen(QPen(t.outlineVariant, 1));
    p.drawPath(path);
    const QFont ft = font(base, 15, QFont::DemiBold);
    int y = r.top() + 14;
    glyph(p, BubbleGlyph::Poll, QRectF(r.left() + 14, y, 16, 16), t.primary);
    p.setPen(t.onSurface);
    // The title width leaves 14 px of padding on each side plus 22 px for the poll icon, and the
    // title wraps to at most 3 lines.
    const int titleW = r.width() - 28 - 22;
    const int th = BubbleLayout::wrappedHeight(g.primaryLine, ft, r.width() - 28, 3);
    drawWrapped(p, QRect(r.left() + 14 + 22, y, titleW, th), g.primaryLine, ft, 3);
    y += th + 10;
    const QFont fo = font(base, 13);
    if (s.content->poll) {
        const QStringList& options = s.content->poll->options;
        // At most six options are drawn. Each row is 28 px tall, and y advances by 34, which
        // leaves a 6 px gap between rows.
        for (int i = 0; i < std::min<int>(6, options.size()); ++i) {
            const QRect row(r.left() + 14, y, r.width() - 28, 28);
            p.setPen(QPen(t.outline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(row, 8, 8);
            p.setPen(t.onSurface);
            drawElided(p, row.adjusted(10, 0, -10, 0), options[i], fo);
            y += 34;
        }
    }
    // The footer line sits directly under the last option, or under the title when there is no
    // poll data.
    p.setPen(t.onSurfaceVariant);
    drawElided(p, QRect(r.left() + 14, y, r.width() - 28, QFontMetrics(font(base, 12)).height()),
               l10n().createPoll(), font(base, 12));
}

// Draws a file as a tinted square holding a status or file-type icon, with the name (wrapped to at
// most two lines) and a smaller elided second line beside it. The two lines are centered
// vertically as a pair within the content.
void paintFileRow(QPainter& p, const BubbleGeometry& g, const BubblePaintState& s, const ThemeTokens& t,
                  const QFont& base) {
    const QColor fg = textColor(t, s.isMe);
    const QRect box = g.leadingBox;
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    p.fillPath(path, withAlpha(fg, 0.12));
    const QRectF icon = QRectF(box).adjusted(8, 8, -8, -8);
    const QString& status = s.message->assetStatus;
    if (status == QLatin1String("downloading")) {
        spinnerArc(p, icon.adjusted(3, 3, -3, -3), fg, 3);
    } else if (status == QLatin1String("none")) {
        glyph(p, BubbleGlyph::Download, icon, fg);
    } else if (status == QLatin1String("failed")) {
        glyph(p, BubbleGlyph::Retry, icon, fg);
    } else {
        // Any status other than downloading, none or failed shows an icon chosen from the file's
        // name and MIME type.
        fileIcon(p, fileIconFor(s.content->file.fileName, s.content->file.mimeType), icon, fg);
    }
    // right() + 1 is the box's exclusive right edge, so the text starts 10 px after the box.
    const int x = box.right() + 1 + 10;
    const int w = g.content.right() - x;
    const QFont fn = font(base, 14, QFont::Medium);
    const QFont fs = font(base, 12);
    const int nh = BubbleLayout::wrappedHeight(g.primaryLine, fn, w, 2);
    const int total = nh + 4 + QFontMetrics(fs).height();
    // The pair is centered in the content. For example, a 56 px content with nh 20 and a 16 px
    // second line gives total 40, so the pair starts 8 px down.
    const int top = g.content.top() + (g.content.height() - total) / 2;
    p.setPen(fg);
    drawWrapped(p, QRect(x, top, w, nh), g.primaryLine, fn, 2);
    p.setPen(withAlpha(fg, 0.75));
    drawElided(p, QRect(x, top + nh + 4, w, QFontMetrics(fs).height()), g.secondaryLine, fs);
}

// chips and chipData are parallel lists read at the same index, so chipData needs at least as many
// entries as chips. Each chip is a pill whose corner radius is half its height. It is inset 0.5 px
// so the 1 px outline falls on pixel centers.
void paintReactions(QPainter& p, const BubbleGeometry& g, const BubblePaintState& s, const ThemeTokens& t,
                    const QFont& base) {
    const QColor fg = textColor(t, s.isMe);
    const QFont fe = font(base, 16);
    const QFont fc = font(base, 12, QFont::DemiBold);
    for (int i = 0; i < g.chips.size(); ++i) {
        const QRect r = g.chips[i];
        const ReactionChip& chip = g.chipData[i];
        QPainterPath path;
        path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2.0, r.height() / 2.0);
        // Chips that include the user's own reaction get a stronger tint and an outline. All other
        // chips get a faint wash of the text color.
        p.fillPath(path, chip.mine ? withAlpha(s.isMe ? t.onPrimary : t.primary, 0.22) : withAlpha(fg, 0.08));
        if (chip.mine) {
            p.setPen(QPen(s.isMe ? t.onPrimary : t.primary, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
        p.setPen(fg);
        p.setFont(fe);
        const int ew = QFontMetrics(fe).horizontalAdvance(chip.emoji);
        p.drawText(QRect(r.left() + 8, r.top(), ew, r.height()), Qt::AlignVCenter, chip.emoji);
        p.setFont(fc);
        // The count starts 3 px after the emoji. The width subtraction of 11 covers the 8 px left
        // pad plus that 3 px gap.
        p.drawText(QRect(r.left() + 8 + ew + 3, r.top(), r.width() - ew - 11, r.height()), Qt::AlignVCenter,
                   QString::number(chip.count));
    }
}

// failed fills the whole status mark with the error icon. sending and pending show a spinner.
// Anything else shows a single tick while deliveredAt is below 1 and a double tick after that.
void paintStatus(QPainter& p, const BubbleGeometry& g, const BubblePaintState& s, const ThemeTokens& t) {
    const Message& m = *s.message;
    const QRectF r(g.statusMark);
    if (m.status == QLatin1String("failed")) {
        Icons::paint(p, Icon::ErrorOutline, r, t.error);
        return;
    }
    // The 16 px box is right-aligned in the mark and centered vertically.
    const QRectF box(r.right() - 16, r.center().y() - 8, 16, 16);
    if (m.status == QLatin1String("sending") || m.status == QLatin1String("pending")) {
        // The arc's start angle moves with s.spinAngle, so advancing that value between repaints
        // animates the spinner.
        spinnerArc(p, box.adjusted(2, 2, -2, -2), t.outline, 2, 90 - s.spinAngle);
        return;
    }
    glyph(p, m.deliveredAt < 1 ? BubbleGlyph::Tick : BubbleGlyph::DoubleTick, box, t.onSurfaceVariant);
}

}  // namespace

// Lays text out at r's width with at most maxLines lines (0 means all) and draws each shown line
// from r's top-left. When the text is elided, the last shown line is redrawn with an ellipsis, the
// same way paintBody does it.
void drawWrapped(QPainter& p, const QRect& r, const QString& text, const QFont& f, int maxLines) {
    const TextBlock b = TextBlock::make(text, f, r.width(), maxLines);
    p.setFont(f);
    for (int i = 0; i < b.shownLines; ++i) {
        const QTextLine line = b.layout->lineAt(i);
        if (b.elided && i == b.shownLines - 1) {
            QString own = text.mid(line.textStart(), line.textLength());
            while (!own.isEmpty() && own.back().isSpace()) {
                own.chop(1);
            }
            const QString rest =
                line.textStart() + line.textLength() < text.size() ? own + QChar(0x2026) : own;
            const QString cut = QFontMetrics(f).elidedText(rest, Qt::ElideRight, r.width());
            p.drawText(QPointF(r.left(), r.top() + line.y() + line.ascent()), cut);
        } else {
            line.draw(&p, r.topLeft());
        }
    }
}

// Draw order matters because later steps paint over earlier ones: highlight, sender name, box,
// content, burn cover, badge, reactions, status and time line.
void paint(QPainter& p, const QWidget& widget, const BubbleGeometry& g, const BubblePaintState& s) {
    const ThemeTokens& t = Theme::of(&widget);
    const QFont base = widget.font();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const Message& m = *s.message;

    if (g.mode == BubbleGeometry::Mode::System) {
        // A system row draws its text here only when it has no system view of its own.
        if (!s.hasSystemView) {
            p.setPen(t.onSurfaceVariant);
            drawWrapped(p, g.content, s.content->text, font(base, 12), 0);
        }
        return;
    }
    // The compact cover replaces the whole row. Returning here also skips the highlight, status
    // mark and time line.
    if (g.mode == BubbleGeometry::Mode::CompactCover) {
        QPainterPath path;
        path.addRoundedRect(QRectF(g.cover).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(path, bubbleColor(t, false));
        p.setPen(QPen(withAlpha(burnAccent(t), 0.3), 1));
        p.drawPath(path);
        const Kind kind = g.kind;
        // The icon follows the kind: a microphone for voice, a paper clip for files, and fire for
        // everything else.
        const BubbleGlyph icon = kind == Kind::Voice  ? BubbleGlyph::Microphone
                                 : kind == Kind::File ? BubbleGlyph::PaperClip
                                                      : BubbleGlyph::Fire;
        const QRect inner = g.cover.adjusted(16, 12, -16, -12);
        glyph(p, icon, QRectF(inner.left(), inner.center().y() - 9, 18, 18), burnAccent(t));
        p.setPen(t.onSurface);
        drawElided(p, inner.adjusted(24, 0, 0, 0), g.coverLine, font(base, 13, QFont::Medium));
        return;
    }
    if (s.highlighted) {
        p.fillRect(widget.rect(), withAlpha(t.status.warning, 0.18));
    }
    if (!g.senderName.isNull()) {
        p.setPen(t.onSurfaceVariant);
        drawElided(p, g.senderName, g.senderText, font(base, 12));
    }
    // The box.
    if (!g.frameless || g.mode == BubbleGeometry::Mode::Gone) {
        QPainterPath path;
        path.addRoundedRect(g.bubble, 12, 12);
        // A gone row always uses the other party's bubble color, whoever sent it.
        p.fillPath(path,
                   g.mode == BubbleGeometry::Mode::Gone ? bubbleColor(t, false) : bubbleColor(t, s.isMe));
    }
    if (g.mode == BubbleGeometry::Mode::Gone) {
        const QFont fi = font(base, 13, QFont::Normal, true);
        QRect r = g.content;
        // A burned message gets a 15 px fire icon, and the text shifts 19 px right: the icon plus
        // a 4 px gap.
        if (m.status == QLatin1String("burned")) {
            glyph(p, BubbleGlyph::Fire, QRectF(r.left(), r.center().y() - 7.5, 15, 15), t.onSurfaceVariant);
            r.setLeft(r.left() + 19);
        }
        p.setPen(t.onSurfaceVariant);
        drawElided(p, r, g.goneText, fi);
    } else {
        const QColor fg = textColor(t, s.isMe);
        if (!g.quote.isNull()) {
            const QRect q = g.quote;
            QPainterPath qp;
            qp.addRoundedRect(q, 4, 4);
            p.fillPath(qp, withAlpha(s.isMe ? t.onPrimary : t.onSurface, 0.1));
            // The quote has a faint fill and a 3 px accent stripe on the left. Its lines start 11
            // px in (the stripe plus 8) and stop 8 px short of the right edge.
            p.fillRect(QRect(q.left(), q.top(), 3, q.height()),
                       s.isMe ? withAlpha(t.onPrimary, 0.7) : t.primary);
            const QFont ft = font(base, 12, QFont::DemiBold);
            const QFont fs = font(base, 12);
            const int lh = QFontMetrics(ft).height();
            p.setPen(s.isMe ? t.onPrimary : t.primary);
            drawElided(p, QRect(q.left() + 3 + 8, q.top() + 4, q.width() - 19, lh), g.quoteText.title, ft);
            if (!g.quoteText.snippet.isEmpty()) {
                p.setPen(withAlpha(fg, 0.8));
                drawElided(
                    p, QRect(q.left() + 3 + 8, q.top() + 4 + lh, q.width() - 19, QFontMetrics(fs).height()),
                    g.quoteText.snippet, fs);
            }
        }
        // Media and poll slots are painted here only when the row has no child view for them. The
        // file row is always painted here.
        switch (g.kind) {
            case Kind::Image:
            case Kind::Video:
            case Kind::Voice:
                if (!s.hasMediaView) {
                    paintMediaSlot(p, g, s, t, base);
                }
                break;
            case Kind::Poll:
                if (!s.hasPollCard) {
                    paintMediaSlot(p, g, s, t, base);
                }
                break;
            case Kind::File:
                paintFileRow(p, g, s, t, base);
                break;
            default:
                // For a contact, the name and a smaller second line are stacked and centered on
                // the content's vertical center.
                if (g.kind == Kind::Contact && !g.leadingBox.isNull()) {
                    const int x = g.leadingBox.right() + 1 + 10;
                    const int w = g.content.right() - x;
                    const QFont fn = font(base, 15, QFont::DemiBold);
                    const QFont fi = font(base, 10);
                    const int nh = QFontMetrics(fn).height();
                    const int top = g.content.center().y() - (nh + QFontMetrics(fi).height()) / 2;
                    p.setPen(fg);
                    drawElided(p, QRect(x, top, w, nh), g.primaryLine, fn);
                    p.setPen(withAlpha(fg, 0.6));
                    drawElided(p, QRect(x, top + nh, w, QFontMetrics(fi).height()), g.secondaryLine, fi);
                } else if (g.emojiOnly) {
                    p.setPen(t.onSurface);
                    // Emoji-only text is drawn at pixel size 120 on a single line.
                    p.setFont(font(base, 120));
                    p.drawText(g.content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, g.emojiText);
                } else if (g.body.layout) {
                    // The link card under the text is a child view that paints itself.
                    paintBody(p, g, s, t);
                }
                break;
        }
        // The burn cover over media is painted after the content so that it hides it. The icon
        // sits above the center, with the tap-to-view prompt and the cover line below it.
        if (!g.cover.isNull()) {
            QPainterPath cp;
            cp.addRoundedRect(g.cover, 12, 12);
            p.fillPath(cp, bubbleColor(t, false));
            const QRectF icon(g.cover.center().x() - 14, g.cover.center().y() - 30, 28, 28);
            glyph(p, g.kind == Kind::Video ? BubbleGlyph::VideoCamera : BubbleGlyph::Camera, icon,
                  burnAccent(t));
            p.setPen(t.onSurface);
            const QFont f12 = font(base, 12, QFont::Medium);
            const int y = static_cast<int>(icon.bottom()) + 6;
            drawElided(p, QRect(g.cover.left() + 8, y, g.cover.width() - 16, QFontMetrics(f12).height()),
                       l10n().tapToView(), f12, Qt::AlignHCenter);
            p.setPen(t.onSurfaceVariant);
            drawElided(p,
                       QRect(g.cover.left() + 8, y + QFontMetrics(f12).height() + 2, g.cover.width() - 16,
                             QFontMetrics(font(base, 11)).height()),
                       g.coverLine, font(base, 11), Qt::AlignHCenter);
        }
        if (!g.burnBadge.isNull()) {
            const bool media = g.kind == Kind::Image || g.kind == Kind::Video;
            // On an own, framed, non-media bubble the badge is 80% white so it reads against the
            // primary fill. Otherwise it uses the burn accent.
            const QColor c = !media && s.isMe && !g.frameless ? withAlpha(QColor(Qt::white), 0.8)
                                                              : withAlpha(burnAccent(t), 0.7);
            const QRect b = g.burnBadge;
            glyph(p, BubbleGlyph::Fire, QRectF(b.left(), b.center().y() - 6, 12, 12), c);
            p.setPen(c);
            p.setFont(font(base, 10));
            p.drawText(QRect(b.left() + 14, b.top(), b.width() - 14, b.height()), Qt::AlignVCenter,
                       g.burnText);
        }
        paintReactions(p, g, s, t, base);
    }
    // Own rows get the status mark in every mode that reaches this point, gone rows included.
    if (s.isMe) {
        paintStatus(p, g, s, t);
    }
    // The time line.
    p.setPen(t.onSurfaceVariant);
    p.setFont(font(base, 10));
    p.drawText(g.timeLine, Qt::AlignLeft | Qt::AlignVCenter, g.timeText);
    // The italic edited mark is placed 4 px after the measured width of the time text.
    if (g.edited) {
        const int tw = QFontMetrics(font(base, 10)).horizontalAdvance(g.timeText);
        p.setFont(font(base, 10, QFont::Normal, true));
        p.drawText(g.timeLine.adjusted(tw + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, l10n().edited());
    }
    if (!g.signatureMark.isNull()) {
        // The failure icon is drawn 12×12 at the mark's top-left corner.
        Icons::paint(p, Icon::ErrorOutline, QRectF(g.signatureMark.left(), g.signatureMark.top(), 12, 12),
                     t.error);
    }
}

}  // namespace BubblePaint
