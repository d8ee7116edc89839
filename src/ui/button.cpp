/*
 * Push button that keeps its text as given in _label and hands Qt an escaped copy, so an ampersand
 * is drawn rather than taken as a shortcut mark. Its kind becomes a dynamic "kind" property for
 * the style sheet to match. Painting draws the toolkit's focus ring in place of the style's focus
 * frame.
 */
#include "ui/button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include "theme/theme.h"
#include "ui/focus_ring.h"

// Doubling makes Qt draw each & once: "Verify & Delete" goes to Qt as "Verify && Delete".
QString literalLabel(const QString& text) {
    if (!text.contains(QLatin1Char('&'))) {
        return text;
    }
    QString out = text;
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

Button::Button(const QString& text, Kind kind, QWidget* parent) : QPushButton(parent), _kind(kind) {
    setText(text);
    switch (kind) {
        case Kind::Raised:
            // Style sheet selectors such as [kind="raised"] match this dynamic property.
            setProperty("kind", QStringLiteral("raised"));
            break;
        case Kind::Text:
            setProperty("kind", QStringLiteral("text"));
            break;
        case Kind::Destructive:
            setProperty("kind", QStringLiteral("destructive"));
            break;
    }
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::track(this);
}

void Button::setText(const QString& text) {
    _label = text;
    QPushButton::setText(literalLabel(text));
}

void Button::paintEvent(QPaintEvent*) {
    // The style's own focus frame would show on a click too: the toolkit's mark takes its place.
    QStyleOptionButton option;
    initStyleOption(&option);
    // With the focus state cleared, the style draws no frame of its own. FocusRing uses the raised
    // button radius for every kind.
    option.state &= ~QStyle::State_HasFocus;
    QStylePainter p(this);
    p.drawControl(QStyle::CE_PushButton, option);
    FocusRing::paint(p, this, Theme::of(this).raisedButton.radius);
}
