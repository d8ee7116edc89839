/*
 * Paints conversation rows by drawing each one once into a pixmap kept per chat id, then copying
 * that pixmap while its inputs stay the same. Those inputs are the row, time label, preview,
 * avatar picture, hover and selection state, size and pixel ratio. paint gets the row from
 * ConversationListModel, works out those inputs and calls paintRow, either into a fresh pixmap or
 * straight onto the view. Three more caches keep the work low: time labels by time, day count,
 * zone and language; badge pills by width, colour and ratio; shaped text lines in _lines. A theme
 * change drops every kept row picture.
 */
#include "pages/shell/conversation_row_delegate.h"

#include <QPainter>
#include <QtMath>

#include "l10n/current_localizations.h"
#include "pages/shell/conversation_list_model.h"
#include "pages/shell/conversation_list_state.h"
#include "pages/shell/list_time_format.h"
#include "pages/shell/system_preview.h"
#include "pages/shell/unread_badge_spec.h"
#include "theme/theme.h"
#include "ui/drawn_copy.h"
#include "ui/plain_text.h"
#include "ui/shell_icons.h"
#include "widgets/avatar_painter.h"

namespace {

constexpr int kMarkIcon = 14;
constexpr int kBadgeH = 18;

// Scales the colour's own alpha: an opaque colour with 0.04 ends at alpha 0.04, and a
// half-transparent one at 0.02.
QColor fadedBy(QColor c, qreal a) {
    c.setAlphaF(static_cast<float>(c.alphaF() * a));
    return c;
}

}  // namespace

ConversationRowDelegate::ConversationRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), _now([] { return QDateTime::currentDateTime(); }) {
    // Colours and type come from the theme: the drawn rows are of the old one.
    connect(Theme::instance(), &Theme::changed, this, [this] { _shots.clear(); });
}

QString ConversationRowDelegate::timeLabel(qint64 lastMessageTimeMs) const {
    // Zero or a negative time means no last message: the empty label makes paintRow leave no room
    // for a time.
    if (lastMessageTimeMs <= 0) {
        return {};
    }
    const QDateTime now = _now();
    // The day count is part of the key, so a label that depends on how many days have passed is
    // made again once that count changes. The zone offset and the language catalogue's address
    // make a new key when either changes.
    const LabelKey key{lastMessageTimeMs,
                       ListTimeFormat::wholeDays(lastMessageTimeMs, now.toMSecsSinceEpoch()),
                       now.offsetFromUtc(), &l10n()};
    if (const auto found = _labels.constFind(key); found != _labels.constEnd()) {
        return *found;
    }
    // At 512 labels the whole cache is dropped at once rather than entry by entry; the visible
    // rows fill it again on the next paints.
    if (_labels.size() >= 512) {
        _labels.clear();
    }
    return *_labels.insert(key, ListTimeFormat::conversationLabel(
                                    QDateTime::fromMSecsSinceEpoch(lastMessageTimeMs), now, l10n()));
}

// Banner rows take the height the page set, which is 0 until setBannerHeight is called; every
// other row is 72 px.
QSize ConversationRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (index.data(ConversationListModel::BannerRole).toBool()) {
        return {option.rect.width(), _bannerHeight};
    }
    return {option.rect.width(), kRowHeight};
}

// The returned reference points into _pills and is used at once; a later insert or clear of the
// hash may invalidate it.
const QPixmap& ConversationRowDelegate::badgePill(int width, const QColor& fill, qreal dpr) const {
    const PillKey key{width, fill.rgba(), dpr};
    if (const auto found = _pills.constFind(key); found != _pills.constEnd()) {
        return *found;
    }
    // Widths follow the count's digits and colours the theme: a handful, unless themes keep changing.
    if (_pills.size() >= 64) {
        _pills.clear();
    }
    return *_pills.insert(key, drawnCopy(QSize(width, kBadgeH), dpr, [&](QPainter& p) {
                              p.setBrush(fill);
                              // A radius of half the height gives round ends; at the minimum width
                              // of 18 the pill is a circle.
                              p.drawRoundedRect(QRectF(0, 0, width, kBadgeH), kBadgeH / 2.0, kBadgeH / 2.0);
                          }));
}

void ConversationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto* model = qobject_cast<const ConversationListModel*>(index.model());
    // No model of this type, or no row at the index, gives just the surface colour.
    const ConversationListModel::Row* row = model != nullptr ? model->rowAt(index.row()) : nullptr;
    const QRect r = option.rect;
    const ThemeTokens& t = Theme::of(qobject_cast<const QWidget*>(option.widget));
    if (row == nullptr) {
        painter->fillRect(r, t.surface);
        return;
    }
    // Without a paint device the ratio counts as 1.
    const qreal dpr = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
    // Asked on every paint: the picture may have arrived since the row was last drawn, and a picture
    // still being decoded repaints the widget painted on once it is there.
    const QPixmap picture = AvatarPainter::picture(row->conversation.displayAvatar, qRound(kAvatar * dpr),
                                                   dynamic_cast<QWidget*>(painter->device()));
    const QString time = timeLabel(row->conversation.lastMessageTime);
    const QString preview = previewText(row->conversation);
    // Only the hover and selection bits are kept, so other state changes such as focus do not
    // invalidate a kept picture.
    const int state = int(option.state & (QStyle::State_MouseOver | QStyle::State_Selected));
    // The pixmap's cache key tells a new picture from the old one; no picture counts as 0.
    const qint64 pictureKey = picture.isNull() ? 0 : picture.cacheKey();
    // The draw count serves as the clock that drawnAt is measured with.
    ++_rowsDrawn;
    auto shot = _shots.find(row->conversation.chatId);
    // A new picture is drawn when any one input differs from the kept row.
    if (shot == _shots.end() || !(shot->row == *row) || shot->time != time || shot->preview != preview ||
        shot->picture != pictureKey || shot->state != state || shot->size != r.size() || shot->dpr != dpr) {
        // A row's background is opaque, so its picture is too and is copied without blending; a
        // background that is not draws straight onto the view.
        if ((row->pinned ? t.inputFill : t.surface).alpha() != 255 || r.isEmpty()) {
            paintRow(painter, option, r, *row, time, preview, picture);
            return;
        }
        // Bounded by what a few screens of rows need: rows not drawn lately (scrolled away, or gone)
        // make room, and rows still on screen stay.
        if (shot == _shots.end() && _shots.size() >= kKeptRows) {
            // With kKeptRows 64 the cut-off is 32 draws back: after 1000 draws, rows last drawn
            // before draw 968 are dropped. With 32 draws or fewer the cut-off is 0 and nothing
            // goes.
            const quint64 recent = _rowsDrawn > kKeptRows / 2 ? _rowsDrawn - kKeptRows / 2 : 0;
            _shots.removeIf(
                [recent](std::pair<const QString&, Shot&> kept) { return kept.second.drawnAt < recent; });
            // Still full means every kept row was drawn within the last 32 draws, so all of them
            // are dropped.
            if (_shots.size() >= kKeptRows) {
                _shots.clear();
            }
        }
        // The pixmap is sized in device pixels, and its ratio lets paintRow draw in logical
        // coordinates.
        QPixmap pixmap(r.size() * dpr);
        pixmap.setDevicePixelRatio(dpr);
        {
            QPainter p(&pixmap);
            // Font and layout direction are copied so a kept picture matches a row painted
            // straight onto the view.
            p.setFont(painter->font());
            p.setLayoutDirection(painter->layoutDirection());
            // The painter is scoped so it has ended before the pixmap is moved into the cache.
            paintRow(&p, option, QRect(QPoint(0, 0), r.size()), *row, time, preview, picture);
        }
        // Inserting under the chat id replaces that chat's older picture.
        shot = _shots.insert(row->conversation.chatId,
                             Shot{*row, time, preview, pictureKey, state, r.size(), dpr, std::move(pixmap)});
    }
    // Hits update drawnAt too, so rows still on screen stay recent and survive trimming.
    shot->drawnAt = _rowsDrawn;
    painter->drawPixmap(r.topLeft(), shot->pixmap);
}

QString ConversationRowDelegate::previewText(const Conversation& conversation) {
    // No last message gives an empty preview.
    QString preview =
        PlainText::cut(SystemPreview::inLanguage(conversation.lastMessage.value_or(QString()), l10n()));
    // A preview is one line: line breaks inside the text are shown as spaces.
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return preview;
}

