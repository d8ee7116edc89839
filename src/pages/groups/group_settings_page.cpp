/*
 * Builds a group's settings screen. It has an app bar with edit, cancel and save actions, and a
 * stack holding a spinner, a load error with Retry, or a scrolling body with the group header and
 * one tile per settings entry. loadGroupInfo fetches the page info from storage and sets the
 * viewer's role, which decides which tiles show and whether the header can be edited; core events
 * about this group trigger a reload. refresh recomputes every visible state from the fields. Each
 * entry action is wrapped in begin and end, which mark the entry running and disable its tile
 * until the action finishes.
 */
#include "pages/groups/group_settings_page.h"

#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_http.h"
#include "libso/core_api_storage.h"
#include "libso/kv_accessors.h"
#include "models/invite_link.h"
#include "pages/groups/group_admin_manage_page.h"
#include "pages/groups/group_banned_members_page.h"
#include "pages/groups/group_dialogs.h"
#include "pages/groups/group_header_widget.h"
#include "pages/groups/group_join_requests_page.h"
#include "pages/groups/group_member_manage_page.h"
#include "pages/groups/group_tile_icon.h"
#include "pages/groups/invite_link_sheet.h"
#include "pages/shell/page_support.h"
#include "pages/shell/screen_parts.h"
#include "pages/shell/shell_services.h"
#include "platform/file_picker.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/badge.h"
#include "ui/button.h"
#include "ui/list_tile.h"
#include "ui/navigator.h"
#include "ui/shell_icon_view.h"
#include "ui/state_view.h"
#include "ui/toggle_switch.h"
#include "util/avatar_image.h"
#include "widgets/network_image_full_page.h"

using Entry = GroupRoleRules::Entry;

namespace {

// The switch covers every Entry value; the empty string is reached only by a value outside the
// enum.
QString titleOf(Entry e) {
    const AppLocalizations& l = l10n();
    switch (e) {
        case Entry::mute:
            return l.mute();
        case Entry::inviteMembers:
            return l.inviteMembers();
        case Entry::groupQrCode:
            return l.groupQrCode();
        case Entry::manageMembers:
            return l.manageMembers();
        case Entry::manageAdmins:
            return l.manageAdmins();
        case Entry::bannedMembers:
            return l.bannedMembers();
        case Entry::pendingRequests:
            return l.pendingRequestsEntry();
        case Entry::slowMode:
            return l.slowMode();
        case Entry::poll:
            return l.poll();
        case Entry::disbandGroup:
            return l.disbandGroup();
        case Entry::leaveGroup:
            return l.leaveGroup();
    }
    return {};
}

// Object names are indexed by the enum's integer value, so this array must keep the exact order of
// Entry.
QString nameOf(Entry e) {
    static const char* const names[] = {
        "muteEntry",         "inviteMembersEntry", "groupQrCodeEntry",     "manageMembersEntry",
        "manageAdminsEntry", "bannedMembersEntry", "pendingRequestsEntry", "slowModeEntry",
        "pollEntry",         "disbandGroupEntry",  "leaveGroupEntry"};
    return QString::fromLatin1(names[static_cast<int>(e)]);
}

// A plain function, not a capturing lambda: the coroutine's frame then owns its arguments.
QCoro::Task<RespStatus> leaveOrDisband(QString id, bool disband) {
    if (disband) {
        co_return co_await ScreenParts::guarded(CoreApi::Chat::dismissGroup(id));
    }
    co_return co_await ScreenParts::guarded(CoreApi::Chat::leaveGroup(id));
}

// Disband and Leave are drawn as destructive and get no chevron.
bool isRed(Entry e) {
    return e == Entry::disbandGroup || e == Entry::leaveGroup;
}

}  // namespace

GroupSettingsPage::GroupSettingsPage(QString localGroupId, QString groupName, QWidget* parent)
    : QWidget(parent), _localGroupId(std::move(localGroupId)), _header(std::move(groupName)) {
    setObjectName(QStringLiteral("groupSettingsPage"));
    setAutoFillBackground(true);
    build();
    // A failing mute lookup reads as not muted instead of stopping the page from opening.
    try {
        _muted = isConversationMuted(_localGroupId);
    } catch (const std::exception&) {
        _muted = false;
    }
    // Reloads whenever the core reports that this group, or its members, were loaded from the
    // database; events for other groups are ignored.
    _subscription = PageSupport::listenWhileAlive(this, [this](const GlobalEvent& event) {
        if ((event.type == GlobalEventType::groupLoadFromDB ||
             event.type == GlobalEventType::groupMemberLoadFromDB) &&
            event.text() == _localGroupId) {
            runDetached(loadGroupInfo(), "group settings reload");
        }
    });
    refresh();
    runDetached(loadGroupInfo(), "group settings load");
}

