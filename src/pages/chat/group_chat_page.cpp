/*
 * Group chat screen on top of ChatPageBase: it adds a muted mark, members and settings buttons to
 * the app bar, an indefinite progress bar and two retry banners at the top, and a locked-input
 * banner at the bottom. Opening loads the group's page information first, then reloads the
 * timeline, loads members in the background and enters the group. refreshScreen derives every
 * visible part from the page information, the member map, the entering and error fields and the
 * slow-mode counter. Slow mode reads the last-send time from the key-value store and counts down
 * in one-second ticks under a generation number. Sender names come from the member map, then from
 * a batched lookup of unknown users.
 */
#include "pages/chat/group_chat_page.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "common/global.h"
#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_misc.h"
#include "libso/core_api_storage.h"
#include "libso/kv_keys.h"
#include "libso/kvstore.h"
#include "pages/chat/bubble/message_bubble.h"
#include "pages/chat/chat_attachments.h"
#include "pages/chat/chat_composer.h"
#include "pages/chat/chat_title.h"
#include "pages/chat/chat_widgets.h"
#include "pages/chat/member_list_sheet.h"
#include "pages/chat/slow_mode_gate.h"
#include "pages/shell/shell_services.h"
#include "services/detached.h"
#include "services/service_texts.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/bottom_sheet.h"
#include "ui/shell_icon_view.h"
#include "ui/styled_label.h"
#include "ui/ui_clock.h"
#include "ui/ui_text.h"
#include "util/toast.h"

namespace {

// When page information fails with exactly this message, lockedNotice reports that the user is not
// a member.
const QString kGroupNotFound = QStringLiteral("Group not found");

QWidget* buildEmpty(QWidget* parent) {
    auto* empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("groupEmptyState"));
    auto* column = new QVBoxLayout(empty);
    // Equal stretches above and below centre the empty-state head vertically.
    column->addStretch(1);
    addEmptyStateHead(empty, column);
    column->addStretch(1);
    return empty;
}

qint64 nowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

}  // namespace

GroupChatPage::GroupChatPage(const QString& chatId, const QString& title, const QString& jumpSenderId,
                             const QString& jumpClientMessageId, QWidget* parent)
    : ChatPageBase(true, chatId, title, jumpSenderId, jumpClientMessageId, parent) {
    setObjectName(QStringLiteral("groupChatPage"));
    auto* chatTitle = new ChatTitle();
    chatTitle->install(_appBar);
    _titleWidget = chatTitle;
    _mutedMark = new ShellIconView(
        ShellIcon::BellOff, 18, [](const ThemeTokens& t) { return t.onSurfaceVariant; }, _appBar);
    _mutedMark->setObjectName(QStringLiteral("mutedMark"));
    _appBar->addAction(_mutedMark);
    _membersButton = new ChatIconButton(ChatIcon::People, 40, 24, _appBar);
    _membersButton->setObjectName(QStringLiteral("groupMembersButton"));
    _membersButton->setToolTip(l10n().groupMembers());
    _appBar->addAction(_membersButton);
    connect(_membersButton, &QAbstractButton::clicked, this,
            [this] { runDetached(_showMemberList(), "member sheet"); });
    _settings = new BadgeIconButton(ChatIcon::Gear, _appBar);
    _settings->setObjectName(QStringLiteral("groupSettingsButton"));
    _settings->setToolTip(l10n().groupSettings());
    followLanguage(this, [this] {
        _membersButton->setToolTip(l10n().groupMembers());
        _settings->setToolTip(l10n().groupSettings());
    });
    _appBar->addAction(_settings);
    connect(_settings, &QAbstractButton::clicked, this, [this] {
        const QString id = _chatId;
        const QString title = _title;
        ShellServices::current().pushPage(
            this, [id, title] { return ShellServices::current().groupSettingsPage(id, title); });
    });

    _enterProgress = new QProgressBar(this);
    _enterProgress->setObjectName(QStringLiteral("enterProgress"));
    // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a fraction.
    _enterProgress->setRange(0, 0);
    _enterProgress->setTextVisible(false);
    _enterProgress->setFixedHeight(2);
    topArea()->addWidget(_enterProgress);
    _enterBanner = new RetryBanner(RetryBanner::Kind::error, this);
    topArea()->addWidget(_enterBanner);
    // The error banner retries entering; the warning banner below retries loading page
    // information.
    connect(_enterBanner, &RetryBanner::retry, this, [this] { runDetached(_enterGroup(), "enter group"); });
    _pageInfoBanner = new RetryBanner(RetryBanner::Kind::warning, this);
    topArea()->addWidget(_pageInfoBanner);
    connect(_pageInfoBanner, &RetryBanner::retry, this,
            [this] { runDetached(_loadGroupPageInfo(), "group page info"); });

    _locked = new LockedInputBanner();
    bottomArea()->addWidget(_locked);
    // Pasted and picked pictures wait for slow mode like text; dropped files do not.
    attachments()->setSlowModeGate([this] { return sendCheck(); }, [this] { return afterSent(); });
    setEmptyState(buildEmpty(this));

    // open runs detached while the rest runs now, so the first refresh shows the page before any
    // page information has arrived.
    runDetached(open(), "open group chat");
    clearUnread();
    subscribeAndListen();
    restoreDraft();
    refresh();
    scheduleJump();
}

