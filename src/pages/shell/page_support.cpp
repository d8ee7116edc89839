#include "pages/shell/page_support.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QListView>
#include <QLoggingCategory>
#include <QMouseEvent>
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

// Return or Enter on a list's current row is a click on it. The screens' click handlers tell the parts
// of a row apart (an avatar, an action label) by where the press was, so the row gets a whole press
// and release in the middle of its body, which reaches them as a click there would: no page keeps a
// press of the mouse from before, and none needs a key handler of its own.
class ReturnClicksRow : public QObject {
public:
    explicit ReturnClicksRow(QListView* list) : QObject(list), _list(list) { list->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != _list || event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = _list->currentIndex();
        if (key->key() == Qt::Key_Space || !FocusRing::isPressKey(key) || !current.isValid()) {
            return false;
        }
        key->accept();
        if (!key->isAutoRepeat()) {
            click(current);
        }
        return true;
    }

private:
    void click(const QModelIndex& row) {
        _list->scrollTo(row);
        QWidget* viewport = _list->viewport();
        const QPointF at = QRectF(_list->visualRect(row)).center();
        const QPointF inWindow = viewport->mapTo(viewport->window(), at);
        const QPointF global = viewport->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, inWindow, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, inWindow, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &release);
    }

    QListView* _list;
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
    new ReturnClicksRow(list);
}

}  // namespace PageSupport
