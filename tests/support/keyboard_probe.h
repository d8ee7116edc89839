#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QString>
#include <QWidget>

#include "await_task.h"

// The widget that has the keyboard, named for a failure message: its class and object name.
inline QString whoHas(const QWidget* w) {
    return w == nullptr ? QStringLiteral("nothing")
                        : QStringLiteral("%1 \"%2\"").arg(w->metaObject()->className(), w->objectName());
}

// What closed is gone, as it is a moment later in use: posted work runs and deleted widgets go.
inline void settleClosing() {
    testing_support::drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing_support::drainEvents();
}
