#include "widgets/contacts/user_list_model.h"

void UserListModel::setUsers(const QList<UserSimpleInfo>& users, bool footer) {
    const qsizetype old = _users.size();
    const bool appended =
        users.size() >= old && old > 0 && users[0] == _users[0] && users[old - 1] == _users[old - 1];
    if (!appended) {
        if (users == _users && footer == _footer) {
            return;
        }
        beginResetModel();
        _users = users;
        _footer = footer;
        endResetModel();
        return;
    }
    // A next page: rows are inserted behind the ones shown, so the view keeps its place.
    if (_footer) {
        beginRemoveRows({}, static_cast<int>(old), static_cast<int>(old));
        _footer = false;
        endRemoveRows();
    }
    if (users.size() > old) {
        beginInsertRows({}, static_cast<int>(old), static_cast<int>(users.size()) - 1);
        _users = users;
        endInsertRows();
    }
    if (footer) {
        beginInsertRows({}, static_cast<int>(_users.size()), static_cast<int>(_users.size()));
        _footer = true;
        endInsertRows();
    }
}

void UserListModel::setSelected(const QSet<QString>& ids) {
    _selected = ids;
    if (!_users.isEmpty()) {
        Q_EMIT dataChanged(index(0), index(static_cast<int>(_users.size()) - 1), {SelectedRole});
    }
}

const UserSimpleInfo* UserListModel::userAt(int row) const {
    return row >= 0 && row < _users.size() ? &_users[row] : nullptr;
}

int UserListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_users.size()) + (_footer ? 1 : 0);
}

QVariant UserListModel::data(const QModelIndex& index, int role) const {
    const UserSimpleInfo* u = userAt(index.row());
    switch (role) {
        case FooterRole:
            return u == nullptr;
        case SelectedRole:
            return u != nullptr && _selected.contains(u->userId);
        case Qt::DisplayRole:
            return u != nullptr ? u->displayName() : QVariant();
        case Qt::AccessibleTextRole:
            return u != nullptr ? u->displayName() : QVariant();
        default:
            return {};
    }
}
