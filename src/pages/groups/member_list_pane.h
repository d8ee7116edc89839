#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>

#include "models/group_member_simple_info.h"

class MemberListModel;
class MemberRowDelegate;
class QLineEdit;
class QListView;
class QStackedLayout;

// The body the member screens share: an optional search field, then a spinner, an empty message or
// the painted list of a MemberListModel. Searching filters the model's lower-cased names.
class MemberListPane : public QWidget {
    Q_OBJECT

public:
    MemberListPane(const QString& emptyText, bool withSearch, QWidget* parent = nullptr);

    MemberListModel* model() const { return _model; }
    MemberRowDelegate* delegate() const { return _delegate; }
    QListView* list() const { return _list; }
    // Null when built without one.
    QLineEdit* searchField() const { return _search; }
    // Replaces the empty view (e.g. the banned list's icon and hint).
    void setEmptyView(QWidget* view);

    // Spinner while loading and nothing is listed yet; else the rows or the empty view.
    void refresh(bool loading);

    // A row was clicked.
    std::function<void(const GroupMemberSimpleInfo&)> onRow;
    // When set, a click on a row's avatar comes here instead of onRow.
    std::function<void(const GroupMemberSimpleInfo&)> onAvatar;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MemberListModel* _model;
    MemberRowDelegate* _delegate;
    QListView* _list;
    QLineEdit* _search = nullptr;
    QStackedLayout* _stack;
    QWidget* _spinner;
    QWidget* _empty;
    // Where the last click ended, in the list's viewport.
    QPoint _lastRelease;
};
