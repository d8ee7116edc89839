#pragma once

#include <QAbstractAnimation>
#include <QWidget>

namespace testing_support {

// Whether a transition still changes what `root` and the widgets inside it paint: a page sliding or
// fading, a dialog's barrier, a picture fading in once it arrived. Every one of them is an animation
// owned by the widget it moves; an endless one (a spinner's turn) is a look of its own, not a
// transition, and does not count. A test that reads pixels waits until this is false, together with
// whatever it waits for first (the picture's load), so that it sees what a user sees once the screen
// is still, however slowly the machine got there.
inline bool transitionsRunning(const QWidget* root) {
    const auto animations = root->findChildren<QAbstractAnimation*>();
    for (const QAbstractAnimation* animation : animations) {
        if (animation->state() == QAbstractAnimation::Running && animation->loopCount() != -1) {
            return true;
        }
    }
    return false;
}

}  // namespace testing_support
