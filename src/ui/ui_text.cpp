/*
 * Attaches to a widget a child filter that runs a callback on each language change and is
 * destroyed along with the widget.
 */
#include "ui/ui_text.h"

#include <QEvent>
#include <QWidget>

namespace {

class LanguageFollower : public QObject {
public:
    LanguageFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), _apply(std::move(apply)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LanguageChange && watched == parent()) {
            _apply();
        }
        // Passes the event on, so the widget still handles it too.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _apply;
};

}  // namespace

void followLanguage(QWidget* widget, std::function<void()> apply) {
    new LanguageFollower(widget, std::move(apply));
}
