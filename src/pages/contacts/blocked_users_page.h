#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "pages/contacts/paged_user_list.h"
#include "widgets/contacts/ordered_selection.h"

class Button;
class QKeyEvent;
class QListView;
class QStackedLayout;
class UserListModel;
class UserRowDelegate;

// The users the account has blocked, page by page: unblocked one at a time from the row, or several
// at once in selection mode after a confirmation. Rows go only after the core confirmed.
class BlockedUsersPage : public QWidget {
    Q_OBJECT

public:
    explicit BlockedUsersPage(QWidget* parent = nullptr);

    const PagedUserList& users() const { return _users; }
    const OrderedSelection& selection() const { return _selectedIds; }
    bool selectMode() const { return _selectMode; }
    QListView* list() const { return _list; }

    void loadPage(bool reset);
    void _toggleSelectMode();
    void _selectAll();
    void toggleSelection(const QString& userId);
    QCoro::Task<> unblockOne(QString userId);
    QCoro::Task<> _unblockSelected();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Space, Return and Enter on the list's current row; true when the key was the row's.
    bool rowKey(QKeyEvent* key);
    QCoro::Task<> load(PagedUserList::Request request);
    void _onScroll();
    void onRowClicked(const QModelIndex& index);
    void refresh();

    PagedUserList _users{200};
    OrderedSelection _selectedIds;
    bool _selectMode = false;
    bool _unblocking = false;
    Button* _selectButton;
    Button* _selectAllButton;
    QStackedLayout* _body;
    QWidget* _spinner;
    QWidget* _empty;
    QWidget* _listCard;
    QListView* _list;
    UserListModel* _model;
    UserRowDelegate* _delegate;
    QWidget* _bottomBar;
    Button* _unblockSelectedButton;
    QPoint _pressAt;
};
