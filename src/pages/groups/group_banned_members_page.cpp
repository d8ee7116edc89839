/*
 * Shows a group's banned users with checkboxes and lifts the bans of the selected ones together.
 * loadBannedMembers() fills the pane's model. The selection lives in that model and changes
 * through row taps or select-all. refresh() works out the title, the select-all button, the bottom
 * bar and the unblock button from the selected count and the _loading and _unblocking flags.
 * unblockSelected() asks for confirmation, sends one call for every selected id, then clears the
 * selection and reloads.
 */
#include "pages/groups/group_banned_members_page.h"

#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "pages/groups/member_list_model.h"
#include "pages/groups/member_list_pane.h"
#include "pages/groups/member_row_delegate.h"
#include "pages/shell/screen_parts.h"
#include "services/detached.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/ui_text.h"

GroupBannedMembersPage::GroupBannedMembersPage(QString localGroupId, QWidget* parent)
    : QWidget(parent), _localGroupId(std::move(localGroupId)) {
    setObjectName(QStringLiteral("groupBannedMembersPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    _bar = new AppBar(l10n().bannedMembers(), this);
    _selectAll = new Button(l10n().selectAll(), Button::Kind::Text, _bar);
    _selectAll->setObjectName(QStringLiteral("bannedSelectAll"));
    _bar->addAction(_selectAll);
    column->addWidget(_bar);
    _pane = new MemberListPane(l10n().noBannedMembers(), false, this);
    // The empty view shows an icon, a title and a hint in place of the pane's plain text.
    _pane->setEmptyView(ScreenParts::emptyBlock(ContactsIcon::Block, l10n().noBannedMembers(),
                                                l10n().bannedMembersHint(), QStringLiteral("noBannedMembers"),
                                                _pane));
    _pane->delegate()->setShowsCheckBox(true);
    _pane->delegate()->setNamedRoles(false, false);
    _pane->onRow = [this](const GroupMemberSimpleInfo& m) {
        // The selection stays fixed while an unblock is under way, from the confirmation until the
        // reply.
        if (!_unblocking) {
            _pane->model()->toggle(m.userId);
            refresh();
        }
    };
    column->addWidget(_pane, 1);
    // The selection may change from the list or from select-all: the bars follow either way.
    connect(_pane->model(), &QAbstractItemModel::dataChanged, this, [this] { refresh(); });
    connect(_selectAll, &QAbstractButton::clicked, this, [this] {
        _pane->model()->toggleSelectAll();
        refresh();
    });
    _bottomBar = new QWidget(this);
    auto* bottom = new QVBoxLayout(_bottomBar);
    bottom->setContentsMargins(16, 8, 16, 16);
    _unblock = new Button(QString(), Button::Kind::Raised, _bottomBar);
    _unblock->setObjectName(QStringLiteral("unblockMembers"));
    bottom->addWidget(_unblock);
    column->addWidget(_bottomBar);
    connect(_unblock, &QAbstractButton::clicked, this,
            [this] { runDetached(unblockSelected(), "unblock members"); });
    refresh();
    runDetached(loadBannedMembers(), "banned members");
    followLanguage(this, [this] { refresh(); });
}

void GroupBannedMembersPage::refresh() {
    const qsizetype selected = _pane->model()->selectedIds().size();
    // With nothing selected the title is the page's name; with 3 selected, the title and the
    // button both read the unblock text for 3.
    _bar->setTitle(selected == 0 ? l10n().bannedMembers() : l10n().unblockCount(selected));
    // Select-all is offered only while the model shows at least one row.
    _selectAll->setVisible(_pane->model()->shownCount() > 0);
    // The bottom bar, and so the unblock button, is hidden while nothing is selected.
    _bottomBar->setVisible(selected > 0);
    _unblock->setText(l10n().unblockCount(selected));
    _unblock->setEnabled(!_unblocking);
    _pane->refresh(_loading);
}

QCoro::Task<> GroupBannedMembersPage::loadBannedMembers() {
    QPointer<GroupBannedMembersPage> self(this);
    // Each load takes a new generation number; a reply whose number is no longer the latest is
    // dropped.
    const int generation = ++_loadGeneration;
    _loading = true;
    refresh();
    auto reply = co_await ScreenParts::guarded(CoreApi::StorageHttp::getBannedGroupMembers(_localGroupId));
    if (self.isNull() || generation != _loadGeneration) {
        co_return;
    }
    _loading = false;
    if (reply.ok() && reply.data) {
        _pane->model()->setMembers(*reply.data);
    } else {
        ScreenParts::error(this, reply.message);
    }
    refresh();
}

QCoro::Task<> GroupBannedMembersPage::unblockSelected() {
    // The ids are captured before the dialog, so the call sends exactly what was selected when the
    // button was pressed.
    const QStringList ids = _pane->model()->selectedIds();
    if (ids.isEmpty() || _unblocking) {
        co_return;
    }
    QPointer<GroupBannedMembersPage> self(this);
    // The flag is set before the dialog opens, which disables the button and row taps while it is
    // shown.
    _unblocking = true;
    refresh();
    const bool confirmed = co_await ScreenParts::confirm(
        this, QString(), l10n().unblockUsersConfirm(ids.size()), l10n().unblock(), false);
    if (self.isNull()) {
        co_return;
    }
    // A cancelled confirmation clears the flag and keeps the selection.
    if (!confirmed) {
        _unblocking = false;
        refresh();
        co_return;
    }
    const RespStatus reply =
        co_await ScreenParts::guarded(CoreApi::StorageHttp::unblockGroupMembers(_localGroupId, ids));
    if (self.isNull()) {
        co_return;
    }
    _unblocking = false;
    // A refusal keeps the selection so the same set can be tried again.
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        refresh();
        co_return;
    }
    ScreenParts::success(this, l10n().unblockedSuccessfully());
    // The selection is cleared before the reload, so the refresh at the end of the load hides the
    // bottom bar.
    _pane->model()->clearSelection();
    co_await loadBannedMembers();
}
