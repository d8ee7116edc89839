#include "ui/keyboard_return.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

namespace {

// A widget the user types text into: an editable line, text edit or spin box. Qt turns input methods
// on exactly for these, and off again for a read-only one.
bool typesText(const QWidget* w) {
    return w != nullptr && w->testAttribute(Qt::WA_InputMethodEnabled) && w->focusPolicy() != Qt::NoFocus;
}

// The last text field that had the keyboard, per window (the window's address only identifies it).
QHash<const QWidget*, QPointer<QWidget>>& lastFields() {
    static QHash<const QWidget*, QPointer<QWidget>> fields;
    return fields;
}

bool canTake(const QWidget* w) {
    return w != nullptr && w->isVisible() && w->isEnabled();
}

bool within(const QWidget* scope, const QWidget* w) {
    return w != nullptr && (w == scope || scope->isAncestorOf(w));
}

// The control of `scope` that now lies where `from` was: a Tab stop shown over `place`, the smallest
// when several are.
QWidget* inPlaceOf(QWidget* scope, const QWidget* from, QPoint place) {
    QWidget* found = nullptr;
    qint64 area = 0;
    const auto all = scope->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (w == from || (from != nullptr && (w->isAncestorOf(from) || from->isAncestorOf(w))) ||
            !canTake(w) || w->focusProxy() != nullptr || (w->focusPolicy() & Qt::TabFocus) == 0 ||
            !QRect(w->mapTo(scope, QPoint()), w->size()).contains(place)) {
            continue;
        }
        const qint64 a = qint64(w->width()) * w->height();
        if (found == nullptr || a < area) {
            found = w;
            area = a;
        }
    }
    return found;
}

// Brings the keyboard back to a control it was handed away from, once the control can hold it again
// and the user has not put the keyboard anywhere since.
class ComeBack : public QObject {
public:
    ComeBack(QWidget* from, QWidget* resting) : QObject(from), _from(from), _resting(resting) {
        from->installEventFilter(this);
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now != _resting) {
                deleteLater();
            }
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == _from && (type == QEvent::EnabledChange || type == QEvent::Show) && _resting &&
            canTake(_from) && _from->window()->focusWidget() == _resting) {
            // Qt sends the change before the control is wholly back: it takes the keyboard after.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (_resting && canTake(_from) && _from->window()->focusWidget() == _resting) {
                        _from->setFocus(Qt::OtherFocusReason);
                    }
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> _from;
    QPointer<QWidget> _resting;
};

}  // namespace

namespace KeyboardReturn {

void follow() {
    static bool following = false;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (following || app == nullptr) {
        return;
    }
    following = true;
    QObject::connect(app, &QApplication::focusChanged, app, [](QWidget*, QWidget* now) {
        if (typesText(now)) {
            // A window gone with its fields leaves only empty entries behind: they go as fields move.
            lastFields().removeIf([](const auto& entry) { return entry.value().isNull(); });
            lastFields().insert(now->window(), now);
        }
    });
}

QWidget* lastField(const QWidget* window) {
    if (window == nullptr) {
        return nullptr;
    }
    QWidget* field = lastFields().value(window->window());
    return field != nullptr && field->window() == window->window() && typesText(field) && canTake(field)
               ? field
               : nullptr;
}

QWidget* holder(const QWidget* scope) {
    if (scope == nullptr || scope->window() == nullptr) {
        return nullptr;
    }
    const QWidget* window = scope->window();
    QWidget* focused = window->focusWidget();
    if (focused != nullptr && (focused == scope || scope->isAncestorOf(focused))) {
        return focused;
    }
    QWidget* field = lastField(window);
    return field != nullptr && (field == scope || scope->isAncestorOf(field)) ? field : nullptr;
}

bool giveTo(QWidget* w) {
    if (!canTake(w)) {
        return false;
    }
    w->setFocus(Qt::OtherFocusReason);
    return true;
}

bool typeInto(QWidget* field, const QKeyEvent* event) {
    const QString text = event->text();
    const bool types = !text.isEmpty() && text.at(0).isPrint() &&
                       (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    if (!types || !giveTo(field)) {
        return false;
    }
    QKeyEvent again(event->type(), event->key(), event->modifiers(), text, event->isAutoRepeat(),
                    static_cast<ushort>(event->count()));
    QCoreApplication::sendEvent(field, &again);
    return true;
}

}  // namespace KeyboardReturn

namespace KeyboardReturn {

bool isHandedOff(const QWidget* from) {
    return from != nullptr && !canTake(from);
}

bool handOff(QWidget* scope, QWidget* from, std::optional<QPoint> place) {
    if (scope == nullptr || !canTake(scope)) {
        return false;
    }
    if (!place && from != nullptr && scope->isAncestorOf(from)) {
        place = from->mapTo(scope, from->rect().center());
    }
    QWidget* to = place ? inPlaceOf(scope, from, *place) : nullptr;
    if (to == nullptr) {
        QWidget* field = lastField(scope);
        to = field != from && within(scope, field) ? field : scope;
    }
    to->setFocus(Qt::OtherFocusReason);
    if (from != nullptr && within(scope, from) && to->window()->focusWidget() == to) {
        new ComeBack(from, to);
    }
    return true;
}

}  // namespace KeyboardReturn