void GroupSettingsPage::build() {
    auto* column = ScreenParts::column(this);
    _bar = new AppBar(l10n().groupSettings(), this);
    _mutedMark = new ShellIconView(
        ShellIcon::BellOff, 18, [](const ThemeTokens& t) { return t.onSurfaceVariant; }, _bar);
    _mutedMark->setObjectName(QStringLiteral("settingsMutedMark"));
    _bar->addAction(_mutedMark);
    _cancelEdit = new Button(l10n().cancel(), Button::Kind::Text, _bar);
    _cancelEdit->setObjectName(QStringLiteral("headerCancel"));
    _bar->addAction(_cancelEdit);
    _edit = new Button(l10n().edit(), Button::Kind::Text, _bar);
    _edit->setObjectName(QStringLiteral("headerEdit"));
    _bar->addAction(_edit);
    _save = new Button(l10n().saveChanges(), Button::Kind::Text, _bar);
    _save->setObjectName(QStringLiteral("headerSave"));
    _bar->addAction(_save);
    column->addWidget(_bar);
    connect(_edit, &QAbstractButton::clicked, this, [this] {
        _editing = true;
        refresh();
    });
    connect(_cancelEdit, &QAbstractButton::clicked, this, &GroupSettingsPage::cancelEditing);
    connect(_save, &QAbstractButton::clicked, this, [this] {
        // Save with nothing changed acts as Cancel; refresh labels the button Done in that case.
        if (_header.hasChanges()) {
            runDetached(saveGroupInfo(), "group header save");
        } else {
            cancelEditing();
        }
    });

    auto* host = new QWidget(this);
    _body = new QStackedLayout(host);
    column->addWidget(host, 1);
    _spinner = ScreenParts::spinnerView(host);
    _body->addWidget(_spinner);
    // The error starts with no reason; a failed load with a message fills one in.
    _error = StateView::error(l10n().loadFailed(QString()), l10n().retry(), host);
    _error->setObjectName(QStringLiteral("settingsLoadError"));
    connect(_error, &StateView::retry, this,
            [this] { runDetached(loadGroupInfo(), "group settings retry"); });
    _body->addWidget(_error);

    QScrollArea* scroll = nullptr;
    // scrollContent hands back the scroll area through the pointer. The area is the stack's third
    // page, which refresh picks by index 2.
    _content = ScreenParts::scrollContent(host, &scroll);
    _body->addWidget(scroll);
    auto* content = new QVBoxLayout(_content);
    content->setContentsMargins(0, 0, 0, 16);
    content->setSpacing(0);
    _headerWidget = new GroupHeaderWidget(_header, _localGroupId, _content);
    _headerWidget->onEdited = [this] { refresh(); };
    _headerWidget->onAvatarTapped = [this] { avatarTapped(); };
    content->addWidget(_headerWidget);
    content->addSpacing(12);

    auto* card = new ScreenParts::Card(_content);
    auto* cardColumn = ScreenParts::column(card);
    cardColumn->setContentsMargins(0, 4, 0, 4);
    // Every entry gets a tile, built in Entry order. refresh hides the ones the current role does
    // not see, so a role change needs no rebuild.
    for (int i = 0; i < GroupRoleRules::kEntryCount; ++i) {
        const auto entry = static_cast<Entry>(i);
        auto* tile = new ListTile(titleOf(entry), QString(), card);
        tile->setObjectName(nameOf(entry));
        auto* icon = new GroupTileIcon(entry, isRed(entry), tile);
        tile->setLeading(icon);
        tile->setDestructive(isRed(entry));
        // The badge is kept so refresh can set the pending-request count on it.
        if (entry == Entry::pendingRequests) {
            _requestBadge = icon->badge();
        }
        if (entry == Entry::mute) {
            _muteSwitch = new ToggleSwitch(tile);
            _muteSwitch->setObjectName(QStringLiteral("muteSwitch"));
            tile->setTrailing(_muteSwitch);
            // Only a value that differs from _muted starts a call. refresh sets the switch under a
            // signal blocker, so its own updates never arrive here.
            connect(_muteSwitch, &QAbstractButton::toggled, this, [this](bool on) {
                if (on != _muted) {
                    runDetached(toggleMute(on), "group mute");
                }
            });
            // The mute tile itself does not react to taps; the switch is its control.
            tile->setTappable(false);
        } else if (!isRed(entry)) {
            tile->setTrailing(new ContactsIconView(
                ContactsIcon::Chevron, 18, [](const ThemeTokens& t) { return t.onSurfaceVariant; }, tile));
        }
        connect(tile, &ListTile::tapped, this, [this, entry] { openEntry(entry); });
        cardColumn->addWidget(tile);
        // Keyed by the Entry's integer value, which refresh and tile() cast back.
        _tiles.insert(i, tile);
    }
    auto* cardRow = new QVBoxLayout();
    cardRow->setContentsMargins(12, 0, 12, 0);
    cardRow->addWidget(card);
    content->addLayout(cardRow);
    content->addStretch(1);
    // Texts built once in build are set again here; the tiles' visibility and subtitles follow
    // through refresh.
    PageSupport::onLanguageChange(this, [this] {
        _bar->setTitle(l10n().groupSettings());
        _error->setMessage(l10n().loadFailed(QString()));
        for (auto it = _tiles.cbegin(); it != _tiles.cend(); ++it) {
            it.value()->setTitle(titleOf(static_cast<Entry>(it.key())));
        }
        refresh();
    });
}

