#pragma once

#include <Qt>

class QDrag;

// Tells the chat's drop target that the drag in progress started inside the window, so a picture
// dragged out of a chat and back is not taken for a new file.
class InternalDragTracker {
public:
    static bool isDragging() { return _isDragging; }

    // Marks `drag` as internal until it ends (the QDrag is destroyed).
    static void track(QDrag* drag);
    // Runs `drag` (QDrag::exec) marked as internal and clears the mark when it returns.
    static Qt::DropAction exec(QDrag* drag, Qt::DropActions actions);

private:
    static inline bool _isDragging = false;
};
