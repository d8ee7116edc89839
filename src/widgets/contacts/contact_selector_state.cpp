/*
 * Holds the selector's loaded lists, their filtered copies and the chosen targets. setData
 * replaces the lists and resets the filter. applyFilter rebuilds the three filtered lists from the
 * loaded ones. The toggles keep each kind's selection and a shared list of prefixed keys in step.
 * chips reads that key list back as labels, looking each target up in the loaded data.
 */
#include "widgets/contacts/contact_selector_state.h"

namespace {

// q is already lower-cased, but the id is compared as stored, so capital letters in an id can
// never be matched.
bool userPasses(const UserSimpleInfo& u, const QString& q) {
    return q.isEmpty() || u.displayName().toLower().contains(q) || u.userId.contains(q);
}

}  // namespace

void ContactSelectorState::setData(const ContactSelectData& data) {
    _data = data;
    // Without groups offered, they are dropped at load, so neither the filter nor findGroup ever
    // sees them.
    if (!_includeGroups) {
        _data.groups.clear();
    }
    // New data starts unfiltered. A caller holding search text must call applyFilter again
    // afterwards.
    applyFilter(QString());
}

void ContactSelectorState::applyFilter(const QString& text) {
    const QString q = text.toLower();
    _filteredRecent.clear();
    _filteredFriends.clear();
    _filteredGroups.clear();
    for (const UserSimpleInfo& u : _data.recentContacts) {
        if (userPasses(u, q)) {
            _filteredRecent.append(u);
        }
    }
    for (const UserSimpleInfo& u : _data.allFriends) {
        if (userPasses(u, q)) {
            _filteredFriends.append(u);
        }
    }
    for (const GroupSimpleInfo& g : _data.groups) {
        if (q.isEmpty() || g.name.toLower().contains(q)) {
            _filteredGroups.append(g);
        }
    }
}

void ContactSelectorState::toggleUser(const QString& userId) {
    const QString key = QStringLiteral("U_") + userId;
    // The key is appended when toggle returns true and removed otherwise. This keeps _keys in step
    // with _users and in the order targets were chosen.
    if (_users.toggle(userId)) {
        _keys.append(key);
    } else {
        _keys.removeOne(key);
    }
}

void ContactSelectorState::toggleGroup(const QString& localGroupId) {
    // Group toggles are ignored entirely when groups are not offered, so no "G_" key can appear.
    if (!_includeGroups) {
        return;
    }
    const QString key = QStringLiteral("G_") + localGroupId;
    if (_groups.toggle(localGroupId)) {
        _keys.append(key);
    } else {
        _keys.removeOne(key);
    }
}

void ContactSelectorState::removeChip(const QString& key) {
    // Drops the two-character prefix, so "U_42" gives the id "42".
    const QString id = key.mid(2);
    if (key.startsWith(QLatin1String("U_"))) {
        // Only a target still present in the loaded data is removed. A chosen id missing from the
        // lists stays chosen.
        if (findUser(id) != nullptr && _users.contains(id)) {
            toggleUser(id);
        }
    } else if (findGroup(id) != nullptr && _groups.contains(id)) {
        toggleGroup(id);
    }
}

QList<ContactSelectorState::Chip> ContactSelectorState::chips() const {
    QList<Chip> out;
    for (const QString& key : _keys) {
        const QString id = key.mid(2);
        QString label;
        if (key.startsWith(QLatin1String("U_"))) {
            if (const UserSimpleInfo* u = findUser(id)) {
                label = u->displayName();
            }
        } else if (const GroupSimpleInfo* g = findGroup(id)) {
            label = g->name;
        }
        // A target not found in the loaded data still gets a chip, with an empty label.
        out.append({key, label});
    }
    return out;
}

const UserSimpleInfo* ContactSelectorState::findUser(const QString& id) const {
    // Friends are searched before recent contacts, so an id found in both yields the friend entry.
    for (const auto* list : {&_data.allFriends, &_data.recentContacts}) {
        for (const UserSimpleInfo& u : *list) {
            if (u.userId == id) {
                return &u;
            }
        }
    }
    return nullptr;
}

const GroupSimpleInfo* ContactSelectorState::findGroup(const QString& id) const {
    for (const GroupSimpleInfo& g : _data.groups) {
        if (g.localGroupId == id) {
            return &g;
        }
    }
    return nullptr;
}
