/*
 * setUsers chooses the smallest change it can report to the view. It appends when the new list
 * extends the old one, repaints in place when the list has the same size and footer, and resets
 * otherwise.
 */
#include "widgets/contacts/user_list_model.h"

#include <algorithm>

void UserListModel::setUsers(const QList<UserSimpleInfo>& users, bool footer) {
    const qsizetype old = _users.size();
    // An empty model never counts as appended. For example, 50 shown rows plus a footer, followed
    // by 100 rows with a footer, removes the footer row 50, inserts rows 50–99, and adds the
    // footer again at row 100.
    const bool appended =
        old > 0 && users.size() >= old && std::equal(_users.begin(), _users.end(), users.begin());
    if (appended) {
        // A next page: rows are inserted behind the ones shown, so the view keeps its place.
        if (_footer && (users.size() > old || !footer)) {
            beginRemoveRows({}, static_cast<int>(old), static_cast<int>(old));
            _footer = false;
            endRemoveRows();
        }
        if (users.size() > old) {
            beginInsertRows({}, static_cast<int>(old), static_cast<int>(users.size()) - 1);
            _users = users;
            endInsertRows();
        }
        if (footer && !_footer) {
            beginInsertRows({}, static_cast<int>(_users.size()), static_cast<int>(_users.size()));
            _footer = true;
            endInsertRows();
        }
        return;
    }
    // This is reached only when the leading rows differ; with an unchanged count and footer, a
    // dataChanged notice is enough.
    if (users.size() == old && footer == _footer && old > 0) {
        // The same rows read again (a remark or a name changed): repainted in place.
        _users = users;
        Q_EMIT dataChanged(index(0), index(static_cast<int>(old) - 1));
        return;
    }
    // Anything else, such as a new search with a different count, resets the view.
    beginResetModel();
    _users = users;
    _footer = footer;
    endResetModel();
}

void UserListModel::setSelected(const QSet<QString>& ids) {
    _selected = ids;
    if (!_users.isEmpty()) {
        // Only SelectedRole is announced, and the footer row is left out.
        Q_EMIT dataChanged(index(0), index(static_cast<int>(_users.size()) - 1), {SelectedRole});
    }
}

// Rows out of range, including the footer row, give nullptr. data() relies on this to recognise
// the footer.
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
