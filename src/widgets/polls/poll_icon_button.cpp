/*
 * Paints two small poll controls from theme tokens. PollIconButton draws its glyph centred in a
 * round hover or press highlight, with a focus ring. OutlinedBox draws a rounded border that turns
 * the primary colour while the focus widget lies inside it. It learns of focus changes by
 * filtering each widget child added to it.
 */
#include "widgets/polls/poll_icon_button.h"

#include <QApplication>
#include <QChildEvent>
#include <QPainter>

#include "theme/theme.h"
#include "theme/theme_tokens.h"
#include "ui/focus_ring.h"

PollIconButton::PollIconButton(PollGlyph glyph, int glyphSize, QWidget* parent)
    : QAbstractButton(parent), _glyph(glyph), _glyphSize(glyphSize) {
    setCursor(Qt::PointingHandCursor);
    // The button takes focus by tabbing only.
    setFocusPolicy(Qt::TabFocus);
    FocusRing::track(this);
}

void PollIconButton::setColor(const QColor& color) {
    _color = color;
    update();
}

QSize PollIconButton::sizeHint() const {
    // Adds 8 px of padding on each side of the glyph: a 20 px glyph asks for 36×36.
    return {_glyphSize + 16, _glyphSize + 16};
}

void PollIconButton::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
        QColor hover = t.onSurface;
        // A press is drawn darker than a hover: 12% against 6% opacity of the on-surface colour.
        hover.setAlphaF(isDown() ? 0.12 : 0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }
    // The disabled colour overrides any colour set with setColor; with no colour set, the theme's
    // primary is used.
    const QColor c = !isEnabled() ? t.iconButton.disabled : _color.value_or(t.primary);
    const QRectF box((width() - _glyphSize) / 2.0, (height() - _glyphSize) / 2.0, _glyphSize, _glyphSize);
    PollGlyphs::paint(p, _glyph, box, c);
    FocusRing::paint(p, this, std::min(width(), height()) / 2.0);
}

OutlinedBox::OutlinedBox(QWidget* parent, qreal radius) : QWidget(parent), _radius(radius) {}

void OutlinedBox::paintEvent(QPaintEvent*) {
    const ThemeTokens& t = Theme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A focused descendant switches both the colour and the pen width.
    const bool focused = isAncestorOf(QApplication::focusWidget());
    p.setPen(QPen(focused ? t.primary : t.outline, focused ? 1.5 : 1));
    p.setBrush(Qt::NoBrush);
    // The 0.75 inset keeps a pen up to 1.5 wide inside the widget's rect.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), _radius, _radius);
}

void OutlinedBox::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Each added widget child gets this box as its event filter, so focus entering or leaving that
    // child repaints the border.
    if (event->added() && event->child()->isWidgetType()) {
        event->child()->installEventFilter(this);
    }
}

bool OutlinedBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        update();
    }
    // The filter only triggers a repaint and passes the event on, so the child's own handling is
    // unchanged.
    return QWidget::eventFilter(watched, event);
}
