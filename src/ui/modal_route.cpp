#include "ui/modal_route.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVariantAnimation>

#include <algorithm>
#include <iterator>

#include "theme/theme.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/keyboard_return.h"
#include "ui/motion.h"
#include "ui/overlay.h"

namespace {

// A field the user types into: an editable line, plain text or rich text edit.
bool isTextField(const QWidget* w) {
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
        return !line->isReadOnly();
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w)) {
        return !plain->isReadOnly();
    }
    if (const auto* rich = qobject_cast<const QTextEdit*>(w)) {
        return !rich->isReadOnly();
    }
    return false;
}

// Whether the keyboard may rest on `w`, a widget inside `route`.
bool takesKeyboard(const QWidget* route, const QWidget* w) {
    return w != nullptr && route->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(route) &&
           w->focusProxy() == nullptr;
}

// Where the keyboard goes back to when the route closes: what had it in the window, else the text field
// that had it last (a sheet opened after the focus was cleared, a message's menu), so that typing
// carries on where it was.
QWidget* keyboardToGiveBack(const QWidget* origin) {
    return origin != nullptr ? KeyboardReturn::holder(origin->window()) : nullptr;
}

// A dialog with no field is answered by its buttons: the keyboard starts on Cancel beside an action
// that cannot be undone (one drawn as destructive), else on its one filled button, else on its first
// (the one that does least: Close beside Retry).
QWidget* answerButton(const QWidget* route, const QWidget* content) {
    QList<Button*> buttons;
    for (Button* b : content->findChildren<Button*>()) {
        if (takesKeyboard(route, b) && (b->focusPolicy() & Qt::TabFocus) != 0) {
            buttons.append(b);
        }
    }
    const auto ofKind = [&buttons](Button::Kind kind) {
        QList<Button*> out;
        std::copy_if(buttons.begin(), buttons.end(), std::back_inserter(out),
                     [kind](const Button* b) { return b->kind() == kind; });
        return out;
    };
    if (!ofKind(Button::Kind::Destructive).isEmpty()) {
        const QList<Button*> plain = ofKind(Button::Kind::Text);
        return plain.isEmpty() ? nullptr : plain.first();
    }
    if (const QList<Button*> filled = ofKind(Button::Kind::Raised); filled.size() == 1) {
        return filled.first();
    }
    return buttons.isEmpty() ? nullptr : buttons.first();
}

}  // namespace

ModalRoute::ModalRoute(QWidget* origin, QWidget* content, bool dismissible)
    : _origin(origin), _content(content), _dismissible(dismissible) {
    // The route holds the keyboard only when its content has nowhere to put it (Escape still reaches
    // it): it is no control, so Tab never stops on it.
    setFocusPolicy(Qt::ClickFocus);
    if (_content != nullptr) {
        // A content built with its field focused asks for that field. Taking the content into the
        // route clears that focus, so it is noted first.
        QWidget* asked = _content->focusWidget();
        if (asked != nullptr && _content->isAncestorOf(asked)) {
            _asked = asked;
        }
        _content->setParent(this);
    }
}

ModalRoute::~ModalRoute() {
    // Taken away with its window: the caller gets a null answer, after the content is gone.
    delete _content;
    _content = nullptr;
    _result.complete(QVariant());
}

ModalRoute* ModalRoute::of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* route = qobject_cast<const ModalRoute*>(w)) {
            return const_cast<ModalRoute*>(route);
        }
    }
    return nullptr;
}

void ModalRoute::open() {
    Overlay* overlay = Overlay::of(_origin);
    if (overlay == nullptr) {
        close();
        return;
    }
    _before = keyboardToGiveBack(_origin);
    _beforeMarked = FocusRing::shown(_before);
    // The focus is given when the route shows (showEvent): at once, or when the curtain it waits under
    // comes down.
    _focusPending = true;
    if (_content != nullptr) {
        _content->show();
    }
    overlay->insert(this, true, _origin);
    relayout();
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(Motion::kModalMs);
    anim->setEasingCurve(Motion::modalCurve());
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toReal();
        relayout();
        update();
    });
    Motion::start(anim, true);
}

