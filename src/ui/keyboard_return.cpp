#include "ui/keyboard_return.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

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
