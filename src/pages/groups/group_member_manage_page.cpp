/*
 * Lists a group's members in a MemberListPane and lets a manager select rows and remove them all
 * in one call. A permanent-ban check box sits in a bottom bar that appears only while something is
 * selected. The selection lives in the pane's model. Row taps, select-all and the model's
 * dataChanged all lead to refresh, which sets the title, the search field, select-all and the
 * bottom bar from the selected count. loadMembers fills the model. removeSelected confirms first,
 * then sends the selected ids with the ban flag, and on success takes this page off its navigator.
 */
#include "pages/groups/group_member_manage_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "pages/groups/group_role_rules.h"
#include "pages/groups/member_list_model.h"
#include "pages/groups/member_list_pane.h"
#include "pages/groups/member_row_delegate.h"
#include "pages/shell/screen_parts.h"
#include "services/detached.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/check_box.h"
#include "ui/focus_ring.h"
#include "ui/navigator.h"
#include "ui/styled_label.h"
#include "ui/ui_text.h"

namespace {

// The permanent-ban area: a tap anywhere in it (the label, the hint) flips the box.
class FlipArea : public QWidget {
public:
    // The box is handed in before it is moved into this area, so the constructor only keeps the
    // pointer and adjusts the box's focus.
    FlipArea(QAbstractButton* box, QWidget* parent) : QWidget(parent), _box(box) {
        setCursor(Qt::PointingHandCursor);
        // The box inside is the area's own part: one stop for both, as one click target.
        box->setFocusPolicy(Qt::NoFocus);
        // Keyboard activation of the area is given the same flip as a click.
        FocusRing::tapTarget(this, [this] { _box->toggle(); });
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Only a left-button release inside the area flips the box, so dragging out before
        // releasing flips nothing. The label and hint are transparent to the mouse, which is why
        // taps on them arrive here.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            _box->toggle();
        }
    }

private:
    QAbstractButton* _box;
};

}  // namespace

