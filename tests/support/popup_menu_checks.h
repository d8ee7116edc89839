#pragma once

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QList>
#include <QMenu>

#include "await_task.h"
#include "ring_pixels.h"
#include "theme/theme.h"

namespace testing_support {

// The popup menu open now, once it shows; nullptr when none opens.
inline QMenu* openedMenu() {
    QMenu* menu = nullptr;
    spinUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr && menu->isVisible();
    });
    return menu;
}

// The rows of `menu` a key can press, in order.
inline QList<QAction*> pressableRows(const QMenu* menu) {
    QList<QAction*> rows;
    for (QAction* action : menu->actions()) {
        if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
            rows.append(action);
        }
    }
    return rows;
}

// Whether the focus ring goes round `row` in the menu as it shows now.
inline bool rowMarked(QMenu* menu, QAction* row) {
    drainEvents();
    const QImage shot = menu->grab().toImage();
    return ringSides(shot, menu->actionGeometry(row), Theme::of(menu).focusRing.color).whole();
}

}  // namespace testing_support
