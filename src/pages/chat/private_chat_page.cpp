/*
 * The one-to-one chat screen, built on ChatPageBase. It loads the peer's profile, the relationship
 * status and the messages, and turns them into the title, the muted bell, the bottom area and the
 * names on rows. The profile decides the body: ready once loaded, failed with a retry if the first
 * fetch fails, loading until then. The async steps are coroutines started detached, and each holds
 * a QPointer so a page closed during an await stops there. Events from the global bus reload the
 * messages, the relationship status or the profile.
 */
#include "pages/chat/private_chat_page.h"

#include <QJsonDocument>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "common/global.h"
#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_http.h"
#include "libso/core_api_storage.h"
#include "libso/kv_accessors.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_title.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/message_store.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/bottom_sheet.h"
#include "ui/centred_toast.h"
#include "ui/list_tile.h"
#include "ui/modal_route.h"
#include "ui/shell_icon_view.h"
#include "ui/state_view.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"

namespace {

// The "no messages yet" column: the outline bubble, two lines and the encryption notice.
QWidget* buildEmpty(QWidget* parent) {
    auto* empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("privateEmptyState"));
    auto* column = new QVBoxLayout(empty);
    column->addStretch(1);
    addEmptyStateHead(empty, column);
    auto* hint = new StyledLabel(
        l10n().sendFirstMessageHint(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodySmall;
            s.color = t.onSurfaceVariant;
            return s;
        },
        empty);
    column->addWidget(hint, 0, Qt::AlignHCenter);
    followLanguage(hint, [hint] { hint->setText(l10n().sendFirstMessageHint()); });
    // The second stretch pushes the encryption notice to the bottom while the head and hint stay
    // centred between the two stretches.
    column->addStretch(1);
    column->addWidget(new EncryptionNotice(empty));
    return empty;
}

}  // namespace

PrivateChatPage::PrivateChatPage(const QString& chatId, const QString& title, const QString& jumpSenderId,
                                 const QString& jumpClientMessageId, QWidget* parent)
    : ChatPageBase(false, chatId, title, jumpSenderId, jumpClientMessageId, parent) {
    setObjectName(QStringLiteral("privateChatPage"));
    auto* chatTitle = new ChatTitle();
    chatTitle->install(_appBar);
    // The ChatTitle is also the avatar slot, and refreshScreen casts _avatarSlot back to
    // ChatTitle, so the two must stay the same object.
    _avatarSlot = chatTitle;
    _mutedMark = new ShellIconView(
        ShellIcon::BellOff, 18, [](const ThemeTokens& t) { return t.onSurfaceVariant; }, _appBar);
    _mutedMark->setObjectName(QStringLiteral("mutedMark"));
    _appBar->addAction(_mutedMark);
    auto* more = new ChatIconButton(ChatIcon::MoreVert, 40, 24, _appBar);
    more->setObjectName(QStringLiteral("moreOptions"));
    _appBar->addAction(more);
    // The options sheet is a coroutine started detached, so the click handler returns at once
    // while the sheet is open.
    connect(more, &QAbstractButton::clicked, this,
            [this] { runDetached(_showMoreOptions(), "chat options"); });

    _blocked = new LockedInputBanner();
    _blocked->setText(l10n().youBlockedThem());
    followLanguage(_blocked, [banner = _blocked] { banner->setText(l10n().youBlockedThem()); });
    // Added to bottomArea, whose current page refreshScreen picks from the relationship status:
    // index 1 for status 2, otherwise index 0.
    bottomArea()->addWidget(_blocked);
    _notice = new EncryptionNotice();
    // Kept hidden and parented to the page, not placed in a layout; extraRows hands it out as one
    // of the rows above the oldest message.
    _notice->setParent(this);
    _notice->hide();
    setEmptyState(buildEmpty(this));

    // Opening, in order.
    runDetached(_refreshPeerInfo(), "peer info");
    runDetached(checkUserUpdated(), "peer updated");
    clearUnread();
    subscribeAndListen();
    // A jump is pending only when a client message id was given. The flag is set before the first
    // load and before scheduleJump.
    _pendingJump = !_jumpClientMessageId.isEmpty();
    // `true` takes the opening path, _loadMessages, instead of reloadUnlessHistorical.
    _reloadMessages(true);
    restoreDraft();
    _loadRelationshipStatus();
    refresh();
    scheduleJump();
}

