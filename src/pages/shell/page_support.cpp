#include "pages/shell/page_support.h"

#include <QEvent>
#include <QListView>
#include <QLoggingCategory>
#include <QPointer>
#include <QWidget>

#include "common/event_bus.h"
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
