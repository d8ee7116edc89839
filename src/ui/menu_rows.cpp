/*
 * Makes a scroll area of menu rows walkable by keyboard and pointer. MenuRows filters events on
 * its content and on every widget added to it, so it sees pointer moves, focus changes and keys on
 * any part of a row. A move gives the row under the pointer the keyboard, marked. Focus entering a
 * row scrolls that row into view. Arrows, Home and End on a row move the mark through step. A
 * printable key closes the menu's modal route and is sent on to what has the keyboard afterwards.
 * Rows are recomputed from the focus chain on each call, so a row hidden or disabled drops out at
 * once.
 */
#include "ui/menu_rows.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>

#include "ui/focus_ring.h"
#include "ui/modal_route.h"

namespace {

bool isRow(const QWidget* w, const QWidget* content) {
    // isVisibleTo counts a row as visible as long as nothing between it and content hides it, even
    // before the menu itself is shown.
    return w != nullptr && content->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(content) &&
           (w->focusPolicy() & Qt::TabFocus) != 0 && w->focusProxy() == nullptr;
}

// The pointer moved over `row` with no button held: the row takes the keyboard, marked, unless it has it.
void takeUnderPointer(QWidget* row, const QMouseEvent* event) {
    // Only with no button held, so dragging leaves the mark alone. Only in the active window, and
    // only when the row lacks focus, so each move does not focus it again.
    if (event->buttons() == Qt::NoButton && row->isEnabled() && !row->hasFocus() && row->isActiveWindow()) {
        FocusRing::focusMarked(row);
    }
}

class PointerMarks : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseMove) {
            takeUnderPointer(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
        }
        // The row still gets its own mouse move.
        return false;
    }
};

}  // namespace

void markUnderPointer(QWidget* row) {
    // A single filter, parented to the application, serves every such row.
    static QPointer<PointerMarks> one;
    if (one.isNull()) {
        one = new PointerMarks(QCoreApplication::instance());
    }
    // Without tracking, moves with no button held are not delivered at all.
    row->setMouseTracking(true);
    row->installEventFilter(one);
}

bool handLetterOn(const QKeyEvent* event, const std::function<void()>& closeMenu) {
    // Shift and the keypad flag are allowed, so capitals and keypad digits count as letters. Ctrl,
    // Alt or Meta make the key a shortcut that the menu keeps.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const QString text = event->text();
    if (mods != Qt::NoModifier || text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace()) {
        return false;
    }
    closeMenu();
    // This is read after closeMenu, so it is the widget the keyboard went back to.
    QWidget* to = QApplication::focusWidget();
    if (to != nullptr && to->isVisible()) {
        // `event` is const and belongs to the menu's delivery, so a new event with the same key,
        // modifiers, text, repeat and count is sent at once.
        QKeyEvent again(QEvent::KeyPress, event->key(), event->modifiers(), text, event->isAutoRepeat(),
                        static_cast<quint16>(event->count()));
        QCoreApplication::sendEvent(to, &again);
    }
    // The result is true even when no widget could take the letter, because the menu has closed
    // anyway.
    return true;
}

bool passLetterOn(QWidget* inMenu, const QKeyEvent* event) {
    ModalRoute* route = ModalRoute::of(inMenu);
    // With no modal route around `inMenu`, nothing is closed and the key stays with the menu.
    return route != nullptr && handLetterOn(event, [route] { route->close(); });
}

MenuRows::MenuRows(QWidget* content, QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("menuRows"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    // Not a stop of its own: the keyboard it is given goes on to a row.
    setFocusPolicy(Qt::NoFocus);
    // The sheet under the rows shows through.
    setAutoFillBackground(false);
    // The viewport is a widget of its own, so its background is cleared as well.
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    content->setAutoFillBackground(false);
    watch(content);
}

void MenuRows::watch(QWidget* widget) {
    // Every part of a row tells where the pointer moves, so the row under it takes the keyboard.
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    // This covers the children present now; ones added later arrive through ChildAdded in
    // eventFilter.
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        child->setMouseTracking(true);
        child->installEventFilter(this);
    }
}

QList<QWidget*> MenuRows::rows() const {
    QList<QWidget*> found;
    QWidget* content = widget();
    if (content == nullptr) {
        return found;
    }
    // Walks the focus chain from the content and stops at the first widget outside it. The
    // contains check keeps a widget the chain reaches twice from being listed twice, and the
    // result is in Tab order.
    for (QWidget* w = content->nextInFocusChain(); w != nullptr && w != content; w = w->nextInFocusChain()) {
        if (!content->isAncestorOf(w)) {
            break;
        }
        if (isRow(w, content) && !found.contains(w)) {
            found.append(w);
        }
    }
    return found;
}