PrivateChatPage::~PrivateChatPage() = default;

QString PrivateChatPage::shownName() const {
    return _peerInfo ? _peerInfo->displayName() : _title;
}

QCoro::Task<> PrivateChatPage::_refreshPeerInfo() {
    QPointer<PrivateChatPage> self(this);
    _peerLoading = true;
    const auto reply = co_await CoreApi::StorageHttp::getUserSimpleInfo(_chatId);
    // The page may have closed during the await; the QPointer is then null and no member may be
    // touched.
    if (!self) {
        co_return;
    }
    _peerLoading = false;
    // A success replaces the profile and clears any failure, and rowsLookChanged redraws the rows
    // because reply names read _peerInfo. A failed refetch with a profile already loaded keeps the
    // old one and shows no error.
    if (reply.ok() && reply.data) {
        _peerInfo = *reply.data;
        _peerFailed = false;
        rowsLookChanged();
    } else if (!_peerInfo) {
        // Without the peer nothing can be sent; say so and offer a retry instead of spinning.
        _peerFailed = true;
        // _peerError is shown only while _peerFailed is set. When it is empty, refreshScreen falls
        // back to the catalogue's load-failed text.
        _peerError = reply.message;
    }
    refresh();
}

QCoro::Task<> PrivateChatPage::checkUserUpdated() {
    QPointer<PrivateChatPage> self(this);
    RespData<QStringList> reply;
    try {
        const QStringList ids{_chatId};
        reply = co_await CoreApi::Http::checkUserUpdated(ids);
    } catch (const std::exception&) {
        // Any error thrown by the check ends the task quietly, and the current profile stays.
        co_return;
    }
    // Only a non-empty list of updated ids triggers a new profile fetch; an empty, failed or
    // missing reply changes nothing.
    if (!self || !reply.ok() || !reply.data || reply.data->isEmpty()) {
        co_return;
    }
    co_await _refreshPeerInfo();
}

void PrivateChatPage::_loadRelationshipStatus() {
    // A thrown bridge error becomes a failed reply, and any failure, or a reply without data,
    // counts as status 0.
    const auto reply = MessageStore::read([&] { return CoreApi::Storage::getRelationshipStatus(_chatId); });
    _relationshipStatus = reply.ok() ? reply.data.value_or(0) : 0;
    refresh();
}

void PrivateChatPage::_reloadMessages(bool opening) {
    // A reload asked for while another is still running on the same call stack is dropped, not
    // nested. The flag surrounds only synchronous calls.
    if (_reloadRunning) {
        return;
    }
    _reloadRunning = true;
    if (opening) {
        _loadMessages();
    } else {
        reloadUnlessHistorical();
    }
    _reloadRunning = false;
    refresh();
}

void PrivateChatPage::showFirstPageError(const QString& message) {
    // A plain toast in the middle of the chat, not a capsule: the group shows its error capsule.
    CentredToast::show(this, message);
}

void PrivateChatPage::fillRowParams(MessageBubbleParams& params, const Message& message) const {
    // In a private chat every row shows the chat's title as the sender and no avatar URL.
    params.senderName = _title;
    params.avatarUrl = QString();
    // Only rows that can open a quote get a reply name. It is the current user's nickname when the
    // quoted sender is the current user, otherwise the peer's nickname once the profile is loaded,
    // otherwise the name stored in the message's metadata.
    if (params.onQuoteTap) {
        const auto metadata = message.parsedMetadata();
        const QString quotedSender = metadata ? metadata->reply.replyToSenderId : QString();
        if (quotedSender == Global::currentUserId) {
            params.replyToSenderName = Global::currentUser ? Global::currentUser->nickname : QString();
        } else if (_peerInfo) {
            params.replyToSenderName = _peerInfo->nickname;
        } else if (metadata) {
            params.replyToSenderName = metadata->reply.replyToSenderName;
        }
    }
}

