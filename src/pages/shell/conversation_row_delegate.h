#pragma once

#include <QDateTime>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>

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

private:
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
};