GroupChatPage::~GroupChatPage() {
    // The coroutine captures nothing from the page, so it can run on after the page is destroyed.
    runDetached([]() -> QCoro::Task<> { co_await CoreApi::Ws::unsubscribeGroup(); }(), "unsubscribe group");
}

QCoro::Task<> GroupChatPage::open() {
    QPointer<GroupChatPage> self(this);
    // Page information comes first so _enterGroup can see a disbanded group or a missing
    // membership and skip the request; the page may be gone after each await, hence the check.
    co_await _loadGroupPageInfo();
    if (!self) {
        co_return;
    }
    // A jump made while the page information loaded keeps its window.
    reloadUnlessHistorical();
    runDetached(_loadMembers(), "group members");
    co_await _enterGroup();
}

QString GroupChatPage::shownName() const {
    // The group's own name once loaded and non-empty, otherwise the title the page was opened
    // with.
    if (_groupPageInfo && !_groupPageInfo->groupInfo.name.isEmpty()) {
        return _groupPageInfo->groupInfo.name;
    }
    return _title;
}

int GroupChatPage::slowModeInterval() const {
    // Until page information loads the interval is 0, which means no slow mode.
    return _groupPageInfo ? _groupPageInfo->groupInfo.slowModeInterval : 0;
}

bool GroupChatPage::isOwnerOrAdmin() const {
    return _groupPageInfo && SlowModeGate::isOwnerOrAdminRole(_groupPageInfo->myMemberInfo.role);
}

bool GroupChatPage::isHeldBack() const {
    return SlowModeGate::isHeldBack(slowModeInterval(), _slowModeRemaining, isOwnerOrAdmin());
}