ListTile* GroupSettingsPage::tile(Entry entry) const {
    // Null both for an unknown entry and for one the current role does not see.
    ListTile* t = _tiles.value(static_cast<int>(entry));
    return t != nullptr && GroupRoleRules::shows(_role, entry) ? t : nullptr;
}

void GroupSettingsPage::refresh() {
    // Before any page info has arrived, the stack shows the spinner while loading and the error
    // after a failure. Once info exists the body stays up through later reloads and failed
    // reloads.
    const bool firstLoad = !_pageInfo.has_value();
    _body->setCurrentWidget(firstLoad && _loading      ? _spinner
                            : firstLoad && _loadFailed ? static_cast<QWidget*>(_error)
                                                       : _body->widget(2));
    const bool owner = GroupRoleRules::canEdit(_role);
    if (!owner && _editing) {
        // Lost the owner's role while editing (a reload after a transfer): the edit ends.
        _editing = false;
        // Bumping the edit generation makes a pending avatar pick or upload drop its result.
        ++_editGeneration;
        _header.cancel();
    }
    _mutedMark->setVisible(_muted && !_editing);
    _edit->setVisible(owner && !_editing && _pageInfo.has_value());
    _cancelEdit->setVisible(_editing);
    _save->setVisible(_editing);
    // The save button reads Save changes only when the header differs from what was loaded;
    // otherwise it reads Done.
    _save->setText(_header.hasChanges() ? l10n().saveChanges() : l10n().done());
    _save->setEnabled(!_saving);
    _bar->setBackVisible(!_editing);

    // A freshly uploaded avatar shows in place of the stored one while it is the header's new
    // avatar.
    const QString avatar = !_header.newAvatarUrl.isEmpty() ? _header.newAvatarUrl
                           : _pageInfo                     ? _pageInfo->groupInfo.avatar
                                                           : QString();
    _headerWidget->refresh(avatar, _pageInfo ? _pageInfo->groupInfo.memberCount : 0, _editing,
                           _uploadingAvatar);

    for (auto it = _tiles.cbegin(); it != _tiles.cend(); ++it) {
        const auto entry = static_cast<Entry>(it.key());
        it.value()->setVisible(GroupRoleRules::shows(_role, entry));
        // A tile whose action is running stays visible but disabled.
        it.value()->setEnabled(!_running.contains(it.key()));
    }
    _tiles.value(static_cast<int>(Entry::slowMode))
        ->setSubtitle(
            GroupSettingsTexts::slowModeSubtitle(_pageInfo ? _pageInfo->groupInfo.slowModeInterval : 0));
    _requestBadge->setCount(_pageInfo ? _pageInfo->pendingRequestCount : 0);
    {
        // The blocker keeps this update from reaching the toggled handler and starting a mute
        // call.
        const QSignalBlocker block(_muteSwitch);
        _muteSwitch->setChecked(_muted);
    }
    if (auto* icon = qobject_cast<GroupTileIcon*>(
            _tiles.value(static_cast<int>(Entry::mute))->findChild<GroupTileIcon*>())) {
        icon->setMuted(_muted);
    }
}

