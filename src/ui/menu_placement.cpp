#include "ui/menu_placement.h"

#include <QWidget>
#include <algorithm>

QPoint menuPositionBelow(const QWidget* anchor, const QSize& menuSize) {
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width(), anchor->height()));
    const QWidget* window = anchor->window();
    const int left = window->mapToGlobal(QPoint(0, 0)).x();
    const int right = left + window->width();
    int x = below.x() - menuSize.width();
    x = std::min(x, right - menuSize.width());
    x = std::max(x, left);
    return {x, below.y()};
}
