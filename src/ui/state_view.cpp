/*
 * Builds a centred column for a list with nothing to show: a wrapped message and, for errors, a
 * text button whose click is re-emitted as retry. The constructor is private, so empty and error
 * are the only ways in; the object name (emptyView or errorView) tells the two apart.
 */
#include "ui/state_view.h"

#include <QVBoxLayout>

#include "ui/button.h"
#include "ui/styled_label.h"

StateView::StateView(const QString& message, const QString& retryLabel, bool isError, QWidget* parent)
    : QWidget(parent) {
    setObjectName(isError ? QStringLiteral("errorView") : QStringLiteral("emptyView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    // Equal stretches above and below keep the message and button centred vertically.
    column->addStretch(1);
    _message = new StyledLabel(
        message,
        [isError](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.color = isError ? t.error : t.onSurfaceVariant;
            return s;
        },
        this);
    _message->setObjectName(QStringLiteral("stateMessage"));
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    column->addWidget(_message);
    // An empty label means no button and leaves _retry null; empty() always passes an empty label.
    if (!retryLabel.isEmpty()) {
        _retry = new Button(retryLabel, Button::Kind::Text, this);
        _retry->setObjectName(QStringLiteral("stateRetry"));
        connect(_retry, &QPushButton::clicked, this, &StateView::retry);
        column->addWidget(_retry, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

StateView* StateView::empty(const QString& message, QWidget* parent) {
    return new StateView(message, {}, false, parent);
}

StateView* StateView::error(const QString& message, const QString& retryLabel, QWidget* parent) {
    return new StateView(message, retryLabel, true, parent);
}

QString StateView::message() const {
    return _message->text();
}

void StateView::setMessage(const QString& message) {
    _message->setText(message);
}