QString PrivateChatPage::replyBarName(const Message& target) const {
    // The reply bar shows the peer's name or the localised "me", whereas replySenderName gives the
    // user's own nickname for their messages.
    return target.senderId == _chatId ? shownName() : l10n().me();
}

QString PrivateChatPage::replySenderName(const Message& target) const {
    if (target.senderId == _chatId) {
        return shownName();
    }
    return Global::currentUser ? Global::currentUser->nickname : QString();
}

void PrivateChatPage::onScreenEvent(const GlobalEvent& event) {
    switch (event.type) {
        case GlobalEventType::wsConnectStatus: {
            // The event text is JSON. Only a status of 2 reloads the messages, and a missing or
            // non-integer status reads as -1 and does nothing.
            const QJsonObject status = QJsonDocument::fromJson(event.text().toUtf8()).object();
            if (status.value(QStringLiteral("status")).toInt(-1) == 2) {
                _reloadMessages();
            }
            return;
        }
        case GlobalEventType::friendRequest:
        case GlobalEventType::friendRelationshipChanged:
        case GlobalEventType::friendRequestAccept:
            _loadRelationshipStatus();
            return;
        case GlobalEventType::userReloadUserInfo:
        // A new remark (or the peer's own new profile) changes the name this screen shows, as it does
        // the conversation list's row.
        case GlobalEventType::friendContactsUpdate:
            // The event text is compared with the chat id, so only an event about this peer
            // fetches the profile again.
            if (event.text() == _chatId) {
                runDetached(_refreshPeerInfo(), "peer info");
            }
            return;
        default:
            return;
    }
}

PrivateChatPage::BodyState PrivateChatPage::bodyState() const {
    if (_peerInfo) {
        return BodyState::ready;
    }
    return _peerFailed ? BodyState::failed : BodyState::loading;
}

void PrivateChatPage::retryBody() {
    // Clearing the failure first lets refresh show the loading state while the new fetch runs.
    _peerFailed = false;
    refresh();
    runDetached(_refreshPeerInfo(), "peer info");
}

void PrivateChatPage::refreshScreen() {
    auto* chatTitle = static_cast<ChatTitle*>(_avatarSlot);
    const QString name = shownName();
    const QString avatar = _peerInfo ? _peerInfo->avatarUrl : QString();
    // The title is rebuilt only when the shown name or the avatar URL changed, so frequent
    // refreshes leave the title and its tap handlers alone.
    if (chatTitle->name() != name || _headerAvatar != avatar) {
        _headerAvatar = avatar;
        QPointer<PrivateChatPage> self(this);
        // The peer's avatar and name both open the peer's details.
        const auto openDetails = [self] {
            // The handler captures a QPointer, not `this`, so a tap after the page is gone does
            // nothing. The id and the name are read at tap time.
            if (self) {
                const QString id = self->_chatId;
                const QString shown = self->shownName();
                ShellServices::current().pushPage(
                    self, [id, shown] { return ShellServices::current().userDetailPage(id, shown); });
            }
        };
        chatTitle->setAvatar(avatar, _chatId, name, false, openDetails);
        chatTitle->setNameTap(openDetails);
        chatTitle->setName(name, 2);
    }
    _mutedMark->setVisible(_isMutedChat);
    bottomArea()->setCurrentIndex(_relationshipStatus == 2 ? 1 : 0);
    // The body's error view may not exist. When it does, its message is non-empty only while the
    // profile fetch has failed.
    if (bodyError()) {
        // Composed here, so that the catalogue's part follows a change of language.
        const QString shown = _peerError.isEmpty() ? l10n().loadFailed(QString()) : _peerError;
        bodyError()->setMessage(_peerFailed ? shown : QString());
    }
}

QList<QWidget*> PrivateChatPage::extraRows() {
    // Listed bottom to top: the footer row sits just above the oldest message, and the encryption
    // notice sits above the footer.
    return {footerRow(), _notice};
}

