#include "pages/shell/page_support.h"

#include <QEvent>
#include <QListView>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

#include "common/event_bus.h"

Q_LOGGING_CATEGORY(lcPages, "corvane.pages")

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
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _apply;
};

}  // namespace

namespace PageSupport {

void onLanguageChange(QWidget* widget, std::function<void()> apply) {
    new LanguageFollower(widget, std::move(apply));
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

void setUpRowList(QListView* list) {
    list->setFrameShape(QFrame::NoFrame);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMouseTracking(true);
    list->viewport()->setAttribute(Qt::WA_Hover);
}

}  // namespace PageSupport
