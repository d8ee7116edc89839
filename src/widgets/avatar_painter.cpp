#include "widgets/avatar_painter.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include "ui/icons.h"

namespace {

// The one-at-a-time hash over UTF-16 code units, kept to 30 bits and never 0, so that a seed gives the
// same colour in every view and across runs.
quint32 seedHash(const QString& text) {
    quint32 h = 0;
    for (const QChar c : text) {
        h += c.unicode();
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    h &= 0x3FFFFFFFu;
    return h == 0 ? 1 : h;
}

}  // namespace

QColor AvatarPainter::colorFor(const QString& seed) {
    const int hue = static_cast<int>(seedHash(seed) % 360);
    return QColor::fromHslF(hue / 360.0f, 0.6f, 0.5f);
}

QString AvatarPainter::initialLetter(const QString& name) {
    if (name.isEmpty()) {
        return QStringLiteral("?");
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : 1).toUpper();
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
