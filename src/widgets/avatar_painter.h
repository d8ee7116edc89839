#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>

class QPainter;
class QWidget;

// Paints the avatar view's disc for places that draw rows themselves (virtualised lists): the picture
// when the avatar view's caches have it, else the seed's colour (the same as the avatar view's) with
// the name's initial; and the group badge when asked.
class AvatarPainter {
public:
    // The HSL colour (saturation 0.6, lightness 0.5) whose hue is the seed's text hash modulo 360.
    static QColor colorFor(const QString& seed);
    // The first grapheme cluster of the name in upper case; "?" for an empty name.
    static QString initialLetter(const QString& name);

    // The picture of `address` from the avatar view's caches when there is one, else the initial; when
    // the painter draws on a widget, that widget is repainted once a local picture has been decoded.
    static void paint(QPainter& painter, const QRect& disc, const QString& address, const QString& seed,
                      const QString& name, bool isGroup, const QColor& badgeBackground,
                      const QColor& badgeIcon);
    // The decoded picture of `address`, `side` device pixels square, when the caches have it, else a
    // null pixmap; `repaint` (when given) is repainted once a local picture being decoded is there.
    // For painters that draw a row somewhere else first and so cannot name the widget themselves.
    static QPixmap picture(const QString& address, int side, QWidget* repaint);
    // As paint(), with the picture already looked up (a null one paints the initial).
    static void paintWith(QPainter& painter, const QRect& disc, QPixmap photo, const QString& seed,
                          const QString& name, bool isGroup, const QColor& badgeBackground,
                          const QColor& badgeIcon);
};