// Returns false when the entry's action is already running, so a second tap while its call is out
// does nothing. Every caller that gets true must call end afterwards, or the tile stays disabled.
bool GroupSettingsPage::begin(Entry entry) {
    if (_running.contains(static_cast<int>(entry))) {
        return false;
    }
    _running.insert(static_cast<int>(entry));
    refresh();
    return true;
}

void GroupSettingsPage::end(Entry entry) {
    _running.remove(static_cast<int>(entry));
    refresh();
}

QCoro::Task<> GroupSettingsPage::loadGroupInfo() {
    QPointer<GroupSettingsPage> self(this);
    // Only the newest load may clear _loading and apply its result; an older one returns when it
    // finds the generation changed.
    const int generation = ++_loadGeneration;
    _loading = true;
    refresh();
    RespData<GroupPageInfo> reply =
        co_await ScreenParts::guarded(CoreApi::Storage::getGroupPageInfoAsync(_localGroupId));
    if (self.isNull() || generation != _loadGeneration) {
        co_return;
    }
    _loading = false;
    if (reply.ok() && reply.data) {
        _pageInfo = *reply.data;
        _loadFailed = false;
        _role = GroupRoleRules::roleOf(_pageInfo->myMemberInfo.role);
        // The header gets the fresh name and description along with whether an edit is in
        // progress.
        _header.loaded(_pageInfo->groupInfo.name, _pageInfo->groupInfo.description, _editing);
    } else {
        // A reload that fails keeps what was shown; a first load that fails offers Retry instead of
        // a plain member's list (which would offer Leave to an owner).
        _loadFailed = true;
        // An empty message keeps the error text already set.
        if (!reply.message.isEmpty()) {
            _error->setMessage(l10n().loadFailed(reply.message));
        }
    }
    refresh();
}

void GroupSettingsPage::openEntry(Entry entry) {
    // Hidden or running entries do nothing. This also catches a tap that reaches a tile before
    // refresh hides it.
    if (!GroupRoleRules::shows(_role, entry) || _running.contains(static_cast<int>(entry))) {
        return;
    }
    const QString id = _localGroupId;
    ShellServices& s = ShellServices::current();
    switch (entry) {
        case Entry::mute:
            runDetached(toggleMute(!_muted), "group mute");
            return;
        case Entry::inviteMembers: {
            const QString name = _header.name;
            ScreenParts::push(this,
                              [id, name] { return ShellServices::current().inviteMemberPage(id, name, {}); });
            return;
        }
        case Entry::groupQrCode:
            runDetached(showInviteLink(), "group invite link");
            return;
        case Entry::manageMembers: {
            // Passed through as the page's canManage. Given the shows check above, this entry is
            // only reached by owners and admins, both of which count as managers.
            const bool canManage = GroupRoleRules::isManager(_role);
            ScreenParts::push(this, [id, canManage] { return new GroupMemberManagePage(id, canManage); });
            return;
        }
        case Entry::manageAdmins:
            ScreenParts::push(this, [id] { return new GroupAdminManagePage(id); });
            return;
        case Entry::bannedMembers:
            ScreenParts::push(this, [id] { return new GroupBannedMembersPage(id); });
            return;
        case Entry::pendingRequests:
            runDetached(openJoinRequests(), "group join requests");
            return;
        case Entry::slowMode:
            runDetached(showSlowModeDialog(), "group slow mode");
            return;
        case Entry::poll:
            // Polls open only when the shell has installed a poll page factory; otherwise the tap
            // does nothing.
            if (s.groupPollListPage) {
                ScreenParts::push(this, [id] { return ShellServices::current().groupPollListPage(id); });
            }
            return;
        case Entry::disbandGroup:
            runDetached(confirmLeaveOrDisband(true), "group disband");
            return;
        case Entry::leaveGroup:
            runDetached(confirmLeaveOrDisband(false), "group leave");
            return;
    }
}

QCoro::Task<> GroupSettingsPage::openJoinRequests() {
    QPointer<GroupSettingsPage> self(this);
    // Without a pushPage service nothing opens and nothing is reloaded.
    if (!ShellServices::current().pushPage) {
        co_return;
    }
    const QString id = _localGroupId;
    // A named factory: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    ShellServices::PageFactory make = [id] { return new GroupJoinRequestsPage(id); };
    co_await ShellServices::current().pushPage(this, std::move(make));
    if (self) {
        // The reload runs once the requests page is done, so the pending-request badge shows the
        // count after any requests were handled there.
        co_await self->loadGroupInfo();
    }
}

