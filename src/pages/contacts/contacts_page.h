#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "common/subscription.h"
#include "pages/contacts/paged_user_list.h"

class QLineEdit;
class QListView;
class QStackedLayout;
class UserListModel;
class ContactsIconButton;
struct GlobalEvent;

// The contacts tab: the friends page by page (searched by the core), the entries to friend requests,
// groups and group applications, and the add menu (create a group, add a friend, scan). A tap on a
// friend opens the private chat.
class ContactsPage : public QWidget {
    Q_OBJECT

public:
    explicit ContactsPage(QWidget* parent = nullptr);

    const PagedUserList& friends() const { return _friends; }
    bool hasUnreadRequests() const { return _hasUnreadRequests; }
    QLineEdit* searchField() const { return _search; }
    QListView* list() const { return _list; }

    void loadFriends(bool reset);
    void checkFriendRequests();
    // The add menu's entries by value: "create_group", "add_friend", "scan_qr".
    void openMenuEntry(const QString& value);
    void openFriend(int row);
    // A tap on a row at `at` (the list's viewport): the avatar opens the picture full size when the
    // friend has one, the rest of the row the chat.
    void tapRow(int row, const QPoint& at);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> load(PagedUserList::Request request, QString keepUserId);
    void _onSearchChanged(const QString& text);
    void _onScroll();
    void _onEvent(const GlobalEvent& event);
    void refresh();

    PagedUserList _friends{500, 10000};
    bool _hasUnreadRequests = false;
    QLineEdit* _search;
    QWidget* _entries;
    QWidget* _requestsDot;
    QWidget* _heading;
    QStackedLayout* _body;
    QWidget* _spinner;
    QWidget* _listPane;
    QListView* _list;
    UserListModel* _model;
    QPoint _pressAt;
    QWidget* _noFriends;
    QWidget* _noMatches;
    QWidget* _emptyPane;
    Subscription _subscription;
};
