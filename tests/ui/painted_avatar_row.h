#pragma once

#include <QPainter>
#include <QWidget>

#include "widgets/avatar_painter.h"
#include "widgets/general_avatar.h"

// A list row that paints its avatar itself, as the conversation list and member lists do, and notes
// whether its last paint had the picture.
class PaintedAvatarRow : public QWidget {
public:
    QString address;
    bool paintedPicture = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        AvatarPainter::paint(p, QRect(0, 0, 40, 40), address, QStringLiteral("seed"), QStringLiteral("Ann"),
                             false, Qt::white, Qt::black);
        paintedPicture = !avatarPicture(address, 40).isNull();
    }
};
