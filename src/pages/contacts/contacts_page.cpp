/*
 * Shows the contacts tab: an entry card leading to friend requests, groups and group applications,
 * a search field, and the friends list, loaded page by page through PagedUserList. Each load runs
 * through the coroutine load, which asks the core for a slice and lets PagedUserList judge whether
 * the reply is still current. It then calls refresh, the one place that chooses between the
 * spinner, the list and the two empty blocks and hands the users to the model. Scrolling near the
 * end asks for the next page, a contacts update reloads in place, and a friend request event
 * rechecks the unread dot. Row taps are resolved with the press position that the viewport event
 * filter records.
 */
#include "pages/contacts/contacts_page.h"

#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "pages/contacts/add_friend_page.h"
#include "pages/contacts/friend_requests_page.h"
#include "pages/contacts/scan_qr_page.h"
#include "pages/shell/page_support.h"
#include "pages/shell/screen_parts.h"
#include "pages/shell/shell_services.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/filled_text_field.h"
#include "ui/focus_ring.h"
#include "ui/menu_placement.h"
#include "ui/popup_menu_marks.h"
#include "ui/query_escape.h"
#include "ui/spinner.h"
#include "ui/styled_label.h"
#include "widgets/contacts/user_list_model.h"
#include "widgets/contacts/user_row_delegate.h"
#include "widgets/network_image_full_page.h"

namespace {

// One row of the entry card: an icon in a small circle, the label and a chevron.
class EntryRow : public QWidget {
public:
    // The callback runs from FocusRing's tap target and from a left-button release inside the row.
    // An empty callback makes the row inert.
    EntryRow(ContactsIcon icon, const QString& label, const QString& name, std::function<void()> onTap,
             QWidget* parent)
        : QWidget(parent), _icon(icon), _onTap(std::move(onTap)) {
        setObjectName(name);
        // The label is the row's accessible name: a language change replaces it like any text.
        setAccessibleName(label);
        setFixedHeight(56);
        setCursor(Qt::PointingHandCursor);
        FocusRing::tapTarget(this, [this] {
            if (_onTap) {
                _onTap();
            }
        });
    }
    // Set from outside by ContactsPage::checkFriendRequests. When it is true, a red dot is painted
    // at the icon circle's top-right. Setting it does not repaint, so the setter calls update
    // itself.
    bool dot = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const ThemeTokens& t = Theme::of(this);
        // The 36 px circle sits 16 px from the left, centred vertically, and the icon is inset 9
        // px on each side, making it 18 px. The label starts at 64 px and ends 36 px before the
        // right edge, which leaves room for the 18 px chevron placed 34 px from the edge.
        const QRectF circle(16, height() / 2.0 - 18, 36, 36);
        p.setPen(Qt::NoPen);
        p.setBrush(t.primaryContainer);
        p.drawEllipse(circle);
        ContactsIcons::paint(p, _icon, circle.adjusted(9, 9, -9, -9), t.onPrimaryContainer);
        if (dot) {
            p.setBrush(t.error);
            p.drawEllipse(QPointF(circle.right() - 4, circle.top() + 4), 4.5, 4.5);
        }
        TextStyle s = t.bodyLarge;
        s.color = t.onSurface;
        p.setFont(s.font());
        p.setPen(s.color);
        p.drawText(QRectF(64, 0, width() - 100, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   accessibleName());
        ContactsIcons::paint(p, ContactsIcon::Chevron, QRectF(width() - 34, height() / 2.0 - 9, 18, 18),
                             t.onSurfaceVariant);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Only a left-button release that is still inside the row counts, so dragging off the row
        // cancels the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && _onTap) {
            _onTap();
        }
    }

private:
    ContactsIcon _icon;
    std::function<void()> _onTap;
};

}  // namespace

