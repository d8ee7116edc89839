/*
 * Keeps one Overlay per top-level window. The overlay is found by its object name among the
 * window's direct children, is created on first request and watches the window through an event
 * filter. insert() reparents an entry to the window and records it with a QPointer, so entries
 * deleted elsewhere drop out. The entry then goes to the curtain, or is shown unless the overlay
 * is held. setHeld() toggles every recorded entry, remove() forgets an entry and defers its
 * deletion, and a window resize refits the filling entries and re-emits the size.
 */
#include "ui/overlay.h"

#include <QEvent>

Overlay::Overlay(QWidget* host) : QObject(host), _host(host) {
    setObjectName(QStringLiteral("overlay"));
    host->installEventFilter(this);
}

Overlay* Overlay::of(const QWidget* widget) {
    if (widget == nullptr) {
        return nullptr;
    }
    QWidget* host = widget->window();
    // The name set in the constructor and the direct-children search mean that any widget of the
    // same window gets the same overlay.
    if (auto* existing = host->findChild<Overlay*>(QStringLiteral("overlay"), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return new Overlay(host);
}

void Overlay::insert(QWidget* entry, bool fillHost, const QWidget* origin) {
    if (entry == nullptr) {
        return;
    }
    // Qt hides a widget whose parent changes, which is why visibility is set explicitly below.
    entry->setParent(_host);
    if (fillHost) {
        entry->setGeometry(_host->rect());
    }
    _entries.push_back(Entry{entry, fillHost});
    // Under the application lock nothing opened from the screens below may show above it; the entry
    // waits, hidden, until the lock comes down.
    if (_curtain && _curtain(entry, origin)) {
        return;
    }
    entry->setVisible(!_held);
    entry->raise();
}

void Overlay::setHeld(bool held) {
    _held = held;
    // Entries already deleted are skipped here but stay listed until remove() or a resize prunes
    // them.
    for (const Entry& e : _entries) {
        if (e.widget) {
            e.widget->setVisible(!held);
        }
    }
}

void Overlay::remove(QWidget* entry) {
    // Also prunes entries whose widget is gone. An entry not in the list is still hidden and
    // deleted.
    std::erase_if(_entries, [entry](const Entry& e) { return e.widget.isNull() || e.widget == entry; });
    if (entry != nullptr) {
        // Deferred: the entry may be removing itself from one of its own handlers.
        entry->hide();
        entry->deleteLater();
    }
}

std::vector<QWidget*> Overlay::entries() const {
    std::vector<QWidget*> out;
    for (const Entry& e : _entries) {
        if (e.widget) {
            out.push_back(e.widget);
        }
    }
    return out;
}

bool Overlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _host && event->type() == QEvent::Resize) {
        // Pruned first because the loop below uses the widget without a null check.
        std::erase_if(_entries, [](const Entry& e) { return e.widget.isNull(); });
        for (const Entry& e : _entries) {
            if (e.fill) {
                e.widget->setGeometry(_host->rect());
            }
        }
        emit hostResized(_host->size());
    }
    // Never consumes the event, so the window still handles its own resize.
    return QObject::eventFilter(watched, event);
}
