/*
 * Paints an avatar disc straight onto a painter. paint looks up the cached picture at the disc's
 * device-pixel size and hands it to paintWith, which clips the photo to a circle over a colour
 * disc, or else blits a cached disc with the name's initial. paintWith can be called directly when
 * the picture was fetched earlier, and it adds a group badge at the bottom-right when asked. The
 * painter's state is saved on entry and restored before returning.
 */
#include "widgets/avatar_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QWidget>
#include <QtMath>

#include "ui/drawn_copy.h"
#include "ui/icons.h"
#include "widgets/general_avatar.h"

QColor AvatarPainter::colorFor(const QString& seed) {
    return avatarColor(seed);
}

QString AvatarPainter::initialLetter(const QString& name) {
    return ::initialLetter(name);
}

namespace {

// The coloured disc with its initial, drawn once per colour, letter and size: rows of a long list
// repaint the same few dozen discs on every frame, and an antialiased disc with shaped text is
// costly to draw each time.
QPixmap initialDisc(const QColor& color, const QString& letter, const QFont& font, QSize size, qreal dpr) {
    // Every input that changes the pixels is part of the key, so discs that differ in colour,
    // size, scale, font or letter never share a cached pixmap.
    const QString key = QStringLiteral("avatar-initial/") + color.name(QColor::HexArgb) + QLatin1Char('/') +
                        QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()) +
                        QLatin1Char('@') + QString::number(dpr) + QLatin1Char('/') + font.key() +
                        QLatin1Char('/') + letter;
    QPixmap disc;
    // QPixmapCache may evict entries at any time, so a miss simply redraws the disc and stores it
    // again.
    if (QPixmapCache::find(key, &disc)) {
        return disc;
    }
    disc = drawnCopy(size, dpr, [&](QPainter& p) {
        p.setBrush(color);
        const QRect area(QPoint(0, 0), size);
        p.drawEllipse(area);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(area, Qt::AlignCenter, letter);
    });
    QPixmapCache::insert(key, disc);
    return disc;
}

}  // namespace

void AvatarPainter::paint(QPainter& painter, const QRect& disc, const QString& address, const QString& seed,
                          const QString& name, bool isGroup, const QColor& badgeBackground,
                          const QColor& badgeIcon) {
    // Without a paint device the ratio is taken as 1; a 40 px disc at ratio 2 asks for an 80 px
    // picture. dynamic_cast gives null when the device is not a widget, so no repaint is requested
    // then.
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    // A picture still being decoded repaints the widget this painter draws on once it is there.
    paintWith(painter, disc,
              picture(address, qRound(disc.width() * dpr), dynamic_cast<QWidget*>(painter.device())), seed,
              name, isGroup, badgeBackground, badgeIcon);
}

QPixmap AvatarPainter::picture(const QString& address, int side, QWidget* repaint) {
    return avatarPicture(address, side, repaint);
}

void AvatarPainter::paintWith(QPainter& painter, const QRect& disc, QPixmap photo, const QString& seed,
                              const QString& name, bool isGroup, const QColor& badgeBackground,
                              const QColor& badgeIcon) {
    // The outer save pairs with the restore at the end, so the caller's brush, pen and hints come
    // back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal dpr = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    if (!photo.isNull()) {
        // The colour disc lies under the photo, so any transparent parts of the photo show the
        // seed's colour.
        painter.setBrush(colorFor(seed));
        painter.drawEllipse(disc);
        photo.setDevicePixelRatio(dpr);
        QPainterPath circle;
        circle.addEllipse(QRectF(disc));
        // Nested save limits the clip and smooth scaling to the photo alone, leaving the badge
        // unclipped.
        painter.save();
        painter.setClipPath(circle);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(disc, photo);
        painter.restore();
    } else {
        QFont f = painter.font();
        // The initial is 9/20 of the disc height (a 40 px disc gives 18 px), with a floor of 10 px
        // so that discs smaller than 23 px stay legible.
        f.setPixelSize(std::max(10, disc.height() * 9 / 20));
        f.setWeight(QFont::DemiBold);
        painter.drawPixmap(disc.topLeft(),
                           initialDisc(colorFor(seed), initialLetter(name), f, disc.size(), dpr));
    }
    if (isGroup) {
        // For a 40 px disc the radius is 20, the icon 12 and the badge 16, so the badge spans the
        // last 16 px of each edge and the icon sits 2 px inside it.
        const qreal radius = disc.width() / 2.0;
        const qreal icon = 0.6 * radius;
        const qreal badge = icon + 4;
        const QRectF b(disc.right() + 1 - badge, disc.bottom() + 1 - badge, badge, badge);
        painter.setPen(Qt::NoPen);
        painter.setBrush(badgeBackground);
        painter.drawEllipse(b);
        Icons::paint(painter, Icon::Group, b.adjusted(2, 2, -2, -2), badgeIcon);
    }
    painter.restore();
}
