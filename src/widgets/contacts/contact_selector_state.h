#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "models/contact_select_data.h"
#include "widgets/contacts/ordered_selection.h"

// What the contact selector offers and what is chosen, without pixels: the loaded lists, the ones that
// pass the search text, and the chosen users and groups in the order chosen. A user listed among
// recent contacts and friends is one target.
class ContactSelectorState {
public:
    explicit ContactSelectorState(bool includeGroups) : _includeGroups(includeGroups) {}

    // The lists as loaded; groups are ignored unless the selector offers them.
    void setData(const ContactSelectData& data);
    // Keeps the users whose lower-cased display name contains the lower-cased text, or whose id
    // (as stored) does; groups by their lower-cased name. The text is not trimmed.
    void applyFilter(const QString& text);

    void toggleUser(const QString& userId);
    void toggleGroup(const QString& localGroupId);
    // A chip's key: "U_" + user id or "G_" + local group id. Unknown targets are left alone.
    void removeChip(const QString& key);

    // One chip per chosen target, in the order chosen.
    struct Chip {
        QString key;
        QString label;  // empty: unknown
    };
    QList<Chip> chips() const;

    bool includeGroups() const { return _includeGroups; }
    bool isUserSelected(const QString& userId) const { return _users.contains(userId); }
    bool isGroupSelected(const QString& id) const { return _groups.contains(id); }
    const QStringList& selectedUserIds() const { return _users.ids(); }
    const QStringList& selectedGroupIds() const { return _groups.ids(); }

    const QList<UserSimpleInfo>& filteredRecent() const { return _filteredRecent; }
    const QList<UserSimpleInfo>& filteredFriends() const { return _filteredFriends; }
    const QList<GroupSimpleInfo>& filteredGroups() const { return _filteredGroups; }

private:
    const UserSimpleInfo* findUser(const QString& id) const;
    const GroupSimpleInfo* findGroup(const QString& id) const;

    bool _includeGroups;
    ContactSelectData _data;
    QList<UserSimpleInfo> _filteredRecent, _filteredFriends;
    QList<GroupSimpleInfo> _filteredGroups;
    OrderedSelection _users, _groups;
    QStringList _keys;
};
