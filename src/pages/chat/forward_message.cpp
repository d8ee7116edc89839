/*
 * Shows an app bar with a spinner and a send button above a contact selector; the selector's
 * callback stores the chosen user and group ids and refresh rewrites the button's label with the
 * target count. A click runs _doForward detached, which sends the stored messages to every
 * selected target in one call. _forwarding blocks a second run and swaps the button for the
 * spinner, and success removes this page's route from the navigator.
 */
#include "pages/chat/forward_message.h"

#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_net.h"
#include "pages/chat/action_icons.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "ui/app_bar.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/ui_text.h"
#include "widgets/contacts/contact_selector_widget.h"

ForwardMessage::ForwardMessage(QList<Message> messages, QWidget* parent)
    : QWidget(parent), _messages(std::move(messages)) {
    setObjectName(QStringLiteral("forwardMessagePage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(l10n().forwardMessage(), this);
    _spinner = new Spinner(18, 2, bar);
    _spinner->setObjectName(QStringLiteral("forwardSpinner"));
    _send = new ActionButton(
        ActionIcon::Forward, 20, [](const ThemeTokens& t) { return t.primary; }, bar);
    _send->setObjectName(QStringLiteral("forwardSend"));
    bar->addAction(_spinner);
    bar->addAction(_send);
    // Detached so the click handler returns at once; _doForward itself refuses a second run while
    // one is pending.
    connect(_send, &QAbstractButton::clicked, this, [this] { runDetached(_doForward(), "forward"); });
    column->addWidget(bar);
    _selector = new ContactSelectorWidget(
        true, true, {},
        [this](const QStringList& users, const QStringList& groups) {
            _selectedUserIds = users;
            _selectedGroupIds = groups;
            refresh();
        },
        this);
    column->addWidget(_selector, 1);
    refresh();
    followLanguage(this, [this] { refresh(); });
}

QCoro::Task<> ForwardMessage::_doForward() {
    if ((_selectedUserIds.isEmpty() && _selectedGroupIds.isEmpty()) || _forwarding) {
        co_return;
    }
    // The page can be closed during the request, so it is checked through this pointer before
    // touching members again.
    QPointer<ForwardMessage> self(this);
    _forwarding = true;
    refresh();
    RespStatus reply;
    try {
        reply = co_await CoreApi::Net::forwardLocalMsgs(_messages, _selectedUserIds, _selectedGroupIds);
    } catch (const std::exception& e) {
        // An exception becomes a failed reply with code -1, so both failures take the same error
        // path below.
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    if (!self) {
        co_return;
    }
    // Cleared before the error check, so after a refusal the button returns and the same targets
    // can be sent again.
    _forwarding = false;
    refresh();
    if (!reply.ok()) {
        ShellServices::current().showError(this, reply.message);
        co_return;
    }
    ShellServices::current().showSuccess(this, l10n().forwarded());
    // Its own route: another page may have been pushed above it while it waited.
    if (Navigator* nav = Navigator::of(this)) {
        nav->remove(this, true);
    }
}

void ForwardMessage::refresh() {
    // Two users and one group give a label like "Send (3)"; with no targets the button is
    // disabled.
    const qsizetype targets = _selectedUserIds.size() + _selectedGroupIds.size();
    _spinner->setVisible(_forwarding);
    _send->setVisible(!_forwarding);
    _send->setText(l10n().send() + QStringLiteral(" (") + QString::number(targets) + QLatin1Char(')'));
    _send->setEnabled(targets > 0);
    // The label's length changes with the count, so the bar is told the button's size hint may
    // have changed.
    _send->updateGeometry();
}