ContactsPage::ContactsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("contactsPage"));
    auto* column = ScreenParts::column(this);
    auto* bar = new AppBar(l10n().contacts(), this);
    auto* add = new ContactsIconButton(ContactsIcon::AddCircle, 24, bar);
    add->setObjectName(QStringLiteral("contactsAddMenu"));
    add->setToolTip(l10n().add());
    auto* menu = new QMenu(add);
    PopupMenuMarks::track(menu);
    menu->setObjectName(QStringLiteral("contactsMenu"));
    // Each entry's value becomes both the action's object name and the key that openMenuEntry
    // dispatches on. The strings here and in openMenuEntry must match.
    const struct {
        const char* value;
        QString label;
    } entries[] = {{"create_group", l10n().createGroup()},
                   {"add_friend", l10n().addFriend()},
                   {"scan_qr", l10n().scan()}};
    for (const auto& e : entries) {
        const QString value = QString::fromLatin1(e.value);
        QAction* action = menu->addAction(literalLabel(e.label));
        action->setObjectName(value);
        connect(action, &QAction::triggered, this, [this, value] { openMenuEntry(value); });
    }
    connect(add, &QAbstractButton::clicked, this,
            [add, menu] { menu->popup(menuPositionBelow(add, menu->sizeHint())); });
    bar->addAction(add);
    column->addWidget(bar);

    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(16, 8, 16, 8);
    _search = new FilledTextField(this);
    _search->setObjectName(QStringLiteral("contactsSearch"));
    _search->setPlaceholderText(l10n().searchContacts());
    clearQueryOnEscape(_search);
    searchRow->addWidget(_search);
    column->addLayout(searchRow);
    // Every change of the text starts a fresh reset load with the new query. Replies to earlier
    // queries are dropped in load when PagedUserList marks them stale.
    connect(_search, &QLineEdit::textChanged, this, &ContactsPage::_onSearchChanged);

    auto* bodyHost = new QWidget(this);
    _body = new QStackedLayout(bodyHost);
    column->addWidget(bodyHost, 1);
    // The stacked body holds only the spinner and the list pane, and refresh picks between them.
    _spinner = ScreenParts::spinnerView(bodyHost);
    _body->addWidget(_spinner);

    _listPane = new QWidget(bodyHost);
    auto* pane = ScreenParts::column(_listPane);
    _entries = new ScreenParts::Card(_listPane);
    _entries->setObjectName(QStringLiteral("contactsEntries"));
    auto* entryColumn = ScreenParts::column(_entries);
    auto* requests = new EntryRow(
        ContactsIcon::PersonAdd, l10n().newFriends(), QStringLiteral("entryNewFriends"),
        [this] { ScreenParts::push(this, [] { return new FriendRequestsPage(); }); }, _entries);
    // Kept as a plain widget pointer. checkFriendRequests casts it back to EntryRow to set the
    // dot, so it must stay the requests row.
    _requestsDot = requests;
    entryColumn->addWidget(requests);
    entryColumn->addWidget(ScreenParts::divider(_entries));
    entryColumn->addWidget(new EntryRow(
        ContactsIcon::Groups, l10n().myGroups(), QStringLiteral("entryMyGroups"),
        [this] { ScreenParts::push(this, ShellServices::current().groupListPage); }, _entries));
    entryColumn->addWidget(ScreenParts::divider(_entries));
    entryColumn->addWidget(new EntryRow(
        ContactsIcon::Pending, l10n().myGroupApplications(), QStringLiteral("entryMyApplications"),
        [this] { ScreenParts::push(this, ShellServices::current().myGroupApplicationsPage); }, _entries));
    auto* entryMargin = new QVBoxLayout();
    entryMargin->setContentsMargins(12, 4, 12, 8);
    entryMargin->addWidget(_entries);
    pane->addLayout(entryMargin);
    _heading = ScreenParts::heading(l10n().contacts(), _listPane);
    _heading->setContentsMargins(16, 4, 16, 6);
    pane->addWidget(_heading);

    _model = new UserListModel(this);
    _list = new QListView(_listPane);
    _list->setObjectName(QStringLiteral("friendsList"));
    PageSupport::setUpRowList(_list);
    _list->setUniformItemSizes(true);
    _list->setModel(_model);
    _list->setItemDelegate(new UserRowDelegate(_list));
    pane->addWidget(_list, 1);
    _emptyPane = new QWidget(_listPane);
    auto* emptyColumn = ScreenParts::column(_emptyPane);
    // Both empty blocks live in one pane, and refresh shows at most one of them, depending on
    // whether a query is active.
    _noFriends = ScreenParts::emptyBlock(ContactsIcon::Groups, l10n().noFriends(), l10n().noFriendsHint(),
                                         QStringLiteral("noFriends"), _emptyPane);
    _noMatches = ScreenParts::emptyBlock(ContactsIcon::Groups, l10n().noMatchingContactsFound(), QString(),
                                         QStringLiteral("noMatches"), _emptyPane);
    emptyColumn->addWidget(_noFriends, 1);
    emptyColumn->addWidget(_noMatches, 1);
    pane->addWidget(_emptyPane, 1);
    _body->addWidget(_listPane);
    // The filter records where each press lands in the viewport, because QListView::clicked
    // carries only the index while tapRow needs the point.
    _list->viewport()->installEventFilter(this);
    connect(_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { tapRow(index.row(), _pressAt); });
    // Both the value and the range are watched. When a page loads and the list still does not fill
    // the viewport, the range change alone triggers the next page, because no scrolling will
    // happen.
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ContactsPage::_onScroll);
    connect(_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ContactsPage::_onScroll);

    // The first load and the unread check start as soon as the page exists. Global events from
    // then on go to _onEvent through the subscription kept as a member.
    loadFriends(true);
    checkFriendRequests();
    _subscription = PageSupport::listenWhileAlive(this, [this](const GlobalEvent& e) { _onEvent(e); });
}