void ModalRoute::close(const QVariant& value) {
    if (_closed) {
        return;
    }
    _closed = true;
    const QWidget* keyboard = window()->focusWidget();
    const bool heldKeyboard = keyboard == nullptr || keyboard == this || isAncestorOf(keyboard);
    hide();
    // The keyboard goes back where it was: the field typed into before a menu or dialog opened over it.
    // A keyboard user's mark comes back with it (a message's menu opened from the keys).
    if (heldKeyboard && _before && !isAncestorOf(_before) && _before->isVisible() && _before->isEnabled()) {
        if (_beforeMarked) {
            FocusRing::focusMarked(_before);
        } else {
            _before->setFocus(Qt::OtherFocusReason);
        }
    }
    deleteLater();
    _result.complete(value);
}

QWidget* ModalRoute::initialFocus() const {
    if (_content == nullptr) {
        return const_cast<ModalRoute*>(this);
    }
    if (takesKeyboard(this, _asked)) {
        return _asked;
    }
    if (_content->focusProxy() != nullptr || !_focusesFirstField) {
        return _content;
    }
    // The first field in the order Tab visits.
    const QWidget* start = _content;
    for (QWidget* w = start->nextInFocusChain(); w != nullptr && w != start; w = w->nextInFocusChain()) {
        if (isTextField(w) && takesKeyboard(this, w) && (w->focusPolicy() & Qt::TabFocus) != 0) {
            return w;
        }
    }
    QWidget* answer = answerButton(this, _content);
    return answer != nullptr ? answer : _content;
}

void ModalRoute::takeFocus() {
    _focusPending = false;
    QWidget* target = initialFocus();
    // The answering control is where the next key goes with nothing typed first: it is marked as
    // Tab would mark it, so the Return the dialog waits for is seen to press that control.
    const bool answer = target != this && target != _asked && target != _content && !isTextField(target);
    if (answer) {
        FocusRing::focusMarked(target);
    } else {
        target->setFocus(Qt::OtherFocusReason);
    }
    if (focusWidget() == nullptr) {
        setFocus(Qt::OtherFocusReason);
    }
}

void ModalRoute::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_focusPending && !_closed) {
        takeFocus();
    }
}

bool ModalRoute::focusNextPrevChild(bool next) {
    // A modal route keeps Tab among its own widgets, in the order they were built, wrapping around.
    QWidget* from = window()->focusWidget();
    if (from == nullptr || (from != this && !isAncestorOf(from))) {
        from = this;
    }
    if (from != this && KeyboardReturn::isHandedOff(from)) {
        return KeyboardReturn::handOff(this, from);
    }
    QWidget* w = from;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (takesKeyboard(this, w) && w->isVisible() && (w->focusPolicy() & Qt::TabFocus) != 0) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (w != nullptr && w != from);
    return true;
}

void ModalRoute::relayout() {
    if (_content != nullptr) {
        _content->setGeometry(panelRect(_progress));
    }
}

bool ModalRoute::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        // The content's size changed (a section expanded): a panel that fits its content follows it,
        // within the panel's own bounds.
        relayout();
        update();
    }
    return QWidget::event(event);
}

void ModalRoute::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor barrier = Theme::of(this).barrier;
    barrier.setAlphaF(barrier.alphaF() * _progress);
    p.fillRect(rect(), barrier);
    paintPanel(p, panelRect(_progress));
}

void ModalRoute::mousePressEvent(QMouseEvent* event) {
    if (!panelRect(_progress).contains(event->position().toPoint()) && _dismissible) {
        close();
        return;
    }
    event->accept();
}

void ModalRoute::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (_dismissible) {
            close();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalRoute::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}
