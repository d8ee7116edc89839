#pragma once

#include <QDateTime>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>

#include "pages/shell/conversation_list_model.h"
#include "ui/shaped_line_cache.h"

// Paints one conversation row: avatar, name with the pin and mute marks, time label, the last
// message and the unread badge; pinned rows on the raised surface. The banner row is left to its
// index widget.
class ConversationRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 72;
    static constexpr int kAvatar = 40;
    static constexpr int kPadH = 16;

    explicit ConversationRowDelegate(QObject* parent = nullptr);

    // The clock the time labels are measured against; the wall clock unless set.
    void setClock(std::function<QDateTime()> now) { _now = std::move(now); }
    QDateTime now() const { return _now(); }
    // The banner row's height, which the page measures from its widget.
    void setBannerHeight(int height) { _bannerHeight = height; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The time label shown for a last-message time, or empty when there is none.
    QString timeLabel(qint64 lastMessageTimeMs) const;
    // The second line's text: the last message as the core library gives it, a system note's fallback
    // in the language in use, on one line.
    static QString previewText(const Conversation& conversation);

private:
    // What a row's picture was drawn from: a row whose inputs are all the same is copied, not drawn.
    struct Shot {
        ConversationListModel::Row row;
        QString time;
        QString preview;
        qint64 picture = 0;
        int state = 0;
        QSize size;
        qreal dpr = 1;
        QPixmap pixmap;
        quint64 drawnAt = 0;
    };
    static constexpr qsizetype kKeptRows = 64;
    // Draws the row into `painter` at `r`, with the avatar's picture already looked up.
    void paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QRect& r,
                  const ConversationListModel::Row& row, const QString& time, const QString& preview,
                  const QPixmap& picture) const;
    // The unread badge's pill in `fill`, `width` wide, drawn once: an antialiased rounded shape costs
    // more to fill than all of a row's text to draw.
    const QPixmap& badgePill(int width, const QColor& fill, qreal dpr) const;

    std::function<QDateTime()> _now;
    int _bannerHeight = 0;
    // Painting is const to the view; the shaped texts are only a cache of what it draws.
    mutable ShapedLineCache _lines;
    struct PillKey {
        int width = 0;
        QRgb fill = 0;
        qreal dpr = 1;
        bool operator==(const PillKey&) const = default;
    };
    friend size_t qHash(const PillKey& key, size_t seed) noexcept {
        return qHashMulti(seed, key.width, key.fill, key.dpr);
    }
    mutable QHash<PillKey, QPixmap> _pills;
    // The rows as last drawn, by chat id. A new message moves one row to the top and shifts every
    // row on screen down by one, and drawing a row's text costs many times copying its picture.
    mutable QHash<QString, Shot> _shots;
    // Rows drawn so far, to tell the rows drawn lately from the others.
    mutable quint64 _rowsDrawn = 0;
    // A label depends on the time, the whole days since, the zone it is read in and the language;
    // every row asks for its label on every paint.
    struct LabelKey {
        qint64 time = 0;
        qint64 days = 0;
        int zoneOffset = 0;
        const void* catalogue = nullptr;
        bool operator==(const LabelKey&) const = default;
    };
    friend size_t qHash(const LabelKey& key, size_t seed) noexcept {
        return qHashMulti(seed, key.time, key.days, key.zoneOffset, key.catalogue);
    }
    mutable QHash<LabelKey, QString> _labels;
};
