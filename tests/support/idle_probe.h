#pragma once

#include <QAbstractAnimation>
#include <QAbstractEventDispatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "qstring_printer.h"

// What would wake an idle screen: the animations that run and the timers that are armed among the
// objects under `root` (the root included). Each entry names the owner's class and object name, so a
// failure says which widget keeps the client awake.
namespace testing_support {

inline QString ownerName(const QObject* o) {
    const QObject* owner = o->parent() != nullptr ? o->parent() : o;
    return QStringLiteral("%1 of %2 \"%3\"")
        .arg(QString::fromLatin1(o->metaObject()->className()),
             QString::fromLatin1(owner->metaObject()->className()), owner->objectName());
}

inline QStringList runningAnimations(const QObject* root) {
    QStringList out;
    for (const QAbstractAnimation* a : root->findChildren<QAbstractAnimation*>()) {
        if (a->state() == QAbstractAnimation::Running) {
            out.append(ownerName(a));
        }
    }
    return out;
}

// QTimer objects that are active, and timers started on an object with startTimer().
inline QStringList armedTimers(QObject* root) {
    QStringList out;
    QList<QObject*> objects = root->findChildren<QObject*>();
    objects.prepend(root);
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(root->thread());
    for (QObject* o : objects) {
        if (const auto* t = qobject_cast<QTimer*>(o); t != nullptr && t->isActive()) {
            out.append(ownerName(t));
        } else if (t == nullptr && dispatcher != nullptr && !dispatcher->registeredTimers(o).isEmpty()) {
            out.append(ownerName(o));
        }
    }
    return out;
}

}  // namespace testing_support
