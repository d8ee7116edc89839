/*
 * Starts the toolkit's animations and holds one process-wide switch that makes each one jump
 * straight to its end.
 */
#include "ui/motion.h"

#include <QVariantAnimation>

namespace {
bool instantTransitions = false;
}  // namespace

namespace Motion {

void start(QVariantAnimation* animation, bool deleteWhenStopped) {
    animation->start(deleteWhenStopped ? QAbstractAnimation::DeleteWhenStopped
                                       : QAbstractAnimation::KeepWhenStopped);
    if (instantTransitions) {
        // Done after start, so the running animation reaches its end, stops and sends its last
        // value and finished before this returns.
        animation->setCurrentTime(animation->duration());
    }
}

void setInstant(bool instant) {
    instantTransitions = instant;
}

bool isInstant() {
    return instantTransitions;
}

}  // namespace Motion
