#include "pages/shell/page_support.h"

#include <QEvent>
#include <QListView>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "common/event_bus.h"
#include "ui/focus_ring.h"
#include "ui/ui_text.h"

Q_LOGGING_CATEGORY(lcPages, "corvane.pages")

namespace PageSupport {

void onLanguageChange(QWidget* widget, std::function<void()> apply) {
    followLanguage(widget, std::move(apply));
}

Subscription listenWhileAlive(QObject* owner, std::function<void(const GlobalEvent&)> handler) {
    QPointer<QObject> guard(owner);
    return listenGlobalEvents([guard, handler = std::move(handler)](const GlobalEvent& event) {
        if (guard.isNull()) {
            return;
        }
        try {
            handler(event);
        } catch (const std::exception&) {
            qCDebug(lcPages) << "event handling failed for" << guard->objectName();
        }
    });
}

namespace {

// Gives the keyboard to its field on its page's first show, then goes.
class FirstShowFocus : public QObject {
public:
    FirstShowFocus(QWidget* page, QWidget* field) : QObject(page), _field(field) {
        page->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            // After the show: the navigator and the window settle the focus while it runs.
            QTimer::singleShot(0, _field, [field = _field] {
                if (field && field->isVisible() && field->isEnabled()) {
                    field->setFocus(Qt::OtherFocusReason);
                }
            });
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> _field;
};

}  // namespace

void focusWhenFirstShown(QWidget* page, QWidget* field) {
    if (page != nullptr && field != nullptr) {
        new FirstShowFocus(page, field);
    }
}

void setUpRowList(QListView* list) {
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMouseTracking(true);
    list->viewport()->setAttribute(Qt::WA_Hover);
    // Reached with Tab: its current row, which the arrow keys move, shows the keyboard's mark.
    FocusRing::trackRows(list);
}

}  // namespace PageSupport
