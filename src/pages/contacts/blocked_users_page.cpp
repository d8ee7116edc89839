/*
 * Lists the blocked users page by page in a list view. The list is driven by a user model and a
 * row delegate that draws an Unblock action. _users holds the loaded pages and the loading flags;
 * _selectedIds holds the ticked rows while selection mode is on. A single user is unblocked from
 * the row's action, by a click or a press key, and ticked users are unblocked together from the
 * bottom button after a confirmation. Every change of state ends in refresh, which is the one
 * place that syncs the stack, the bar buttons, the bottom bar, the delegate and the model.
 */
#include "pages/contacts/blocked_users_page.h"

#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "pages/shell/page_support.h"
#include "pages/shell/screen_parts.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/navigator.h"
#include "ui/spinner.h"
#include "ui/ui_text.h"
#include "widgets/contacts/user_list_model.h"
#include "widgets/contacts/user_row_delegate.h"
#include "widgets/network_image_full_page.h"

BlockedUsersPage::BlockedUsersPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("blockedUsersPage"));
    setAutoFillBackground(true);
    auto* column = ScreenParts::column(this);
    auto* bar = new AppBar(l10n().blockedUsers(), this);
    _selectAllButton = new Button(l10n().selectAll(), Button::Kind::Text, bar);
    _selectAllButton->setObjectName(QStringLiteral("blockedSelectAll"));
    _selectButton = new Button(l10n().select(), Button::Kind::Text, bar);
    _selectButton->setObjectName(QStringLiteral("blockedSelect"));
    bar->addAction(_selectAllButton);
    bar->addAction(_selectButton);
    column->addWidget(bar);
    connect(_selectButton, &QAbstractButton::clicked, this, &BlockedUsersPage::_toggleSelectMode);
    connect(_selectAllButton, &QAbstractButton::clicked, this, &BlockedUsersPage::_selectAll);

    auto* host = new QWidget(this);
    _body = new QStackedLayout(host);
    column->addWidget(host, 1);
    _spinner = ScreenParts::spinnerView(host);
    _body->addWidget(_spinner);
    _empty = ScreenParts::emptyBlock(ContactsIcon::Block, l10n().noBlockedUsers(), l10n().blockedUsersHint(),
                                     QStringLiteral("noBlockedUsers"), host);
    _body->addWidget(_empty);
    auto* pane = new QWidget(host);
    auto* paneColumn = new QVBoxLayout(pane);
    paneColumn->setContentsMargins(12, 8, 12, 8);
    _listCard = new ScreenParts::Card(pane);
    auto* cardColumn = ScreenParts::column(_listCard);
    cardColumn->setContentsMargins(0, 6, 0, 6);
    _model = new UserListModel(this);
    _list = new QListView(_listCard);
    _list->setObjectName(QStringLiteral("blockedList"));
    PageSupport::setUpRowList(_list);
    _list->setUniformItemSizes(true);
    _list->setModel(_model);
    _delegate = new UserRowDelegate(_list);
    _delegate->setTrailing(UserRowDelegate::Trailing::Action, l10n().unblock());
    _delegate->setShowsId(true);
    _list->setItemDelegate(_delegate);
    // The clicked signal carries only the index, so the press position is recorded here and
    // onRowClicked tests it against the action and avatar rectangles.
    _list->viewport()->installEventFilter(this);
    _list->installEventFilter(this);  // after the row list's own keys, so it sees them first
    cardColumn->addWidget(_list);
    paneColumn->addWidget(_listCard);
    // The pane is the third view. refresh reaches it as widget(2), so the order of the added views
    // must stay as it is.
    _body->addWidget(pane);
    connect(_list, &QListView::clicked, this, &BlockedUsersPage::onRowClicked);
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &BlockedUsersPage::_onScroll);
    connect(_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &BlockedUsersPage::_onScroll);

    // Shown only in selection mode while at least one row is ticked; refresh sets its label to the
    // ticked count.
    _bottomBar = new QWidget(this);
    auto* bottom = new QVBoxLayout(_bottomBar);
    bottom->setContentsMargins(16, 8, 16, 16);
    _unblockSelectedButton = new Button(QString(), Button::Kind::Raised, _bottomBar);
    _unblockSelectedButton->setObjectName(QStringLiteral("unblockSelected"));
    bottom->addWidget(_unblockSelectedButton);
    column->addWidget(_bottomBar);
    connect(_unblockSelectedButton, &QAbstractButton::clicked, this, [this] { _unblockSelected(); });

    loadPage(true);
    // refresh does not relabel the delegate, so a language change resets the delegate's action
    // text first and then refreshes the other texts.
    followLanguage(this, [this] {
        _delegate->setTrailing(UserRowDelegate::Trailing::Action, l10n().unblock());
        refresh();
    });
}

