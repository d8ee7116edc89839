#include "ui/button.h"

Button::Button(const QString& text, Kind kind, QWidget* parent) : QPushButton(text, parent), _kind(kind) {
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
