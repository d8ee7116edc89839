/*
 * Sends contact cards to the users picked in a ContactSelectorWidget, in one of two modes.
 * intoChat sends each picked user's own card into a given chat. sharing sends one fixed contact's
 * card to each picked user, as a chat of type "P". _doSend walks the selection one user at a time,
 * fetching profile data where needed and calling sendContactCard. Each success is recorded in
 * _sent, so a retry skips it. The send button shows the selection count and is swapped for a
 * spinner while sending.
 */
#include "pages/contacts/send_contact_card_page.h"

#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_net.h"
#include "libso/core_api_storage.h"
#include "pages/shell/screen_parts.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/ui_text.h"
#include "widgets/contacts/contact_selector_widget.h"

// No contact id: each picked user's own card goes into this chat.
SendContactCardPage* SendContactCardPage::intoChat(const QString& chatId, const QString& chatType) {
    return new SendContactCardPage(chatId, chatType, std::nullopt, QString(), QString());
}

SendContactCardPage* SendContactCardPage::sharing(const QString& contactUserId, const QString& contactName,
                                                  const QString& contactAvatar) {
    // No chat: each picked user becomes the chat that receives this one contact's card.
    return new SendContactCardPage(std::nullopt, std::nullopt, contactUserId, contactName, contactAvatar);
}

SendContactCardPage::SendContactCardPage(std::optional<QString> chatId, std::optional<QString> chatType,
                                         std::optional<QString> contactUserId, QString contactName,
                                         QString contactAvatar)
    : _chatId(std::move(chatId)),
      _chatType(std::move(chatType)),
      _contactUserId(std::move(contactUserId)),
      _contactName(std::move(contactName)),
      _contactAvatar(std::move(contactAvatar)) {
    setObjectName(QStringLiteral("sendContactCardPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    auto* bar = new AppBar(_contactUserId ? l10n().shareContact() : l10n().contactCard(), this);
    _spinner = new Spinner(18, 2, bar);
    _send = new Button(QString(), Button::Kind::Text, bar);
    _send->setObjectName(QStringLiteral("cardSend"));
    bar->addAction(_spinner);
    bar->addAction(_send);
    connect(_send, &QAbstractButton::clicked, this, [this] { _doSend(); });
    column->addWidget(bar);
    _selector = new ContactSelectorWidget(
        false, true, {},
        [this](const QStringList& users, const QStringList&) {
            // Only the first list, the picked users, is used.
            _selectedIds = users;
            refresh();
        },
        this);
    column->addWidget(_selector, 1);
    refresh();
    followLanguage(this, [this] { refresh(); });
}

QCoro::Task<> SendContactCardPage::_doSend() {
    // With nothing picked, or a send already running, the click does nothing.
    if (_selectedIds.isEmpty() || _sending) {
        co_return;
    }
    QPointer<SendContactCardPage> self(this);
    _sending = true;
    refresh();
    // Copied, so a selection change during the awaits does not alter the loop.
    const QStringList ids = _selectedIds;
    int failed = 0;
    for (const QString& id : ids) {
        // The key includes the mode, for example "share:u1", so a share and a card for the same id
        // are tracked apart.
        const QString key = (_contactUserId ? QStringLiteral("share:") : QStringLiteral("card:")) + id;
        if (_sent.done(key)) {
            continue;
        }
        CoreApi::Net::ContactCard card;
        card.label = l10n().contactCard();
        if (_contactUserId) {
            card.chatId = id;
            card.chatType = QStringLiteral("P");
            card.userId = *_contactUserId;
            card.nickname = _contactName;
            card.avatarUrl = _contactAvatar;
        } else {
            RespData<QJsonObject> info;
            try {
                // An exception becomes a failed reply and is counted below, so one user's error
                // does not stop the rest.
                info = co_await CoreApi::StorageHttp::getUserInfo(id);
            } catch (const std::exception&) {
                info.code = -1;
            }
            if (self.isNull()) {
                co_return;
            }
            if (!info.ok() || !info.data) {
                ++failed;
                continue;
            }
            const QJsonValue nickname = info.data->value(QLatin1String("nickname"));
            const QJsonValue avatar = info.data->value(QLatin1String("avatar_url"));
            // Without a given chat type, "P" is used.
            card.chatId = _chatId.value_or(QString());
            card.chatType = _chatType.value_or(QStringLiteral("P"));
            card.userId = id;
            // A missing or non-string nickname falls back to the user id, and a missing avatar to
            // an empty URL.
            card.nickname = nickname.isString() ? nickname.toString() : id;
            card.avatarUrl = avatar.isString() ? avatar.toString() : QString();
        }
        RespStatus reply = co_await ScreenParts::guarded(CoreApi::Net::sendContactCard(card));
        if (self.isNull()) {
            co_return;
        }
        if (reply.ok()) {
            // Only confirmed sends are marked, so a later Send retries just the failed users.
            _sent.markDone(key);
        } else {
            ++failed;
        }
    }
    _sending = false;
    refresh();
    if (failed > 0) {
        // Nothing that failed is called sent; Send again sends only those.
        ScreenParts::error(this, l10n().failedToSend());
        co_return;
    }
    ScreenParts::success(this, l10n().sent());
    // Its own route: another page may have been pushed above it while it waited.
    if (Navigator* nav = Navigator::of(this)) {
        nav->remove(this, true);
    }
}

void SendContactCardPage::refresh() {
    _spinner->setVisible(_sending);
    _send->setVisible(!_sending);
    // The count follows the selection, so with three picked the label ends in " (3)".
    _send->setText(l10n().send() + QStringLiteral(" (%1)").arg(_selectedIds.size()));
    // Disabled with nothing picked, matching the early return in _doSend.
    _send->setEnabled(!_selectedIds.isEmpty());
}
