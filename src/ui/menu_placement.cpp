/*
 * Computes global positions for a menu whose right edge lines up with its anchor's, below or above
 * it. Both go through leftInsideWindow, which clamps only the horizontal position.
 */
#include "ui/menu_placement.h"

#include <QWidget>
#include <algorithm>

namespace {

// The left edge of a menu whose right edge goes to `anchorRight`, kept inside the anchor's window.
int leftInsideWindow(const QWidget* anchor, int anchorRight, int menuWidth) {
    const QWidget* window = anchor->window();
    const int left = window->mapToGlobal(QPoint(0, 0)).x();
    const int right = left + window->width();
    // For a window from 100 to 500 and an anchor right of 480, a 200 wide menu starts at 280. A
    // 450 wide menu gives 30, which is raised to 100: the left bound wins when the menu is wider
    // than the window.
    int x = anchorRight - menuWidth;
    x = std::min(x, right - menuWidth);
    return std::max(x, left);
}

}  // namespace

QPoint menuPositionBelow(const QWidget* anchor, const QSize& menuSize) {
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width(), anchor->height()));
    return {leftInsideWindow(anchor, below.x(), menuSize.width()), below.y()};
}

QPoint menuPositionAbove(const QWidget* anchor, const QSize& menuSize) {
    const QPoint above = anchor->mapToGlobal(QPoint(anchor->width(), 0));
    // Only x is kept inside the window; y is the anchor's top less the menu's height.
    return {leftInsideWindow(anchor, above.x(), menuSize.width()), above.y() - menuSize.height()};
}