void ConversationRowDelegate::paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QRect& r,
                                       const ConversationListModel::Row& row, const QString& time,
                                       const QString& preview, const QPixmap& picture) const {
    const ThemeTokens& t = Theme::of(qobject_cast<const QWidget*>(option.widget));
    const Conversation& c = row.conversation;
    // Saved and restored, since pens, brushes and hints set here would otherwise leak into the
    // view's painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(r, row.pinned ? t.inputFill : t.surface);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
        // Selection (0.07) is shaded more strongly than hover (0.04), over the opaque background.
        painter->fillRect(r, fadedBy(t.onSurface, (option.state & QStyle::State_Selected) ? 0.07 : 0.04));
    }

    const QString name = ConversationListState::shownName(c);
    // Centred vertically: (72 - 40) / 2 = 16 px from the row's top.
    const QRect avatar(r.left() + kPadH, r.top() + (r.height() - kAvatar) / 2, kAvatar, kAvatar);
    AvatarPainter::paintWith(*painter, avatar, picture, c.chatId, name, c.isGroup(), t.surface, t.secondary);

    // avatar.right() is the last pixel column, so + 1 is the avatar's end and the text starts 12
    // px after it.
    const int textLeft = avatar.right() + 1 + 12;
    const int right = r.right() - kPadH;
    const int line1 = r.top() + 14;
    const int line2 = r.top() + 40;

    // First line: pin, name, mute mark, time.
    int x = textLeft;
    if (row.pinned) {
        ShellIcons::paint(*painter, ShellIcon::Pin, QRectF(x, line1 + 3, kMarkIcon, kMarkIcon),
                          t.onSurfaceVariant);
        // The pin mark takes 14 px plus a 4 px gap.
        x += kMarkIcon + 4;
    }
    TextStyle timeStyle = t.bodySmall;
    timeStyle.color = t.onSurfaceVariant;
    const QFont timeFont = timeStyle.font();
    const ShapedLineCache::Line timeLine = _lines.line(time, timeFont);
    // An empty time takes no width, so the name gets the room and the 8 px gap is dropped.
    const int timeW = time.isEmpty() ? 0 : qCeil(timeLine.width);
    const int muteW = row.muted ? kMarkIcon + 4 : 0;
    TextStyle nameStyle = t.titleMedium;
    nameStyle.weight = 600;
    const QFont nameFont = nameStyle.font();
    // A 360 px row whose right edge is at 343, with no pin, a 40 px time and a mute mark, leaves
    // 343 - 68 - 40 - 18 - 8 = 209 px for the name. The room never drops below 0 on narrow rows.
    const int nameRoom = std::max(0, right - x - timeW - muteW - (timeW > 0 ? 8 : 0));
    // Cut before eliding: eliding measures the whole text, and a peer chooses its length.
    const ShapedLineCache::Line nameLine = _lines.line(PlainText::cut(name), nameFont, nameRoom);
    painter->setPen(t.onSurface);
    ShapedLineCache::draw(*painter, QRect(x, line1, nameRoom, 22), Qt::AlignLeft, nameFont, nameLine);
    // The mute mark follows the name's drawn width, not its room, so it sits right after a short
    // name.
    x += qRound(nameLine.width) + 4;
    if (row.muted) {
        ShellIcons::paint(*painter, ShellIcon::BellOff, QRectF(x, line1 + 4, kMarkIcon, kMarkIcon),
                          t.onSurfaceVariant);
    }
    if (timeW > 0) {
        painter->setPen(timeStyle.color);
        ShapedLineCache::draw(*painter, QRect(right - timeW, line1, timeW, 22), Qt::AlignRight, timeFont,
                              timeLine);
    }

    // Second line: the last message, and the unread badge.
    const UnreadBadgeSpec badge = UnreadBadgeSpec::of(c.unreadCount);
    TextStyle badgeStyle = t.labelSmall;
    badgeStyle.weight = 700;
    const QFont badgeFont = badgeStyle.font();
    int badgeW = 0;
    if (badge.kind == UnreadBadgeSpec::Kind::Dot) {
        badgeW = 10;
    } else if (badge.kind == UnreadBadgeSpec::Kind::Count) {
        // A count pill is its text plus 12 px, at least 18 so a single digit gets a circle.
        badgeW = std::max(kBadgeH, qCeil(_lines.line(badge.text, badgeFont).width) + 12);
    }
    TextStyle previewStyle = t.bodyMedium;
    previewStyle.color = t.onSurfaceVariant;
    const QFont previewFont = previewStyle.font();
    // The preview leaves the badge's width plus an 8 px gap free on the right.
    const int previewRoom = std::max(0, right - textLeft - (badgeW > 0 ? badgeW + 8 : 0));
    painter->setPen(previewStyle.color);
    ShapedLineCache::draw(*painter, QRect(textLeft, line2, previewRoom, 20), Qt::AlignLeft, previewFont,
                          _lines.line(preview, previewFont, previewRoom));
    if (badgeW > 0) {
        // A muted chat's badge is a faded grey with surface-coloured text instead of the error
        // colour.
        const QColor fill = row.muted ? fadedBy(t.onSurfaceVariant, 0.4) : t.error;
        const QColor text = row.muted ? t.surface : t.onError;
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        if (badge.kind == UnreadBadgeSpec::Kind::Dot) {
            painter->drawEllipse(QRectF(right - 10, line2 + 5, 10, 10));
        } else {
            const QRectF pill(right - badgeW, line2 + 1, badgeW, kBadgeH);
            // The pill comes from the cache and its text is drawn on top of it each time.
            painter->drawPixmap(pill.topLeft(),
                                badgePill(badgeW, fill, painter->device()->devicePixelRatioF()));
            painter->setPen(text);
            ShapedLineCache::draw(*painter, pill, Qt::AlignHCenter, badgeFont,
                                  _lines.line(badge.text, badgeFont));
        }
    }

    // Hairline under the row, leaving the avatar column free.
    painter->fillRect(
        QRectF(textLeft, r.bottom() + 1 - t.divider.thickness, r.right() - textLeft + 1, t.divider.thickness),
        t.divider.color);
    painter->restore();
}