bool BlockedUsersPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _list->viewport() && event->type() == QEvent::MouseButtonPress) {
        // Viewport coordinates, the same space that visualRect returns, so the two can be compared
        // directly.
        _pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
    }
    if (watched == _list && event->type() == QEvent::KeyPress) {
        // Keys other than the press keys, and rows that hold no user, return false so the list
        // still handles them.
        return rowKey(static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

bool BlockedUsersPage::rowKey(QKeyEvent* key) {
    const UserSimpleInfo* u = _model->userAt(_list->currentIndex().row());
    if (u == nullptr || !FocusRing::isPressKey(key)) {
        return false;
    }
    key->accept();
    // A held key is swallowed after the first press, so it cannot keep flipping a tick or send
    // repeated unblock requests.
    if (key->isAutoRepeat()) {
        return true;
    }
    // Choosing, Space and Return tick the row; otherwise they press its one action, Unblock.
    if (_selectMode) {
        toggleSelection(u->userId);
    } else {
        unblockOne(u->userId);
    }
    return true;
}

bool BlockedUsersPage::event(QEvent* event) {
    // Escape (the back action) leaves choosing before it leaves the page.
    if (event->type() == BackAction::Request::eventType() && _selectMode) {
        event->accept();
        _toggleSelectMode();
        return true;
    }
    return QWidget::event(event);
}

void BlockedUsersPage::onRowClicked(const QModelIndex& index) {
    const UserSimpleInfo* u = _model->userAt(index.row());
    if (u == nullptr) {
        return;
    }
    if (_selectMode) {
        toggleSelection(u->userId);
        return;
    }
    // Outside selection mode the row's Unblock label acts, and its avatar opens the picture full size.
    const QRect row = _list->visualRect(index);
    // The action is tested first. The avatar opens only when the user has an avatar address; a
    // click elsewhere on the row does nothing.
    if (_delegate->actionRect(row).contains(_pressAt)) {
        unblockOne(u->userId);
    } else if (!u->avatarUrl.isEmpty() && UserRowDelegate::avatarRect(row).contains(_pressAt)) {
        viewFullImage(this, u->avatarUrl);
    }
}

void BlockedUsersPage::loadPage(bool reset) {
    if (reset) {
        // A reload clears the ticks before the first page is requested. A next page is requested
        // only when beginNextPage yields a request.
        _selectedIds.clear();
        load(_users.beginReset());
        refresh();
    } else if (const auto request = _users.beginNextPage()) {
        load(*request);
    }
}

QCoro::Task<> BlockedUsersPage::load(PagedUserList::Request request) {
    QPointer<BlockedUsersPage> self(this);
    RespData<QList<UserSimpleInfo>> reply =
        co_await ScreenParts::guarded(CoreApi::StorageHttp::getBlockedUsersPaged(request.offset));
    if (self.isNull()) {
        co_return;
    }
    // apply judges the reply against its request. A stale reply returns without a refresh; a
    // failed one shows its message and still refreshes.
    const auto outcome = _users.apply(request, reply);
    if (outcome == PagedUserList::Outcome::Stale) {
        co_return;
    }
    if (outcome == PagedUserList::Outcome::Failed) {
        ScreenParts::error(this, reply.message);
    }
    refresh();
}

void BlockedUsersPage::_onScroll() {
    QScrollBar* bar = _list->verticalScrollBar();
    // Near the end of the list (within 200 scroll units of the maximum) the next page loads,
    // unless a load is already running, no page remains, or nothing has loaded yet. Because the
    // slot is also connected to rangeChanged, a page too short to scroll can still pull the next
    // one.
    if (bar->value() >= bar->maximum() - 200 && _users.hasMore() && !_users.loadingMore() &&
        !_users.loading() && !_users.users().isEmpty()) {
        loadPage(false);
    }
}

void BlockedUsersPage::_toggleSelectMode() {
    _selectMode = !_selectMode;
    // Leaving selection mode drops every tick, so the bottom bar and the tick marks go away
    // together.
    if (!_selectMode) {
        _selectedIds.clear();
    }
    refresh();
}

void BlockedUsersPage::_selectAll() {
    // Select All works as a toggle. When the tick count equals the number of loaded users it
    // clears every tick; otherwise it adds each loaded user.
    if (_selectedIds.size() == _users.users().size()) {
        _selectedIds.clear();
    } else {
        for (const UserSimpleInfo& u : _users.users()) {
            _selectedIds.add(u.userId);
        }
    }
    refresh();
}

void BlockedUsersPage::toggleSelection(const QString& userId) {
    _selectedIds.toggle(userId);
    refresh();
}

QCoro::Task<> BlockedUsersPage::unblockOne(QString userId) {
    // The single unblock and the batch unblock share this flag, so a press while either request is
    // running is ignored.
    if (_unblocking) {
        co_return;
    }
    QPointer<BlockedUsersPage> self(this);
    _unblocking = true;
    RespStatus reply =
        co_await ScreenParts::guarded(CoreApi::Storage::batchUnblockUsers(QStringList(userId)));
    if (self.isNull()) {
        co_return;
    }
    _unblocking = false;
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        co_return;
    }
    // On success the row is removed locally and the list is not reloaded.
    _users.remove(QStringList(userId));
    refresh();
    ScreenParts::info(this, l10n().unblockedSuccessfully());
}

QCoro::Task<> BlockedUsersPage::_unblockSelected() {
    if (_selectedIds.isEmpty() || _unblocking) {
        co_return;
    }
    QPointer<BlockedUsersPage> self(this);
    const bool confirmed = co_await ScreenParts::confirm(
        this, l10n().unblock(), l10n().unblockUsersConfirm(_selectedIds.size()), l10n().confirm(), false);
    // The selection is checked again after the dialog because it may have changed while the dialog
    // was open.
    if (self.isNull() || !confirmed || _selectedIds.isEmpty()) {
        co_return;
    }
    // The ids are taken before the request. The ticks are cleared only on success, so after a
    // failure they stay for another try.
    const QStringList ids = _selectedIds.ids();
    _unblocking = true;
    // This refresh disables the bottom button while the request runs.
    refresh();
    RespStatus reply = co_await ScreenParts::guarded(CoreApi::Storage::batchUnblockUsers(ids));
    if (self.isNull()) {
        co_return;
    }
    _unblocking = false;
    if (!reply.ok()) {
        ScreenParts::error(this, reply.message);
        refresh();
        co_return;
    }
    ScreenParts::info(this, l10n().unblockedSuccessfully());
    _users.remove(ids);
    _selectedIds.clear();
    _selectMode = false;
    refresh();
}

void BlockedUsersPage::refresh() {
    const bool empty = _users.users().isEmpty();
    // The spinner shows only while loading with no rows. No rows without loading shows the empty
    // view; otherwise the list pane shows.
    _body->setCurrentWidget(_users.loading() && empty ? _spinner : empty ? _empty : _body->widget(2));
    _selectButton->setVisible(!empty);
    _selectButton->setText(_selectMode ? l10n().cancel() : l10n().select());
    _selectAllButton->setVisible(!empty && _selectMode);
    // The label reads Deselect All exactly when every loaded user is ticked, which matches what
    // _selectAll will do on the next press.
    _selectAllButton->setText(_selectedIds.size() == _users.users().size() ? l10n().deselectAll()
                                                                           : l10n().selectAll());
    _bottomBar->setVisible(_selectMode && !_selectedIds.isEmpty());
    _unblockSelectedButton->setText(l10n().unblockCount(_selectedIds.size()));
    _unblockSelectedButton->setEnabled(!_unblocking);
    _delegate->setSelectionMode(_selectMode);
    _model->setUsers(_users.users(), _users.showsMoreRow());
    // The model takes a set built from the current ids, so every refresh sends it the full current
    // selection.
    _model->setSelected(QSet<QString>(_selectedIds.ids().begin(), _selectedIds.ids().end()));
    _list->viewport()->update();
}