QCoro::Task<> GroupSettingsPage::toggleMute(bool muted) {
    if (!begin(Entry::mute)) {
        co_return;
    }
    QPointer<GroupSettingsPage> self(this);
    // _muted changes only on success. The refresh in end then resets the switch to _muted, which
    // undoes the user's flip after a failure.
    const RespStatus reply = co_await ScreenParts::guarded(setConversationMuted(_localGroupId, muted));
    if (self.isNull()) {
        co_return;
    }
    if (reply.ok()) {
        _muted = muted;
    } else {
        ScreenParts::error(this, reply.message);
    }
    end(Entry::mute);
}

QCoro::Task<> GroupSettingsPage::showSlowModeDialog() {
    QPointer<GroupSettingsPage> self(this);
    // No value means the dialog was dismissed, and nothing is set.
    const std::optional<int> seconds = co_await GroupDialogs::chooseSlowMode(this);
    if (self && seconds) {
        co_await self->setSlowMode(*seconds);
    }
}

QCoro::Task<> GroupSettingsPage::setSlowMode(int seconds) {
    if (!begin(Entry::slowMode)) {
        co_return;
    }
    QPointer<GroupSettingsPage> self(this);
    const RespStatus reply =
        co_await ScreenParts::guarded(CoreApi::Chat::setGroupSlowMode(_localGroupId, seconds));
    if (self.isNull()) {
        co_return;
    }
    // The entry is ended before the reload, so the tile is usable again while the new subtitle
    // loads.
    end(Entry::slowMode);
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        co_return;
    }
    co_await loadGroupInfo();
}

QCoro::Task<> GroupSettingsPage::showInviteLink() {
    QPointer<GroupSettingsPage> self(this);
    const std::optional<InviteLinkOptions> options = co_await InviteLinkSheet::choose(this);
    if (self && options) {
        co_await self->createLink(options->linkType, options->expirySeconds);
    }
}

QCoro::Task<> GroupSettingsPage::createLink(QString linkType, int expirySeconds) {
    if (!begin(Entry::groupQrCode)) {
        co_return;
    }
    QPointer<GroupSettingsPage> self(this);
    const RespData<QString> reply = co_await ScreenParts::guarded(
        CoreApi::Chat::createInviteLink(_localGroupId, linkType, expirySeconds));
    if (self.isNull()) {
        co_return;
    }
    end(Entry::groupQrCode);
    // A successful reply with an empty link also counts as a failure, reported as an unknown
    // error.
    const QString link = reply.data.value_or(QString());
    if (!reply.ok() || link.isEmpty()) {
        ScreenParts::error(this, reply.ok() ? l10n().operationFailed(l10n().unknown()) : reply.message);
        co_return;
    }
    // The QR holds the invitation itself; a link whose invitation does not decode would scan as
    // nothing, so it opens no QR at all.
    const QString qrData = InviteLink::qrTextOfLink(link);
    if (!InviteLink::parseInvitation(qrData)) {
        ScreenParts::error(this, l10n().invalidQrCode());
        co_return;
    }
    const QString title = _header.name;
    // An "approval" link gets the apply-to-join subtitle; any other type gets scan-to-join.
    const QString subtitle =
        linkType == QLatin1String("approval") ? l10n().applyToJoin() : l10n().scanToJoinGroup();
    const QString avatar = _pageInfo ? _pageInfo->groupInfo.avatar : QString();
    // Everything the QR page needs is copied into the factory; it gives null when no QR page is
    // installed.
    ScreenParts::push(this, [title, subtitle, avatar, qrData, link]() -> QWidget* {
        const auto& make = ShellServices::current().qrDisplayPage;
        return make ? make(title, subtitle, avatar, qrData, link, true) : nullptr;
    });
}