void ContactsPage::_onEvent(const GlobalEvent& event) {
    if (event.type == GlobalEventType::friendContactsUpdate) {
        // The rows shown are read again in place; the first one shown stays in view.
        const QModelIndex top = _list->indexAt(QPoint(4, 4));
        // A point 4 px into the viewport picks the topmost visible row. When no row is there, the
        // empty id means no position is restored.
        const UserSimpleInfo* u = _model->userAt(top.isValid() ? top.row() : -1);
        load(_friends.beginRefresh(), u != nullptr ? u->userId : QString());
    } else if (event.type == GlobalEventType::friendRequest) {
        // The unread check runs synchronously inside the event handler.
        checkFriendRequests();
    }
}

void ContactsPage::_onSearchChanged(const QString& text) {
    _friends.setQuery(text);
    loadFriends(true);
}

void ContactsPage::loadFriends(bool reset) {
    if (reset) {
        // refresh runs right after the load starts, so an empty list shows the spinner while the
        // first page is fetched. The load's own refresh later replaces it.
        load(_friends.beginReset(), QString());
        refresh();
    } else if (const auto request = _friends.beginNextPage()) {
        load(*request, QString());
    }
}

QCoro::Task<> ContactsPage::load(PagedUserList::Request request, QString keepUserId) {
    // The page can be closed while the request is in flight, and this guard stops the coroutine
    // before it touches any member.
    QPointer<ContactsPage> self(this);
    RespData<QList<UserSimpleInfo>> reply = co_await ScreenParts::guarded(
        CoreApi::StorageHttp::getFriendsPaged(request.offset, request.limit, request.query));
    if (self.isNull()) {
        co_return;
    }
    const auto outcome = _friends.apply(request, reply);
    // A stale reply, one that PagedUserList no longer expects, changes nothing on screen.
    if (outcome == PagedUserList::Outcome::Stale) {
        co_return;
    }
    if (outcome == PagedUserList::Outcome::Failed) {
        // A failure shows the core's message and then falls through to refresh, as a success does.
        ScreenParts::error(this, reply.message);
    }
    refresh();
    // After the refresh, the friend who was first in view is scrolled back to the top. If that
    // friend is no longer in the list, the scroll position is left alone.
    if (!keepUserId.isEmpty()) {
        const auto& users = _friends.users();
        for (int i = 0; i < users.size(); ++i) {
            if (users[i].userId == keepUserId) {
                _list->scrollTo(_model->index(i), QAbstractItemView::PositionAtTop);
                break;
            }
        }
    }
}