void MenuRows::markFirst() {
    const QList<QWidget*> all = rows();
    if (!all.isEmpty()) {
        FocusRing::focusMarked(all.first());
    }
}

void MenuRows::markLast() {
    const QList<QWidget*> all = rows();
    if (!all.isEmpty()) {
        FocusRing::focusMarked(all.last());
    }
}

QSize MenuRows::sizeHint() const {
    return widget() != nullptr ? widget()->sizeHint() : QScrollArea::sizeHint();
}

QSize MenuRows::minimumSizeHint() const {
    // As short as one row, so that a short window gives the rows a scroll bar rather than cutting them.
    const QList<QWidget*> all = rows();
    // Rows of 48 px give a minimum of 48 high at any width.
    const int row = all.isEmpty() ? 0 : all.first()->sizeHint().height();
    return {0, row};
}

bool MenuRows::hasHeightForWidth() const {
    return widget() != nullptr && widget()->hasHeightForWidth();
}

int MenuRows::heightForWidth(int width) const {
    return widget() != nullptr ? widget()->heightForWidth(width) : -1;
}

void MenuRows::focusInEvent(QFocusEvent* event) {
    QScrollArea::focusInEvent(event);
    // Focus given to the area itself goes straight on to a row: Shift+Tab lands on the last row,
    // anything else on the first.
    if (event->reason() == Qt::BacktabFocusReason) {
        markLast();
    } else {
        markFirst();
    }
}

void MenuRows::keyPressEvent(QKeyEvent* event) {
    // The arrows move the mark, not the view: the rows' own keys reach here only when no row has it.
    if (!step(nullptr, event)) {
        QScrollArea::keyPressEvent(event);
    }
}

bool MenuRows::step(QWidget* from, const QKeyEvent* event) {
    const QList<QWidget*> all = rows();
    if (all.isEmpty()) {
        return false;
    }
    // This is -1 when `from` is no row, as when keyPressEvent passes null.
    const int at = static_cast<int>(all.indexOf(from));
    // Up on the first row goes to leftAtTop only while something is connected; otherwise it falls
    // through to markStep.
    if (event->key() == Qt::Key_Up && at == 0 && event->modifiers() == Qt::NoModifier &&
        isSignalConnected(QMetaMethod::fromSignal(&MenuRows::leftAtTop))) {
        emit leftAtTop();
        return true;
    }
    const FocusRing::MarkStep move =
        FocusRing::markStep(event, at < 0 ? 0 : at, static_cast<int>(all.size()), Qt::Vertical);
    // Only a plain Move counts, so a modified key such as Shift+Down is left to others.
    if (move.kind != FocusRing::MarkStep::Kind::Move || event->modifiers() != Qt::NoModifier) {
        return false;
    }
    // With no row on the keyboard yet, the first key marks a row without passing one by.
    const int last = static_cast<int>(all.size()) - 1;
    // With no row marked (at -1), Up and End start on the last row and the other moves on the
    // first. With 5 rows, Down marks row 0, where move.to would have given 1.
    const int to = at < 0 ? (event->key() == Qt::Key_Up || event->key() == Qt::Key_End ? last : 0) : move.to;
    FocusRing::focusMarked(all[to]);
    return true;
}

bool MenuRows::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::ChildAdded:
            // New children of any watched widget are tracked and filtered too, so rows added after
            // construction join in.
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
                watch(child);
            }
            break;
        case QEvent::FocusIn:
            // The scroll uses no margin, so the focused part just fits. Focus on the content
            // itself does not scroll.
            if (w != nullptr && w != widget()) {
                ensureWidgetVisible(w, 0, 0);
            }
            break;
        case QEvent::MouseMove:
            // Climbs from the widget under the pointer to the first row that holds it; a label
            // inside a tile hands the move to the tile.
            for (QWidget* at = w; at != nullptr && at != widget(); at = at->parentWidget()) {
                if (isRow(at, widget())) {
                    takeUnderPointer(at, static_cast<QMouseEvent*>(event));
                    break;
                }
            }
            break;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            // A key passed up to an unfocused parent is skipped, so one press moves the mark only
            // once.
            if (w == nullptr || !w->hasFocus()) {
                break;
            }
            if (step(w, key)) {
                return true;
            }
            if (passLetterOn(this, key)) {
                return true;
            }
            break;
        }
        default:
            break;
    }
    // Anything not consumed above goes on to the watched widget.
    return QScrollArea::eventFilter(watched, event);
}