QCoro::Task<> PrivateChatPage::_setMuted(bool muted) {
    QPointer<PrivateChatPage> self(this);
    RespStatus reply;
    try {
        reply = co_await setConversationMuted(_chatId, muted);
    } catch (const std::exception& e) {
        // A thrown error is turned into a failed reply, so the single check below handles both
        // kinds of failure.
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    if (!self) {
        co_return;
    }
    // The bell shows what the store holds: a refused write leaves it as it was.
    if (!reply.ok()) {
        ShellServices::current().showError(this, reply.message);
        co_return;
    }
    // The local flag changes only after the store accepted the write.
    _isMutedChat = muted;
    refresh();
}

namespace {

ListTile* optionTile(const QString& label, ChatIcon icon, std::function<QColor(const ThemeTokens&)> color,
                     const QString& name) {
    auto* tile = new ListTile(label);
    tile->setObjectName(name);
    auto* mark = new ChatIconButton(icon, 28, 22);
    mark->setColors(std::move(color));
    // The icon ignores the mouse, so a press on it reaches the tile.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    tile->setLeading(mark);
    // Tapping closes the tile's modal route with the tile's object name, which _showMoreOptions
    // reads back as the choice.
    QObject::connect(tile, &ListTile::tapped, tile, [tile, name] {
        if (ModalRoute* route = ModalRoute::of(tile)) {
            route->close(name);
        }
    });
    return tile;
}

}  // namespace

QCoro::Task<> PrivateChatPage::_showMoreOptions() {
    QPointer<PrivateChatPage> self(this);
    auto* sheet = new QWidget();
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 12);
    column->addWidget(optionTile(
        l10n().voiceCall(), ChatIcon::Phone, [](const ThemeTokens& t) { return t.status.success; },
        QStringLiteral("optionVoiceCall")));
    column->addWidget(optionTile(
        l10n().videoCall(), ChatIcon::Video, [](const ThemeTokens& t) { return t.link; },
        QStringLiteral("optionVideoCall")));
    // The mute tile is built by hand because its label and bell depend on the current state. It
    // closes its route with its object name, like the other tiles.
    auto* mute = new ListTile(_isMutedChat ? l10n().unmute() : l10n().mute());
    mute->setObjectName(QStringLiteral("optionMute"));
    mute->setLeading(new ShellIconView(_isMutedChat ? ShellIcon::Bell : ShellIcon::BellOff, 22,
                                       [](const ThemeTokens& t) { return t.onSurfaceVariant; }));
    connect(mute, &ListTile::tapped, mute, [mute] {
        if (ModalRoute* route = ModalRoute::of(mute)) {
            route->close(QStringLiteral("optionMute"));
        }
    });
    column->addWidget(mute);
    column->addWidget(optionTile(
        l10n().viewDetails(), ChatIcon::Info, [](const ThemeTokens& t) { return t.onSurfaceVariant; },
        QStringLiteral("optionDetails")));
    const QVariant picked = co_await BottomSheet::showMenu(this, sheet);
    if (!self) {
        co_return;
    }
    // Any value that is not one of the four tile names falls through every branch and does
    // nothing.
    const QString choice = picked.toString();
    const QString id = _chatId;
    const QString title = _title;
    if (choice == QLatin1String("optionVoiceCall") || choice == QLatin1String("optionVideoCall")) {
        const bool video = choice == QLatin1String("optionVideoCall");
        // callPage may return null, and then no page is pushed. Which call tile was tapped decides
        // between video and voice.
        if (QWidget* call = ShellServices::current().callPage(id, title, video, false, false)) {
            ShellServices::current().pushPage(this, [call] { return call; });
        }
    } else if (choice == QLatin1String("optionMute")) {
        // The tile asks for the opposite of the current state, and _setMuted changes the flag only
        // if the store accepts the write.
        co_await _setMuted(!_isMutedChat);
    } else if (choice == QLatin1String("optionDetails")) {
        ShellServices::current().pushPage(
            this, [id, title] { return ShellServices::current().userDetailPage(id, title); });
    }
}