void ContactsPage::checkFriendRequests() {
    try {
        // A synchronous call. The flag changes only on a successful reply, and a successful reply
        // without data counts as no unread requests.
        const auto reply = CoreApi::Storage::hasUnreadFriendRequests();
        if (reply.ok()) {
            _hasUnreadRequests = reply.data.value_or(false);
        }
    } catch (const std::exception&) {
        // The dot keeps its last value.
    }
    // The flag is copied to the row and repainted even after a failed call, which keeps the dot in
    // step with _hasUnreadRequests.
    static_cast<EntryRow*>(_requestsDot)->dot = _hasUnreadRequests;
    _requestsDot->update();
}

void ContactsPage::_onScroll() {
    QScrollBar* bar = _list->verticalScrollBar();
    // Paging happens only without a query, within 200 px of the bottom, while more remains, when
    // no load is running and at least one friend is shown. The last condition leaves the first
    // page to the reset load.
    if (_friends.query().isEmpty() && bar->value() >= bar->maximum() - 200 && _friends.hasMore() &&
        !_friends.loadingMore() && !_friends.loading() && !_friends.users().isEmpty()) {
        loadFriends(false);
    }
}

void ContactsPage::openMenuEntry(const QString& value) {
    // Values not listed here do nothing.
    if (value == QLatin1String("create_group")) {
        ScreenParts::push(this, ShellServices::current().createChatPage);
    } else if (value == QLatin1String("add_friend")) {
        ScreenParts::push(this, [] { return new AddFriendPage(); });
    } else if (value == QLatin1String("scan_qr")) {
        ScreenParts::push(this, [] { return new ScanQrPage(); });
    }
}

bool ContactsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _list->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The press point is recorded and the event passed on, so the list still handles its own
        // click.
        _pressAt = static_cast<QMouseEvent*>(event)->position().toPoint();
    }
    return QWidget::eventFilter(watched, event);
}

void ContactsPage::tapRow(int row, const QPoint& at) {
    const UserSimpleInfo* u = _model->userAt(row);
    if (u == nullptr) {
        return;
    }
    // Example: a press inside the avatar area of a row whose friend has an avatar URL opens the
    // picture, while the same press with an empty URL opens the chat. The row's visual rect and
    // the press point are both in viewport coordinates.
    if (!u->avatarUrl.isEmpty() &&
        UserRowDelegate::avatarRect(_list->visualRect(_model->index(row))).contains(at)) {
        viewFullImage(this, u->avatarUrl);
        return;
    }
    openFriend(row);
}

void ContactsPage::openFriend(int row) {
    const UserSimpleInfo* u = _model->userAt(row);
    if (u == nullptr) {
        return;
    }
    // The id and title are copied out now, because the factory runs later, when the model's row
    // may have changed.
    const QString id = u->userId;
    const QString title = u->displayName();
    ScreenParts::push(this, [id, title] { return ScreenParts::makeChat(id, title); });
}

void ContactsPage::refresh() {
    const bool searching = !_friends.query().isEmpty();
    // The spinner shows only while loading with nothing to show. Once any friends are loaded,
    // later loads keep the list in view.
    _body->setCurrentWidget(_friends.loading() && _friends.users().isEmpty() ? _spinner : _listPane);
    // The entry card is hidden while a query is active, so only the results remain.
    _entries->setVisible(!searching);
    const bool empty = _friends.users().isEmpty();
    _heading->setVisible(!empty);
    _list->setVisible(!empty);
    _emptyPane->setVisible(empty);
    _noFriends->setVisible(empty && !searching);
    _noMatches->setVisible(empty && searching);
    // The model also learns whether a trailing more-row should appear, as PagedUserList decides.
    _model->setUsers(_friends.users(), _friends.showsMoreRow());
}
