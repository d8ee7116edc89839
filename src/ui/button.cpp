#include "ui/button.h"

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
}

void Button::setText(const QString& text) {
    _label = text;
    QPushButton::setText(literalLabel(text));
}
