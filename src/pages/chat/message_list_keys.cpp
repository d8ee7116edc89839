/*
 * Keyboard handling for a chat's message list, as an event filter on the view. It keeps one
 * message current by its identity string and finds its row again by scanning the view on each
 * call. It draws the mark through FocusRing from the bubble's box. Focus-in picks a starting
 * message, the arrows step the row and bring it into view through jumpToIndex, and the menu key
 * sends a keyboard context-menu event to the bubble. The viewport repaints on positionsChanged, so
 * the mark follows the rows as they move.
 */
#include "pages/chat/message_list_keys.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QRectF>

#include <optional>

#include "pages/chat/bubble/bubble_layout.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/message_list_view.h"
#include "ui/focus_ring.h"

namespace {

// The box of `bubble`'s message in the viewport.
QRect boxIn(const MessageBubble* bubble, const QWidget* viewport) {
    // An invalid message box falls back to the bubble widget's whole rect.
    const QRect box = bubble->geometryNow().bubble.isValid() ? bubble->geometryNow().bubble : bubble->rect();
    return QRect(viewport->mapFromGlobal(bubble->mapToGlobal(box.topLeft())), box.size());
}

// The mark stands a little outside the message's box, so it hides none of it.
constexpr int kMarkGap = 3;

}  // namespace

MessageListKeys::MessageListKeys(MessageListView* view) : QObject(view), _view(view) {
    view->installEventFilter(this);
    // The guard lets the mark's callback notice a destroyed view and return no rectangle instead
    // of touching it.
    const QPointer<MessageListView> list(view);
    FocusRing::trackPart(
        view, view->viewport(),
        [this, list]() -> std::optional<QRectF> {
            if (!list) {
                return std::nullopt;
            }
            const int at = currentIndex();
            if (at < 0) {
                // No message to be on: the keys scroll the list, and the mark goes round all of it.
                return QRectF(list->viewport()->rect());
            }
            const MessageBubble* bubble = list->bubbleAt(at);
            // A row with no bound bubble, or a hidden one, has no box to mark, so no mark is
            // drawn.
            if (bubble == nullptr || !bubble->isVisible()) {
                return std::nullopt;
            }
            return QRectF(boxIn(bubble, list->viewport()).adjusted(-kMarkGap, -kMarkGap, kMarkGap, kMarkGap));
        },
        12);
    connect(view, &MessageListView::positionsChanged, view->viewport(), qOverload<>(&QWidget::update));
}

int MessageListKeys::currentIndex() const {
    if (_current.isEmpty()) {
        return -1;
    }
    // A linear scan over every message on each call, so inserted rows never leave the current one
    // at a stale row.
    const int n = _view->messageCount();
    for (int i = 0; i < n; ++i) {
        if (_view->identityAt(i) == _current) {
            return i;
        }
    }
    return -1;
}

int MessageListKeys::newestOnScreen() const {
    const QRect screen = _view->viewport()->rect();
    int partly = -1;
    const int n = _view->messageCount();
    for (int i = 0; i < n; ++i) {
        const MessageBubble* bubble = _view->bubbleAt(i);
        if (bubble == nullptr || !bubble->isVisible()) {
            continue;
        }
        const QRect box = boxIn(bubble, _view->viewport());
        if (screen.contains(box)) {
            return i;
        }
        // Rows run from the newest at index 0 upward, so the first hit in this loop is the newest
        // one; partly keeps only the first partial hit.
        if (partly < 0 && screen.intersects(box)) {
            partly = i;
        }
    }
    // With messages present but none visible, the newest row (0) is chosen.
    return partly >= 0 ? partly : (n > 0 ? 0 : -1);
}

void MessageListKeys::makeCurrent(int index) {
    _current = index >= 0 ? _view->identityAt(index) : QString();
    if (index >= 0) {
        bringIntoView(index);
    }
    _view->viewport()->update();
}

void MessageListKeys::bringIntoView(int index) {
    const QRect screen = _view->viewport()->rect();
    const MessageBubble* bubble = _view->bubbleAt(index);
    if (bubble == nullptr || !bubble->isVisible()) {
        // An unbound row is jumped to with its bottom at the middle of the viewport.
        _view->jumpToIndex(index, 0.5);
        return;
    }
    const QRect row = QRect(_view->viewport()->mapFromGlobal(bubble->mapToGlobal(QPoint())), bubble->size());
    // An empty viewport returns here, which also keeps the division below off zero.
    if (screen.contains(row) || screen.height() <= 0) {
        return;
    }
    // Below the bottom: its bottom edge at the bottom; above the top: its top edge at the top.
    const double fromBottom = row.bottom() > screen.bottom() || row.height() >= screen.height()
                                  ? 0
                                  : double(screen.height() - row.height()) / screen.height();
    // Example: a viewport of 600 and a row of 150 above the top give 450/600 = 0.75. The row's
    // bottom lands 450 up and its top at 600, the top edge.
    _view->jumpToIndex(index, fromBottom);
}

bool MessageListKeys::openMenu() {
    const int at = currentIndex();
    MessageBubble* bubble = at >= 0 ? _view->bubbleAt(at) : nullptr;
    if (bubble == nullptr) {
        return false;
    }
    const QPoint inside = bubble->geometryNow().bubble.center();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, inside, bubble->mapToGlobal(inside));
    // Delivered at once to the bubble, which opens the menu a secondary click opens.
    QCoreApplication::sendEvent(bubble, &menu);
    return true;
}

bool MessageListKeys::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::FocusIn:
            if (currentIndex() < 0) {
                makeCurrent(newestOnScreen());
            }
            // Returning false lets the view still take the focus; an existing current message is
            // kept.
            return false;
        case QEvent::ContextMenu:
            // The desktop's menu key arrives as a menu asked for by the keyboard.
            return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard &&
                   openMenu();
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (FocusRing::asksForMenu(key)) {
                // Consumed even when there is no current message and openMenu does nothing.
                openMenu();
                return true;
            }
            const int at = currentIndex();
            // Arrows with a modifier, or with no current message, are left to the view.
            if (at < 0 || key->modifiers() != Qt::NoModifier) {
                return false;
            }
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                // Older messages lie above: up goes to a higher row.
                const int to = at + (key->key() == Qt::Key_Up ? 1 : -1);
                // At either end the current message stays and is brought into view again, and the
                // key is still consumed.
                makeCurrent(to >= 0 && to < _view->messageCount() ? to : at);
                return true;
            }
            return false;
        }
        default:
            return false;
    }
}
