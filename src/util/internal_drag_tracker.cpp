/*
 * Keeps one process-wide flag that is set before an in-window drag runs and cleared when exec
 * returns or the tracked QDrag is destroyed.
 */
#include "util/internal_drag_tracker.h"

#include <QDrag>

void InternalDragTracker::track(QDrag* drag) {
    if (drag == nullptr) {
        return;
    }
    _isDragging = true;
    QObject::connect(drag, &QObject::destroyed, [] { _isDragging = false; });
}

Qt::DropAction InternalDragTracker::exec(QDrag* drag, Qt::DropActions actions) {
    if (drag == nullptr) {
        return Qt::IgnoreAction;
    }
    _isDragging = true;
    const Qt::DropAction result = drag->exec(actions);
    // QDrag::exec blocks until the drop ends, so clearing here covers the whole drag.
    _isDragging = false;
    return result;
}
