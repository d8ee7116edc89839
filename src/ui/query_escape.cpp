/*
 * Installs a field-owned event filter on a line edit that claims an unmodified Escape while the
 * field holds text and clears it; otherwise Escape passes through untouched.
 */
#include "ui/query_escape.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

class QueryEscape : public QObject {
public:
    explicit QueryEscape(QLineEdit* field) : QObject(field), _field(field) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // ShortcutOverride is caught as well, because otherwise a shortcut bound to Escape would
        // fire before the field sees the press.
        const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
        if (watched != _field || !key) {
            return false;
        }
        const auto* press = static_cast<QKeyEvent*>(event);
        if (press->key() != Qt::Key_Escape || press->modifiers() != Qt::NoModifier ||
            _field->text().isEmpty()) {
            return false;
        }
        // The override only claims the key, so that no shortcut takes it; the press clears the query.
        event->accept();
        if (event->type() == QEvent::KeyPress) {
            _field->clear();
        }
        return true;
    }

private:
    QLineEdit* _field;
};

}  // namespace

void clearQueryOnEscape(QLineEdit* field) {
    if (field != nullptr) {
        field->installEventFilter(new QueryEscape(field));
    }
}
