/*
 * Paints one row of message search results: an avatar, the chat name, a time label and a snippet
 * of up to two lines with query matches highlighted. The message comes from SearchHitModel::hitAt.
 * The name and avatar come from the injected look function, and the query from the injected query
 * function, which is read at every paint, so rows follow the current query without any model
 * change. Time labels are computed against _now, which is a member so it can be replaced.
 */
#include "pages/shell/search_hit_delegate.h"

#include <QPainter>
#include <QTextLayout>

#include "models/message.h"
#include "pages/shell/list_time_format.h"
#include "pages/shell/search_hit_model.h"
#include "pages/shell/snippet_highlighter.h"
#include "theme/theme.h"
#include "ui/plain_text.h"
#include "widgets/avatar_painter.h"

namespace {
constexpr int kPadH = 16;
constexpr int kAvatar = 40;
}  // namespace

SearchHitDelegate::SearchHitDelegate(std::function<ChatLook(const Message&)> look,
                                     std::function<QString()> query, QObject* parent)
    : QStyledItemDelegate(parent),
      _look(std::move(look)),
      _query(std::move(query)),
      _now([] { return QDateTime::currentDateTime(); }) {}

// Every row has the full view width and the fixed kRowHeight, whatever its content.
QSize SearchHitDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

void SearchHitDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // An index from another model, or a row with no hit, leaves hit null, and the row is then
    // painted as a blank surface.
    const auto* model = qobject_cast<const SearchHitModel*>(index.model());
    const Message* hit = model != nullptr ? model->hitAt(index.row()) : nullptr;
    const ThemeTokens& t = Theme::of(qobject_cast<const QWidget*>(option.widget));
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(r, t.surface);
    if (hit == nullptr) {
        painter->restore();
        return;
    }
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = t.onSurface;
        hover.setAlphaF(0.04f);
        painter->fillRect(r, hover);
    }
    const ChatLook look = _look(*hit);
    // A 40 px avatar, 16 px from the left and 12 px from the top. It is drawn as a group avatar
    // when the chat type is "G".
    const QRect avatar(r.left() + kPadH, r.top() + 12, kAvatar, kAvatar);
    AvatarPainter::paint(*painter, avatar, look.avatarUrl, hit->chatId, look.name,
                         hit->chatType == QLatin1String("G"), t.surface, t.secondary);
    // Text starts 12 px past the avatar's last pixel. With the row at x 0, that is 16 + 40 + 12 =
    // 68.
    const int left = avatar.right() + 1 + 12;
    const int right = r.right() - kPadH;

    const QString time = ListTimeFormat::searchLabel(QDateTime::fromMSecsSinceEpoch(hit->timestamp), _now());
    TextStyle timeStyle = t.bodySmall;
    timeStyle.color = t.onSurfaceVariant;
    const QFont timeFont = timeStyle.font();
    const int timeW = QFontMetrics(timeFont).horizontalAdvance(time);
    TextStyle nameStyle = t.bodyLarge;
    nameStyle.size = 15;
    nameStyle.weight = 500;
    const QFont nameFont = nameStyle.font();
    // The name gets the width left after the time and an 8 px gap, never less than zero, and is
    // elided on the right to fit.
    const int nameRoom = std::max(0, right - left - timeW - 8);
    painter->setFont(nameFont);
    painter->setPen(t.onSurface);
    painter->drawText(QRect(left, r.top() + 10, nameRoom, 22), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(nameFont).elidedText(PlainText::cut(look.name), Qt::ElideRight, nameRoom));
    painter->setFont(timeFont);
    painter->setPen(timeStyle.color);
    painter->drawText(QRect(right - timeW, r.top() + 10, timeW, 22), Qt::AlignRight | Qt::AlignVCenter, time);

    // The snippet: plain pieces in the secondary text colour, matches in the primary colour, two lines.
    const auto spans = SnippetHighlighter::spans(
        SnippetHighlighter::shownPart(SnippetHighlighter::snippetOf(*hit), _query()), _query());
    // Joins the spans into one string and records a format range for each one. Each range starts
    // at the string's length before that span is appended, so spans "ab" and "cd" give ranges (0,
    // 2) and (2, 2).
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const auto& span : spans) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(text.size());
        range.length = static_cast<int>(span.text.size());
        range.format.setForeground(span.marked ? t.primary : t.onSurfaceVariant);
        range.format.setFontWeight(span.marked ? 600 : 400);
        formats.append(range);
        text += span.text;
    }
    // Newlines become line separators so the layout breaks inside one paragraph. Each replacement
    // is a single character, so the format ranges keep their positions.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QFont snippetFont = t.bodyMedium.font();
    snippetFont.setPixelSize(14);
    QTextLayout layout(text, snippetFont);
    layout.setFormats(formats);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    const int width = right - left;
    layout.beginLayout();
    qreal y = 0;
    const QFontMetricsF fm(snippetFont);
    // At most two lines are created; any text after them is never laid out.
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    const QPointF origin(left, r.top() + 34);
    const int lines = layout.lineCount();
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        const bool lastShown = i == lines - 1;
        // The last line is cut when it ends before the end of the text, meaning part of the
        // snippet did not fit.
        const bool cut = lastShown && line.textStart() + line.textLength() < text.size();
        if (!cut) {
            line.draw(painter, origin);
            continue;
        }
        // The last line is shortened to leave room for the ellipsis, which takes the plain colour.
        const qreal ellipsisW = fm.horizontalAdvance(QStringLiteral("…"));
        const qreal limit = width - ellipsisW;
        // Finds the cursor position nearest the width that still leaves room for the ellipsis. The
        // line is clipped at that x, and the ellipsis is drawn there on the line's baseline (its
        // top plus its ascent).
        const int end = line.xToCursor(limit);
        painter->save();
        painter->setClipRect(QRectF(origin.x(), origin.y() + line.y(), line.cursorToX(end), line.height()));
        line.draw(painter, origin);
        painter->restore();
        painter->setFont(snippetFont);
        painter->setPen(t.onSurfaceVariant);
        painter->drawText(QPointF(origin.x() + line.cursorToX(end), origin.y() + line.y() + line.ascent()),
                          QStringLiteral("…"));
    }
    // The divider runs along the row's bottom edge from the text's left edge to the row's right
    // end, with its thickness and colour taken from the theme.
    painter->fillRect(
        QRectF(left, r.bottom() + 1 - t.divider.thickness, r.right() - left + 1, t.divider.thickness),
        t.divider.color);
    painter->restore();
}