QCoro::Task<> GroupChatPage::_loadGroupPageInfo() {
    QPointer<GroupChatPage> self(this);
    RespData<GroupPageInfo> reply;
    try {
        reply = co_await CoreApi::Storage::getGroupPageInfoAsync(_chatId);
    } catch (const std::exception& e) {
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    if (!self) {
        co_return;
    }
    // A failure keeps any earlier page information and only records the error for the warning
    // banner.
    if (!reply.ok()) {
        _pageInfoError = reply.message;
        refresh();
        co_return;
    }
    if (reply.data) {
        const bool wasDisbanded = _groupPageInfo && _groupPageInfo->groupInfo.isDisbanded();
        // Success replaces the information, clears the error and restarts the countdown, since the
        // interval may have changed. An ok reply without data changes nothing.
        _groupPageInfo = *reply.data;
        _pageInfoError.clear();
        if (wasDisbanded != _groupPageInfo->groupInfo.isDisbanded()) {
            rowsLookChanged();  // its polls stop offering to close
        }
        refresh();
        _startSlowModeCountdown();
    }
}

QCoro::Task<> GroupChatPage::_loadMembers() {
    QPointer<GroupChatPage> self(this);
    RespData<QHash<QString, GroupMemberSimpleInfo>> reply;
    try {
        reply = co_await CoreApi::StorageHttp::getGroupJoinedMemberMap(_chatId);
    } catch (const std::exception&) {
        reply.code = -1;
    }
    if (!self) {
        co_return;
    }
    // A failed load empties the map, so the subtitle count drops to zero and names fall back to
    // the looked-up users.
    _members = reply.ok() ? reply.data.value_or(QHash<QString, GroupMemberSimpleInfo>())
                          : QHash<QString, GroupMemberSimpleInfo>();
    rowsLookChanged();
    refresh();
}

QCoro::Task<> GroupChatPage::_enterGroup() {
    // Retry, migration and reconnection can all call this; the flag lets only one run at a time.
    if (_enterRunning) {
        co_return;
    }
    _enterRunning = true;
    _isEntering = true;
    _enterError.clear();
    refresh();
    // Without page information the request is still tried; with it, a disbanded group or a left
    // membership ends the attempt without a request.
    if (_groupPageInfo &&
        (_groupPageInfo->groupInfo.isDisbanded() || !_groupPageInfo->myMemberInfo.isJoined())) {
        _isEntering = false;
        _enterRunning = false;
        refresh();
        co_return;
    }
    QPointer<GroupChatPage> self(this);
    RespStatus reply;
    try {
        reply = co_await CoreApi::Chat::enterGroup(_chatId);
    } catch (const std::exception& e) {
        reply.code = -1;
        reply.message = ServiceTexts::errorText(e);
    }
    if (!self) {
        co_return;
    }
    _isEntering = false;
    if (!reply.ok()) {
        _enterError = reply.message;
    } else {
        // A successful entry reloads the timeline unless a historical window is shown.
        reloadUnlessHistorical();
    }
    refresh();
    _enterRunning = false;
}

QCoro::Task<qint64> GroupChatPage::pullOlderFromServer() {
    // Asks the server for messages before the oldest loaded one, by its timestamp and server id,
    // and returns the reply's number; no oldest message, a failed reply or an exception all give
    // 0.
    const Message* oldest = _timeline.oldest();
    if (!oldest) {
        co_return 0;
    }
    try {
        const auto reply = co_await CoreApi::Chat::pullGroupMessagesBefore(_chatId, oldest->timestamp,
                                                                           oldest->serverMessageId);
        co_return reply.ok() ? reply.data.value_or(0) : 0;
    } catch (const std::exception&) {
        co_return 0;
    }
}

// --- slow mode ---------------------------------------------------------------------------------------

int GroupChatPage::_slowModeRemainingSeconds() const {
    if (!_groupPageInfo || slowModeInterval() < 1) {
        return 0;
    }
    // The last-send time is stored per group under the prefix plus the chat id; an unreadable
    // value counts as never sent.
    qint64 last = 0;
    try {
        last = KVStore::get<qint64>(KvKey::slowModeLastSentPrefix + _chatId, [](const QJsonValue& v) {
                   return static_cast<qint64>(v.toDouble());
               }).value_or(0);
    } catch (const std::exception&) {
    }
    return SlowModeGate::remainingSeconds(slowModeInterval(), last, nowSeconds());
}

void GroupChatPage::publishSlowMode(int remaining) {
    // Setting the count and refreshing keeps the composer's slow-mode display and the send checks
    // in step.
    _slowModeRemaining = remaining;
    refresh();
}

void GroupChatPage::_startSlowModeCountdown() {
    // Bumping the generation makes every tick already scheduled by an earlier countdown stop:
    // after a send starts generation 5, the pending tick of generation 4 sees the mismatch and
    // returns.
    const int generation = ++_slowModeGeneration;
    publishSlowMode(_slowModeRemainingSeconds());
    if (_slowModeRemaining <= 0) {
        return;
    }
    UiClock::current().singleShot(1000, this, [this, generation] { slowModeTick(generation); });
}

void GroupChatPage::slowModeTick(int generation) {
    // A tick re-reads the clock, so a late timer never counts a second twice; a newer countdown
    // (or a stop) ends this one.
    if (generation != _slowModeGeneration) {
        return;
    }
    publishSlowMode(_slowModeRemainingSeconds());
    // The chain reschedules only while seconds remain, so it stops by itself at zero.
    if (_slowModeRemaining > 0) {
        UiClock::current().singleShot(1000, this, [this, generation] { slowModeTick(generation); });
    }
}

bool GroupChatPage::sendAllowed() {
    // Owners and admins pass; anyone else is told the remaining seconds in an info capsule and the
    // send is refused.
    if (_slowModeRemaining > 0 && !isOwnerOrAdmin()) {
        ShellServices::current().showInfo(this, l10n().slowModeWait(_slowModeRemaining));
        return false;
    }
    return true;
}

bool GroupChatPage::sendCheck() {
    // Decided by SlowModeGate::isHeldBack from the interval, the remaining seconds and the role,
    // and reported as a warning rather than an info capsule.
    if (isHeldBack()) {
        showWarning(this, l10n().slowModeWait(_slowModeRemaining));
        return false;
    }
    return true;
}

QCoro::Task<> GroupChatPage::afterSent() {
    QPointer<GroupChatPage> self(this);
    co_await KVStore::set(KvKey::slowModeLastSentPrefix + _chatId, QJsonValue(double(nowSeconds())));
    if (self) {
        _startSlowModeCountdown();
    }
}

QCoro::Task<> GroupChatPage::afterTextSent() {
    QPointer<GroupChatPage> self(this);
    co_await afterSent();
    if (self) {
        // The scroll waits 50 ms so it runs after the sent message has been added.
        UiClock::current().singleShot(50, this, [this] { _scrollToBottom(true); });
    }
}

void GroupChatPage::onSendFailed(const QString& message) {
    // Focus returns to the field so the text can be edited and sent again.
    ShellServices::current().showError(this, message);
    composer()->field()->setFocus();
}

// --- rows and names ---------------------------------------------------------------------------------

std::optional<QString> GroupChatPage::memberName(const QString& userId) const {
    // The member map answers first, then the looked-up users; an unknown id gives nullopt and may
    // queue a lookup.
    const auto it = _members.constFind(userId);
    if (it != _members.constEnd()) {
        return it->displayName();
    }
    if (const UserSimpleInfo* known = knownUser(userId)) {
        return known->displayName();
    }
    return std::nullopt;
}

QString GroupChatPage::avatarOf(const QString& userId) const {
    const auto it = _members.constFind(userId);
    if (it != _members.constEnd()) {
        return it->avatarUrl;
    }
    const UserSimpleInfo* known = knownUser(userId);
    return known != nullptr ? known->avatarUrl : QString();
}

const UserSimpleInfo* GroupChatPage::knownUser(const QString& userId) const {
    // Although const, this records each unknown id in _askedUsers and the queue, so an id is asked
    // for at most once per page, even if its lookup fails or finds no name.
    if (userId.isEmpty()) {
        return nullptr;
    }
    if (const auto it = _knownUsers.constFind(userId); it != _knownUsers.constEnd()) {
        return &*it;
    }
    if (!_askedUsers.contains(userId)) {
        _askedUsers.insert(userId);
        _usersToLookUp.append(userId);
        // Only the first queued id schedules the zero-delay timer; ids met later in the same pass
        // join its batch, so three rows from unknown senders a, b and c lead to one lookup of [a,
        // b, c].
        if (_usersToLookUp.size() == 1) {
            // Once the rows being bound now have named every sender they need.
            auto* self = const_cast<GroupChatPage*>(this);
            QTimer::singleShot(0, self, [self] { runDetached(self->lookUpUsers(), "group senders"); });
        }
    }
    return nullptr;
}

QCoro::Task<> GroupChatPage::lookUpUsers() {
    // Taking the queue empties it, so ids met during the await start a new batch with a new timer.
    const QStringList ids = std::exchange(_usersToLookUp, {});
    if (ids.isEmpty()) {
        co_return;
    }
    QPointer<GroupChatPage> self(this);
    RespData<QHash<QString, UserSimpleInfo>> reply;
    try {
        reply = co_await CoreApi::StorageHttp::getUserSimpleInfos(ids);
    } catch (const std::exception&) {
        reply.code = -1;
    }
    // On failure the ids stay marked as asked and are not looked up again.
    if (!self || !reply.ok() || !reply.data) {
        co_return;
    }
    bool added = false;
    for (const QString& id : ids) {
        const auto it = reply.data->constFind(id);
        // Only a name the account knows: an empty record would show no more than the id does.
        if (it != reply.data->constEnd() && (!it->nickname.isEmpty() || !it->remark.isEmpty())) {
            _knownUsers.insert(id, *it);
            added = true;
        }
    }
    if (added) {
        // Bound rows show the id meanwhile (a member who left right after posting): bind them again.
        rowsLookChanged();
        refresh();
    }
}

void GroupChatPage::fillRowParams(MessageBubbleParams& params, const Message& message) const {
    // Sender name and avatar come from the member map or looked-up users; the current user's own
    // rows take the avatar of the signed-in account instead.
    params.senderName = memberName(message.senderId);
    params.chatClosed = _groupPageInfo && _groupPageInfo->groupInfo.isDisbanded();
    if (params.isMe) {
        params.avatarUrl = Global::currentUser ? Global::currentUser->avatarUrl : QString();
    } else {
        params.avatarUrl = avatarOf(message.senderId);
    }
    // The quoted sender's name is looked up only when the row handles quote taps and its metadata
    // parses.
    if (params.onQuoteTap) {
        const auto metadata = message.parsedMetadata();
        if (metadata) {
            params.replyToSenderName = memberName(metadata->reply.replyToSenderId);
        }
    }
}

QString GroupChatPage::replyBarName(const Message& target) const {
    // With no known name the raw sender id is shown.
    return memberName(target.senderId).value_or(target.senderId);
}

QString GroupChatPage::replySenderName(const Message& target) const {
    return memberName(target.senderId).value_or(target.senderId);
}

// --- events -----------------------------------------------------------------------------------------

void GroupChatPage::onScreenEvent(const GlobalEvent& event) {
    switch (event.type) {
        case GlobalEventType::groupMemberLoadFromDB:
            // Each group event is acted on only when it names this chat.
            if (event.text() == _chatId) {
                runDetached(_loadMembers(), "group members");
            }
            return;
        case GlobalEventType::groupLoadFromDB:
            if (event.text() == _chatId) {
                runDetached(_loadGroupPageInfo(), "group page info");
                // This test sees the page information held before the reload just started; with
                // none or with no slow mode, the countdown is stopped at once by bumping the
                // generation and publishing 0.
                if (!_groupPageInfo || _groupPageInfo->groupInfo.slowModeInterval == 0) {
                    ++_slowModeGeneration;
                    publishSlowMode(0);
                }
            }
            return;
        case GlobalEventType::groupJoinRequest:
        case GlobalEventType::groupJoinRequestProcessed:
            // Join-request events carry the group id in their map under "local_group_id" rather
            // than as text.
            if (event.map().value(QStringLiteral("local_group_id")).toString() == _chatId) {
                runDetached(_loadGroupPageInfo(), "group page info");
            }
            return;
        case GlobalEventType::groupMigrated:
            if (event.text() == _chatId) {
                runDetached(_enterGroup(), "enter group");
            }
            return;
        case GlobalEventType::wsConnectStatus: {
            const QJsonObject status = QJsonDocument::fromJson(event.text().toUtf8()).object();
            // The event text is parsed as JSON; a status of 2 re-enters the group, while any other
            // value, a missing field or unparsable text (read as -1) does nothing.
            if (status.value(QStringLiteral("status")).toInt(-1) == 2) {
                runDetached(_enterGroup(), "enter group");
            }
            return;
        }
        default:
            return;
    }
}

// --- the screen's parts -----------------------------------------------------------------------------

QString GroupChatPage::lockedNotice() const {
    // A disbanded group wins; with no information or a joined membership the notice is empty,
    // unless the page information failed with the not-found message.
    if (_groupPageInfo && _groupPageInfo->groupInfo.isDisbanded()) {
        return l10n().groupDisbanded();
    }
    if (!_groupPageInfo || _groupPageInfo->myMemberInfo.isJoined()) {
        return _pageInfoError == kGroupNotFound ? l10n().notGroupMember() : QString();
    }
    return l10n().notGroupMember();
}

void GroupChatPage::refreshScreen() {
    auto* chatTitle = static_cast<ChatTitle*>(_titleWidget);
    const QString name = shownName();
    const QString avatar = _groupPageInfo ? _groupPageInfo->groupInfo.avatar : QString();
    // Avatar and name are joined into one key so setAvatar and setName run only when either
    // changes, not on every refresh.
    const QString avatarKey = avatar + QLatin1Char('\n') + name;
    if (avatarKey != _shownAvatarKey) {
        _shownAvatarKey = avatarKey;
        QPointer<GroupChatPage> self(this);
        chatTitle->setAvatar(avatar, _chatId, name, true, [self] {
            if (self) {
                const QString id = self->_chatId;
                const QString shown = self->shownName();
                ShellServices::current().pushPage(
                    self, [id, shown] { return ShellServices::current().groupSettingsPage(id, shown); });
            }
        });
        chatTitle->setName(name, 1);
    }
    // A disbanded group has no members to count, whatever the last member list said.
    const bool disbanded = _groupPageInfo && _groupPageInfo->groupInfo.isDisbanded();
    chatTitle->setSubtitle(disbanded ? QString() : l10n().membersCount(_members.size()));
    _mutedMark->setVisible(_isMutedChat);
    // The members and settings buttons appear only for an "active" group the user has joined; the
    // badge shows pending join requests.
    const bool active = _groupPageInfo && _groupPageInfo->groupInfo.status == QLatin1String("active");
    const bool joined = _groupPageInfo && _groupPageInfo->myMemberInfo.isJoined();
    _membersButton->setVisible(active && joined);
    _settings->setVisible(active && joined);
    _settings->setBadgeCount(_groupPageInfo ? _groupPageInfo->pendingRequestCount : 0);

    _enterProgress->setVisible(_isEntering);
    // The entry error is hidden while entering and for groups not "active"; when shown it reads
    // like "[message] " followed by the localised fetch failure.
    const bool showEnterError = !_isEntering && !_enterError.isEmpty() && active;
    _enterBanner->setVisible(showEnterError);
    if (showEnterError) {
        _enterBanner->setText(QStringLiteral("[") + _enterError + QStringLiteral("] ") +
                              l10n().failedToFetchMessages());
    }
    const bool showInfoError = !_pageInfoError.isEmpty() && active;
    _pageInfoBanner->setVisible(showInfoError);
    if (showInfoError) {
        _pageInfoBanner->setText(_pageInfoError);
    }

    const QString notice = lockedNotice();
    _locked->setText(notice);
    // An empty notice shows index 0 of the bottom stack; any notice shows index 1.
    bottomArea()->setCurrentIndex(notice.isEmpty() ? 0 : 1);
    composer()->setSlowMode(slowModeInterval(), _slowModeRemaining, isHeldBack(),
                            SlowModeGate::tooltipText(slowModeInterval()));
}

QList<QWidget*> GroupChatPage::extraRows() {
    if (_timeline.groupShowsFooter()) {
        return {footerRow()};
    }
    return {};
}

QCoro::Task<> GroupChatPage::_showMemberList() {
    QPointer<GroupChatPage> self(this);
    // The callbacks capture copies of the id, title and current member ids plus a guarded page
    // pointer, so they use the values from when the sheet opened and do nothing once the page is
    // gone.
    auto* sheet = new MemberListSheet(_chatId, static_cast<int>(_members.size()));
    QStringList memberIds = _members.keys();
    const QString id = _chatId;
    const QString title = _title;
    sheet->onChanged = [id, title, memberIds, self] {
        if (self) {
            ShellServices::current().pushPage(self, [id, title, memberIds] {
                return ShellServices::current().inviteMemberPage(id, title, memberIds);
            });
        }
    };
    sheet->onMemberTapped = [self](const QString& userId, const QString& name) {
        if (self) {
            ShellServices::current().pushPage(
                self, [userId, name] { return ShellServices::current().userDetailPage(userId, name); });
        }
    };
    BottomSheetOptions options;
    // The sheet opens at 90% of the height and may reach 95%.
    options.heightFraction = 0.9;
    options.maxHeightFraction = 0.95;
    co_await BottomSheet::show(this, sheet, options);
}