GroupMemberManagePage::GroupMemberManagePage(QString localGroupId, bool canManage, QWidget* parent)
    : QWidget(parent), _localGroupId(std::move(localGroupId)), _canManage(canManage) {
    setObjectName(QStringLiteral("groupMemberManagePage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    _bar = new AppBar(l10n().manageMembers(), this);
    _selectAll = new Button(l10n().selectAll(), Button::Kind::Text, _bar);
    _selectAll->setObjectName(QStringLiteral("membersSelectAll"));
    _bar->addAction(_selectAll);
    column->addWidget(_bar);
    _pane = new MemberListPane(l10n().noMembersFound(), true, this);
    // Check boxes are drawn only when the viewer can manage; the selectable rule below also
    // refuses every row otherwise.
    _pane->delegate()->setShowsCheckBox(canManage);
    _pane->delegate()->setNamedRoles(true, false);
    const bool manage = _canManage;
    // canManage is copied into the predicate, not read through the page. Owner rows are never
    // selectable, and no row is when canManage is false.
    _pane->model()->setSelectable([manage](const GroupMemberSimpleInfo& m) {
        return GroupRoleRules::canSelectForRemoval(manage, m.role);
    });
    _pane->onRow = [this](const GroupMemberSimpleInfo& m) {
        // Row taps are ignored while a removal is pending or its dialog is open, so the selection
        // stays what it was when Remove was pressed.
        if (!_removing) {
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
    auto* bottom = new QHBoxLayout(_bottomBar);
    bottom->setContentsMargins(16, 8, 16, 16);
    // The box is made without a parent because FlipArea's constructor needs it; it is moved into
    // the area right after the area exists.
    _ban = new CheckBox(QString(), nullptr);
    _ban->setObjectName(QStringLiteral("permanentBan"));
    _ban->setFillColor([](const ThemeTokens& t) { return t.error; });
    auto* banArea = new FlipArea(_ban, _bottomBar);
    banArea->setObjectName(QStringLiteral("permanentBanArea"));
    _ban->setParent(banArea);
    auto* banGrid = new QGridLayout(banArea);
    banGrid->setContentsMargins(0, 0, 0, 0);
    banGrid->setHorizontalSpacing(8);
    banGrid->setVerticalSpacing(2);
    banGrid->addWidget(_ban, 0, 0);
    auto* banLabel = new StyledLabel(
        l10n().permanentBan(),
        [](const ThemeTokens& t) {
            TextStyle s = t.bodyMedium;
            s.weight = 700;
            s.color = t.error;
            return s;
        },
        banArea);
    banLabel->setObjectName(QStringLiteral("permanentBanLabel"));
    // Transparent to the mouse so a tap on the label falls through to FlipArea and flips the box.
    banLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    banGrid->addWidget(banLabel, 0, 1);
    auto* hint = ScreenParts::secondaryText(l10n().permanentBanHint(), banArea, 12);
    hint->setObjectName(QStringLiteral("permanentBanHint"));
    hint->setWordWrap(true);
    // Same for the hint, for the same reason.
    hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    banGrid->addWidget(hint, 1, 1);
    banGrid->setColumnStretch(1, 1);
    bottom->addWidget(banArea, 1);
    _remove = new Button(l10n().remove(), Button::Kind::Destructive, _bottomBar);
    _remove->setObjectName(QStringLiteral("removeMembers"));
    bottom->addWidget(_remove);
    column->addWidget(_bottomBar);
    // _permanentBan only mirrors the box; setPermanentBan goes through the box so the two never
    // differ.
    connect(_ban, &QAbstractButton::toggled, this, [this](bool on) { _permanentBan = on; });
    connect(_remove, &QAbstractButton::clicked, this,
            [this] { runDetached(removeSelected(), "remove members"); });
    refresh();
    runDetached(loadMembers(), "group members");
    followLanguage(this, [this] { refresh(); });
}

void GroupMemberManagePage::setPermanentBan(bool ban) {
    _ban->setChecked(ban);
}

void GroupMemberManagePage::refresh() {
    MemberListModel* model = _pane->model();
    const qsizetype selected = model->selectedIds().size();
    // With 0 selected the plain title shows; with 3 selected the title is the selected-count text
    // for 3.
    _bar->setTitle(selected == 0 ? l10n().manageMembers() : l10n().selectedCount(selected));
    // The pane may have no search field, so it is checked before use.
    if (_pane->searchField() != nullptr) {
        _pane->searchField()->setVisible(selected == 0);
    }
    // Select-all appears only for a manager with at least one shown row.
    _selectAll->setVisible(_canManage && model->shownCount() > 0);
    _bottomBar->setVisible(selected > 0);
    // Remove is disabled while a removal runs; together with the _removing check in
    // removeSelected, only one removal runs at a time.
    _remove->setEnabled(!_removing);
    _pane->refresh(_loading);
}

QCoro::Task<> GroupMemberManagePage::loadMembers() {
    QPointer<GroupMemberManagePage> self(this);
    // Same generation rule as the other loads: only the newest load may clear _loading and fill
    // the model.
    const int generation = ++_loadGeneration;
    _loading = true;
    refresh();
    auto reply = co_await ScreenParts::guarded(CoreApi::StorageHttp::getGroupMemberList(_localGroupId));
    if (self.isNull() || generation != _loadGeneration) {
        co_return;
    }
    _loading = false;
    if (reply.ok() && reply.data) {
        _pane->model()->setMembers(*reply.data);
    } else {
        // The rows shown stay; the refusal is said, not read as "no members".
        ScreenParts::error(this, reply.message);
    }
    refresh();
}

QCoro::Task<> GroupMemberManagePage::removeSelected() {
    // The ids are taken before any await, so the confirmed count and the ids sent are the
    // selection at the moment Remove was pressed.
    const QStringList ids = _pane->model()->selectedIds();
    if (ids.isEmpty() || _removing) {
        co_return;
    }
    QPointer<GroupMemberManagePage> self(this);
    // _removing is set before the dialog opens, which refuses row taps and a second Remove while
    // it is up.
    _removing = true;
    refresh();
    const bool confirmed = co_await ScreenParts::confirm(
        this, QString(), l10n().removeSelectedMembersConfirm(ids.size()), l10n().remove(), true);
    if (self.isNull()) {
        co_return;
    }
    // A cancelled dialog only clears the flag; the selection and the ban choice stay.
    if (!confirmed) {
        _removing = false;
        refresh();
        co_return;
    }
    const auto reply =
        co_await ScreenParts::guarded(CoreApi::StorageHttp::removeMember(_localGroupId, ids, _permanentBan));
    if (self.isNull()) {
        co_return;
    }
    _removing = false;
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        refresh();
        co_return;
    }
    // The count is the core's, or 0 when the reply carries none; for 2 the message reads "2 "
    // followed by the success text.
    ScreenParts::success(this, QString::number(reply.data.value_or(0)) + QLatin1Char(' ') +
                                   l10n().membersRemovedSuccessfully());
    // Its own route: another page may have been pushed above it while it waited.
    if (Navigator* nav = Navigator::of(this)) {
        // remove is given this page itself, so the right route goes. The true is that route's
        // result for the opener.
        nav->remove(this, true);
    }
}