QCoro::Task<> GroupSettingsPage::confirmLeaveOrDisband(bool disband) {
    const Entry entry = disband ? Entry::disbandGroup : Entry::leaveGroup;
    if (!begin(entry)) {
        co_return;
    }
    QPointer<GroupSettingsPage> self(this);
    const QString id = _localGroupId;
    GroupDialogs::Confirm spec;
    spec.title = disband ? l10n().disbandGroup() : l10n().leaveGroup();
    spec.body = disband ? l10n().disbandGroupConfirm() : l10n().leaveGroupConfirm();
    spec.confirmLabel = disband ? l10n().disband() : l10n().leave();
    spec.destructive = true;
    // run captures the id and the flag by value, not the page.
    spec.run = [id, disband] { return leaveOrDisband(id, disband); };
    const bool done = co_await GroupDialogs::confirmAndRun(this, std::move(spec));
    if (self.isNull()) {
        co_return;
    }
    end(entry);
    // A cancelled or failed run leaves the page as it was, with the tile enabled again.
    if (!done) {
        co_return;
    }
    // Only disbanding shows a success notice; leaving simply goes back.
    if (disband) {
        ScreenParts::success(this, l10n().groupDisbandedSuccessfully());
    }
    // Whichever navigator holds these settings (the root in the narrow layout, the right panel in
    // the wide one) goes back to its first page: the group is gone from under it.
    if (Navigator* nav = Navigator::of(this)) {
        nav->popUntilFirst();
    }
}

void GroupSettingsPage::cancelEditing() {
    _editing = false;
    // Bumping the generation makes a pending avatar pick or upload drop its result.
    ++_editGeneration;
    _uploadingAvatar = false;
    _header.cancel();
    refresh();
}

QCoro::Task<> GroupSettingsPage::saveGroupInfo() {
    if (_saving) {
        co_return;
    }
    const CoreApi::Chat::GroupInfoChange change = _header.change(_localGroupId);
    // A save with no change just ends the edit and makes no call.
    if (change.isEmpty()) {
        cancelEditing();
        co_return;
    }
    QPointer<GroupSettingsPage> self(this);
    _saving = true;
    refresh();
    const RespStatus reply = co_await ScreenParts::guarded(CoreApi::Chat::updateGroupInfo(change));
    if (self.isNull()) {
        co_return;
    }
    _saving = false;
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        refresh();
        co_return;
    }
    // On success the header records the saved values before edit mode ends, so refresh no longer
    // sees changes.
    _header.saved(change);
    _editing = false;
    ++_editGeneration;
    _uploadingAvatar = false;
    refresh();
    ScreenParts::success(this, l10n().groupInfoUpdated());
    // The reload brings the stored group info back into the header and body.
    co_await loadGroupInfo();
}

void GroupSettingsPage::avatarTapped() {
    // In edit mode a tap picks a new avatar, unless an upload is already running; outside edit
    // mode it opens the current avatar full size.
    if (_editing) {
        if (!_uploadingAvatar) {
            runDetached(pickAvatar(), "group avatar");
        }
        return;
    }
    const QString avatar = _pageInfo ? _pageInfo->groupInfo.avatar : QString();
    if (!avatar.isEmpty()) {
        // The same full-size view as every avatar's: a web address, or the file the core recorded.
        viewFullImage(this, avatar);
    }
}

QCoro::Task<> GroupSettingsPage::pickAvatar() {
    QPointer<GroupSettingsPage> self(this);
    // The edit generation is remembered here; cancel, save and losing the owner role bump it, and
    // each step after an await compares against it.
    const int edit = _editGeneration;
    const QStringList picked = co_await FilePicker::instance().pickImages();
    // Also stops when another upload started while the picker was open.
    if (self.isNull() || picked.isEmpty() || edit != _editGeneration || _uploadingAvatar) {
        co_return;
    }
    _uploadingAvatar = true;
    refresh();
    // A null file means the image could not be prepared.
    const std::shared_ptr<QTemporaryFile> file = co_await AvatarImage::prepare(picked.first());
    if (self.isNull()) {
        co_return;
    }
    // A result that belongs to an edit that has since ended is dropped.
    if (edit != _editGeneration) {
        co_return;
    }
    if (!file) {
        _uploadingAvatar = false;
        ScreenParts::error(this, l10n().avatarUploadFailed(l10n().unknown()));
        refresh();
        co_return;
    }
    const RespData<QString> upload =
        co_await ScreenParts::guarded(CoreApi::Http::uploadAvatar(file->fileName()));
    // An upload that ends after edit mode ended is dropped: it would otherwise be saved unseen.
    if (self.isNull() || edit != _editGeneration) {
        co_return;
    }
    _uploadingAvatar = false;
    if (!upload.ok() || !upload.data) {
        ScreenParts::error(this, l10n().avatarUploadFailed(upload.message));
    } else if (!upload.data->isEmpty()) {
        _header.newAvatarUrl = *upload.data;
    }
    refresh();
}
