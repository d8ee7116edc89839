/*
 * Gives the cards of the joining screens their gestures, and provides a list to hold them.
 * JoinCard turns a mouse press, the moves after it and the release into a tap, a long press or a
 * leftward swipe, using a single-shot timer for the hold and the horizontal travel since the
 * press. A secondary click also gives the long press, and a horizontal wheel also gives the swipe.
 * JoinCardList switches a stacked layout between a spinner, an empty block and a scroll area of
 * cards, and the JoinCards helpers make themed labels and the bar's refresh action.
 */
#include "pages/groups/join_card.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "l10n/current_localizations.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/focus_ring.h"
#include "ui/styled_label.h"

namespace {
// How long a press must be held to count as a long press.
constexpr int kHoldMs = 500;
// A swipe is a leftward travel of a third of the card, or of two wheel notches.
constexpr int kWheelSwipe = 240;
}  // namespace

JoinCard::JoinCard(QWidget* parent) : ScreenParts::Card(parent) {
    // The keyboard's road to the tap: a Tab stop that Space and Return press.
    FocusRing::tapTarget(
        this,
        [this] {
            if (onTap) {
                const auto tap = onTap;  // the tap may rebuild the cards, this one with them
                tap();
            }
        },
        12);
    // The hold timer is single-shot, so a long press fires once per press; each press restarts it,
    // and a release or a leftward drag of more than 8 pixels stops it.
    _hold.setSingleShot(true);
    _hold.setInterval(kHoldMs);
    connect(&_hold, &QTimer::timeout, this, [this] {
        if (_pressed && onLongPress) {
            // _heldFired makes the release that ends a long press report nothing more, neither a
            // tap nor a swipe.
            _heldFired = true;
            onLongPress();
        }
    });
}

void JoinCard::setSelected(bool selected) {
    if (_selected != selected) {
        _selected = selected;
        update();
    }
}

void JoinCard::paintEvent(QPaintEvent* event) {
    const ThemeTokens& t = Theme::of(this);
    // The error-coloured ground is painted before the card's own paint, and only during a leftward
    // drag on a card that handles swipes.
    if (_dragX < 0 && onSwipe) {
        // The background the card uncovers as it is swiped away.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), t.card.radius, t.card.radius);
        p.fillPath(path, t.error);
    }
    ScreenParts::Card::paintEvent(event);
    // The selection tint is laid over the card's own paint at 0.3 alpha, so it covers the contents
    // as well as the ground.
    if (_selected) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = t.primaryContainer;
        tint.setAlphaF(0.3f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), t.card.radius, t.card.radius);
        p.fillPath(path, tint);
    }
}

void JoinCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        ScreenParts::Card::mousePressEvent(event);
        return;
    }
    _pressed = true;
    _heldFired = false;
    _pressAt = event->position().toPoint();
    // The drag distance and the held flag start afresh with each press.
    _dragX = 0;
    _hold.start();
}

void JoinCard::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressed) {
        return;
    }
    // Only leftward travel counts, and a drag to the right leaves _dragX at 0. Example: pressed at
    // x 200 and moved to x 150 gives -50; moved to x 260 gives 0.
    _dragX = std::min(0, event->position().toPoint().x() - _pressAt.x());
    if (std::abs(_dragX) > 8) {
        _hold.stop();
    }
    update();
}

void JoinCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !_pressed) {
        return;
    }
    _pressed = false;
    _hold.stop();
    const int travelled = _dragX;
    _dragX = 0;
    update();
    if (_heldFired) {
        return;
    }
    // A swipe needs leftward travel of more than a third of the width, so on a 300 pixel card the
    // drag must pass 100 pixels. A drag longer than 8 pixels that falls short reports nothing.
    if (onSwipe && -travelled > width() / 3) {
        fireSwipe();
        return;
    }
    if (std::abs(travelled) <= 8 && onTap) {
        onTap();
    }
}

// The event is accepted only when a long press handler is set; otherwise it is left unaccepted and
// Qt passes it on to the parent.
void JoinCard::contextMenuEvent(QContextMenuEvent* event) {
    if (onLongPress) {
        onLongPress();
        event->accept();
    }
}

void JoinCard::wheelEvent(QWheelEvent* event) {
    const int dx = event->angleDelta().x();
    if (dx == 0 || !onSwipe) {
        event->ignore();
        return;
    }
    // Towards the start is a positive horizontal delta on most touchpads.
    _wheelX = dx > 0 ? _wheelX + dx : 0;
    event->accept();
    if (_wheelX >= kWheelSwipe) {
        _wheelX = 0;
        fireSwipe();
    }
}

void JoinCard::fireSwipe() {
    // The handler may delete the card.
    const auto swipe = onSwipe;
    swipe();
}

JoinCardList::JoinCardList(ContactsIcon emptyIcon, const QString& emptyText, const QString& emptyName,
                           QWidget* parent)
    : QWidget(parent) {
    _stack = new QStackedLayout(this);
    _spinner = ScreenParts::spinnerView(this);
    _stack->addWidget(_spinner);
    _empty = ScreenParts::emptyBlock(emptyIcon, emptyText, QString(), emptyName, this);
    _stack->addWidget(_empty);
    auto* scroll = new QScrollArea(this);
    // No Tab stop of its own: Tab goes to the controls inside, and the area scrolls to show them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _pane = new QWidget(scroll);
    _rows = ScreenParts::column(_pane);
    _rows->setContentsMargins(12, 8, 12, 8);
    _rows->setSpacing(8);
    scroll->setWidget(_pane);
    _scroll = scroll;
    _stack->addWidget(scroll);
}

void JoinCardList::showLoading() {
    _stack->setCurrentWidget(_spinner);
}

void JoinCardList::showEmpty() {
    _stack->setCurrentWidget(_empty);
}

void JoinCardList::setCards(const QList<QWidget*>& cards) {
    // Every item is taken out, including the stretch added at the end of the last call, which has
    // no widget and is only deleted.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    for (QWidget* card : cards) {
        _rows->addWidget(card);
    }
    // The trailing stretch keeps the cards packed at the top when they do not fill the area.
    _rows->addStretch(1);
    _stack->setCurrentWidget(_scroll);
}

namespace JoinCards {

StyledLabel* label(const QString& text, QWidget* parent, qreal size, int weight,
                   std::function<QColor(const ThemeTokens&)> colour) {
    return ScreenParts::text(text, parent, [size, weight, colour](const ThemeTokens& t) {
        // Each label starts from the theme's body style and overrides only its size, weight and
        // colour, the colour being picked again from whatever tokens are passed in.
        TextStyle s = t.bodyMedium;
        s.size = size;
        s.weight = weight;
        s.color = colour(t);
        return s;
    });
}

QAbstractButton* refreshButton(AppBar* bar, const QString& objectName, std::function<void()> reload) {
    auto* button = new ContactsIconButton(ContactsIcon::Refresh, 22, bar);
    button->setObjectName(objectName);
    button->setToolTip(l10n().refresh());
    // The bar is the connection's context, so the reload stops being called once the bar is gone.
    QObject::connect(button, &QAbstractButton::clicked, bar, [reload = std::move(reload)] { reload(); });
    bar->addAction(button);
    return button;
}

}  // namespace JoinCards
