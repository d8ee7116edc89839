#include "widgets/avatar_painter.h"

#include <QPainter>

#include "ui/icons.h"
#include "widgets/general_avatar.h"

QColor AvatarPainter::colorFor(const QString& seed) {
    return avatarColor(seed);
}

QString AvatarPainter::initialLetter(const QString& name) {
    return ::initialLetter(name);
}

void AvatarPainter::paint(QPainter& painter, const QRect& disc, const QString& seed, const QString& name,
                          bool isGroup, const QColor& badgeBackground, const QColor& badgeIcon) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorFor(seed));
    painter.drawEllipse(disc);
    QFont f = painter.font();
    f.setPixelSize(std::max(10, disc.height() * 9 / 20));
    f.setWeight(QFont::DemiBold);
    painter.setFont(f);
    painter.setPen(Qt::white);
    painter.drawText(disc, Qt::AlignCenter, initialLetter(name));
    if (isGroup) {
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
