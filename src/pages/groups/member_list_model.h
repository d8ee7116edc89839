#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>

#include "models/group_member_simple_info.h"

// The rows of every member list of the group screens (members, administrators, bans, invitation
// candidates): one virtualised model so that a group of 5,000 costs no widget per row. Names are
// lower-cased once when the rows arrive, so a search keystroke is one pass of substring tests; the
// selection keeps the order in which rows were picked, because removals and invitations send ids
// in that order.
class MemberListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { SelectedRole = Qt::UserRole + 1, SelectableRole, BusyRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces every row; the search text stays and is applied to the new rows, the selection keeps
    // only ids that are still listed.
    void setMembers(QList<GroupMemberSimpleInfo> members);
    const QList<GroupMemberSimpleInfo>& members() const { return _members; }
    // The member shown at `row`, or null.
    const GroupMemberSimpleInfo* memberAt(int row) const;
    int shownCount() const { return static_cast<int>(_shown.size()); }

    // Shows the members whose display name, lower-cased, contains `query` lower-cased; empty: all.
    void setQuery(const QString& query);
    const QString& query() const { return _query; }

    // Which rows may be picked; every row when unset.
    void setSelectable(std::function<bool(const GroupMemberSimpleInfo&)> selectable);
    bool isSelectable(const GroupMemberSimpleInfo& member) const;

    // Picks or drops one member (unselectable members are never picked).
    void toggle(const QString& userId);
    bool isSelected(const QString& userId) const { return _selectedSet.contains(userId); }
    // The picked ids in the order they were picked.
    const QStringList& selectedIds() const { return _selected; }
    void clearSelection();
    // Drops the given ids from the selection (e.g. the invitations that succeeded).
    void deselect(const QStringList& ids);
    // Picks every selectable shown row; when all of them are already picked, drops exactly those.
    // Ids picked outside the current search stay picked either way.
    void toggleSelectAll();

    // The row whose action is under way (its trailing mark turns into progress); empty: none.
    void setBusyId(const QString& userId);
    const QString& busyId() const { return _busyId; }

    // Searches match the user id as well as the name (the invitation candidates); off by default.
    void setSearchesUserIds(bool searches);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void applyQuery();
    void changedAll();

    QList<GroupMemberSimpleInfo> _members;
    QList<QString> _lowerNames;
    QList<QString> _lowerIds;  // filled only while searches match ids
    bool _searchIds = false;
    QList<int> _shown;
    QString _query;
    QStringList _selected;
    QSet<QString> _selectedSet;
    QString _busyId;
    std::function<bool(const GroupMemberSimpleInfo&)> _selectable;
};
