/*
 * Lists a group's members so that administrators can be promoted or revoked. loadMembers() fetches
 * the member list, drops the owner and fills the pane's model. refresh() then works out the count
 * line, whether the list is enabled and the pane's loading state. A row tap goes through
 * confirmToggleAdmin(), which asks first, and then toggleAdmin(), which marks the member busy in
 * the model, calls the core and reloads on success. The model's busyId is the only lock: while it
 * is non-empty, taps are ignored and the list is disabled.
 */
#include "pages/groups/group_admin_manage_page.h"

#include <QListView>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_chat.h"
#include "libso/core_api_storage.h"
#include "pages/groups/member_list_model.h"
#include "pages/groups/member_list_pane.h"
#include "pages/groups/member_row_delegate.h"
#include "pages/shell/screen_parts.h"
#include "services/detached.h"
#include "ui/app_bar.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"
#include "widgets/general_avatar.h"

namespace {

// The member's current role picks the core call: an administrator is revoked and anyone else is
// promoted; both run through ScreenParts::guarded and give the same status type.
QCoro::Task<RespStatus> changeRole(QString localGroupId, QString userId, bool revoke) {
    if (revoke) {
        co_return co_await ScreenParts::guarded(CoreApi::Chat::revokeAdmin(localGroupId, userId));
    }
    co_return co_await ScreenParts::guarded(CoreApi::Chat::promoteToAdmin(localGroupId, userId));
}

}  // namespace

GroupAdminManagePage::GroupAdminManagePage(QString localGroupId, QWidget* parent)
    : QWidget(parent), _localGroupId(std::move(localGroupId)) {
    setObjectName(QStringLiteral("groupAdminManagePage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    _bar = new AppBar(l10n().manageAdmins(), this);
    column->addWidget(_bar);
    _count = ScreenParts::secondaryText(QString(), this, 12);
    _count->setObjectName(QStringLiteral("adminCount"));
    _count->setContentsMargins(16, 0, 16, 0);
    column->addWidget(_count);
    _pane = new MemberListPane(l10n().noMembersFound(), true, this);
    _pane->delegate()->setShowsShield(true);
    _pane->delegate()->setNamedRoles(false, true);
    // A tap is ignored while any member is busy, so only one role change runs at a time.
    _pane->onRow = [this](const GroupMemberSimpleInfo& m) {
        if (_pane->model()->busyId().isEmpty()) {
            runDetached(confirmToggleAdmin(m), "admin role");
        }
    };
    _pane->onAvatar = [this](const GroupMemberSimpleInfo& m) {
        ScreenParts::openUser(this, m.userId, m.displayName());
    };
    column->addWidget(_pane, 1);
    refresh();
    // The load starts here, so _loading begins true and the pane shows its loading state until the
    // reply arrives.
    runDetached(loadMembers(), "group admins");
    // The count line is built from l10n() text, so refresh() runs again when the language changes.
    followLanguage(this, [this] { refresh(); });
}

QString GroupAdminManagePage::countLine() const {
    const auto& members = _pane->model()->members();
    // Example: 5 listed members, 2 of them administrators, give the localized "Admin 2 / 5". The
    // owner was filtered out during the load, so M counts only the members besides the owner.
    if (_loading || members.isEmpty()) {
        return {};
    }
    const auto admins = std::count_if(members.cbegin(), members.cend(),
                                      [](const GroupMemberSimpleInfo& m) { return m.isAdmin(); });
    return l10n().admin() + QLatin1Char(' ') + QString::number(admins) + QStringLiteral(" / ") +
           QString::number(members.size());
}

void GroupAdminManagePage::refresh() {
    const QString line = countLine();
    _count->setText(line);
    _count->setVisible(!line.isEmpty());
    _pane->list()->setEnabled(_pane->model()->busyId().isEmpty());
    _pane->refresh(_loading);
}

QCoro::Task<> GroupAdminManagePage::loadMembers() {
    QPointer<GroupAdminManagePage> self(this);
    // Each load takes a new generation number. If load 1 is still waiting when load 2 starts, load
    // 1's reply sees 1 != 2 and is dropped as stale.
    const int generation = ++_loadGeneration;
    _loading = true;
    refresh();
    auto reply = co_await ScreenParts::guarded(CoreApi::StorageHttp::getGroupMemberList(_localGroupId));
    if (self.isNull() || generation != _loadGeneration) {
        co_return;
    }
    // Loading ends even when the call fails; the earlier members then stay listed and the error is
    // shown.
    _loading = false;
    if (reply.ok() && reply.data) {
        QList<GroupMemberSimpleInfo> listed;
        for (const GroupMemberSimpleInfo& m : *reply.data) {
            // The owner's role cannot change here, so the owner is kept out of both the list and
            // the count.
            if (!m.isOwner()) {
                listed.append(m);
            }
        }
        _pane->model()->setMembers(listed);
    } else {
        ScreenParts::error(this, reply.message);
    }
    refresh();
}

QCoro::Task<> GroupAdminManagePage::confirmToggleAdmin(GroupMemberSimpleInfo member) {
    QPointer<GroupAdminManagePage> self(this);
    const bool admin = member.isAdmin();
    const QString name = member.displayName();
    // The confirmation shows a small avatar of the member that does not open on tap.
    AvatarOptions small;
    small.radius = 16;
    small.fontSize = 14;
    small.viewAvatar = false;
    // Named, not a temporary inside co_await: g++ 12 may destroy such a temporary twice.
    std::function<QWidget*(QWidget*)> avatar = [member, name, small](QWidget* parent) {
        QWidget* view = generalAvatar(parent, member.avatarUrl, member.userId, name, small);
        view->setObjectName(QStringLiteral("confirmAvatar"));
        return view;
    };
    const QString body = admin ? l10n().removeAdminConfirm(name) : l10n().setAsAdminConfirm(name);
    const QString action = admin ? l10n().removeAdmin() : l10n().setAsAdmin();
    const bool confirmed = co_await ScreenParts::confirm(this, name, body, action, admin, std::move(avatar));
    // The page may be gone once the dialog closes, and another change may have started while it
    // was open, so both are checked again before acting.
    if (self && confirmed && self->_pane->model()->busyId().isEmpty()) {
        co_await self->toggleAdmin(member);
    }
}

QCoro::Task<> GroupAdminManagePage::toggleAdmin(GroupMemberSimpleInfo member) {
    // This check also covers callers that skip the tap handler.
    if (!_pane->model()->busyId().isEmpty()) {
        co_return;
    }
    QPointer<GroupAdminManagePage> self(this);
    // revoke is fixed from the role read before the call, and it also picks the success message.
    const bool revoke = member.isAdmin();
    _pane->model()->setBusyId(member.userId);
    refresh();
    const RespStatus reply = co_await changeRole(_localGroupId, member.userId, revoke);
    if (self.isNull()) {
        co_return;
    }
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
    } else {
        ScreenParts::success(this, revoke ? l10n().adminRoleRemoved() : l10n().adminSet());
        // After a success the list reloads so that roles and the count match the core. The busy
        // mark is cleared only after that, so taps stay locked until the new list is in; after a
        // failure it is cleared at once and the list is left unchanged.
        co_await loadMembers();
        if (self.isNull()) {
            co_return;
        }
    }
    _pane->model()->setBusyId(QString());
    refresh();
}
