/*
 * Keeps a member list as three parallel views: the full rows, their lower-cased names (and ids
 * while id search is on) built once per setMembers, and _shown, the indexes into the full rows
 * that pass the current query. Every view row is mapped through _shown, so memberAt, data and
 * rowCount only ever see filtered rows. The selection is held twice, as an ordered list for
 * callers and a set for lookups, and each mutation updates both before changedAll repaints the
 * shown rows.
 */
#include "pages/groups/member_list_model.h"

#include "pages/groups/lower_case_search.h"

void MemberListModel::setMembers(QList<GroupMemberSimpleInfo> members) {
    // A full reset, because the row count and every index into _shown change together.
    beginResetModel();
    _members = std::move(members);
    _lowerNames.clear();
    _lowerNames.reserve(_members.size());
    _lowerIds.clear();
    // The ids present in the new rows; selected ids not among them are dropped below, keeping pick
    // order, so a selection of [b, a] with only a still listed becomes [a].
    QSet<QString> listed;
    listed.reserve(_members.size());
    for (const GroupMemberSimpleInfo& m : _members) {
        _lowerNames.append(m.displayName().toLower());
        // _lowerIds is built only while id search is on, and applyQuery passes it only then, so it
        // never has to match _lowerNames in size otherwise.
        if (_searchIds) {
            _lowerIds.append(m.userId.toLower());
        }
        listed.insert(m.userId);
    }
    QStringList kept;
    for (const QString& id : std::as_const(_selected)) {
        if (listed.contains(id)) {
            kept.append(id);
        }
    }
    _selected = kept;
    _selectedSet = QSet<QString>(kept.begin(), kept.end());
    // The query is applied inside the reset, so the view learns the filtered row count once.
    applyQuery();
    endResetModel();
}

const GroupMemberSimpleInfo* MemberListModel::memberAt(int row) const {
    if (row < 0 || row >= _shown.size()) {
        return nullptr;
    }
    return &_members[_shown[row]];
}

void MemberListModel::setQuery(const QString& query) {
    const QString lower = query.toLower();
    // Comparing lower-cased forms means typing "Ann" after "ann" causes no reset.
    if (lower == _query) {
        return;
    }
    beginResetModel();
    _query = lower;
    applyQuery();
    endResetModel();
}

void MemberListModel::applyQuery() {
    _shown = LowerCaseSearch::rows(_lowerNames, _query, _searchIds ? &_lowerIds : nullptr);
}

void MemberListModel::setSearchesUserIds(bool searches) {
    if (searches == _searchIds) {
        return;
    }
    _searchIds = searches;
    // Feeds the current rows back through setMembers so _lowerIds is rebuilt or cleared to match
    // the flag; the query and the still-listed selection carry over.
    setMembers(std::move(_members));
}

void MemberListModel::setSelectable(std::function<bool(const GroupMemberSimpleInfo&)> selectable) {
    _selectable = std::move(selectable);
    changedAll();
}

bool MemberListModel::isSelectable(const GroupMemberSimpleInfo& member) const {
    return !_selectable || _selectable(member);
}

void MemberListModel::toggle(const QString& userId) {
    // remove reports whether the id was picked, so one lookup decides between dropping and
    // picking.
    if (_selectedSet.remove(userId)) {
        _selected.removeOne(userId);
    } else {
        // Searches all rows, not only shown ones; an unknown id or a row the predicate refuses
        // returns without a repaint.
        const auto it = std::find_if(_members.cbegin(), _members.cend(),
                                     [&](const GroupMemberSimpleInfo& m) { return m.userId == userId; });
        if (it == _members.cend() || !isSelectable(*it)) {
            return;
        }
        _selected.append(userId);
        _selectedSet.insert(userId);
    }
    changedAll();
}

void MemberListModel::clearSelection() {
    if (_selected.isEmpty()) {
        return;
    }
    _selected.clear();
    _selectedSet.clear();
    changedAll();
}

void MemberListModel::deselect(const QStringList& ids) {
    for (const QString& id : ids) {
        if (_selectedSet.remove(id)) {
            _selected.removeOne(id);
        }
    }
    changedAll();
}

void MemberListModel::toggleSelectAll() {
    QStringList candidates;
    bool allPicked = true;
    // Only shown rows count: with a query showing a and b, both picked, and c picked earlier
    // outside the search, the call drops a and b and leaves c.
    for (const int i : std::as_const(_shown)) {
        const GroupMemberSimpleInfo& m = _members[i];
        if (isSelectable(m)) {
            candidates.append(m.userId);
            allPicked = allPicked && _selectedSet.contains(m.userId);
        }
    }
    // No selectable shown row means nothing to pick or drop, so nothing is repainted.
    if (candidates.isEmpty()) {
        return;
    }
    if (allPicked) {
        const QSet<QString> drop(candidates.begin(), candidates.end());
        _selected.removeIf([&](const QString& id) { return drop.contains(id); });
        _selectedSet.subtract(drop);
    } else {
        for (const QString& id : std::as_const(candidates)) {
            if (!_selectedSet.contains(id)) {
                _selected.append(id);
                _selectedSet.insert(id);
            }
        }
    }
    changedAll();
}

void MemberListModel::setBusyId(const QString& userId) {
    if (_busyId != userId) {
        _busyId = userId;
        changedAll();
    }
}

int MemberListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(_shown.size());
}

QVariant MemberListModel::data(const QModelIndex& index, int role) const {
    const GroupMemberSimpleInfo* m = memberAt(index.row());
    if (m == nullptr) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return m->displayName();
        case SelectedRole:
            return _selectedSet.contains(m->userId);
        case SelectableRole:
            return isSelectable(*m);
        case BusyRole:
            // An empty busy id matches no row.
            return !_busyId.isEmpty() && _busyId == m->userId;
        default:
            return {};
    }
}

// Repaints every shown row, since selection, selectability and busy state can change any of them;
// with no shown rows there is no index(0) to report, so nothing is emitted.
void MemberListModel::changedAll() {
    if (!_shown.isEmpty()) {
        emit dataChanged(index(0), index(static_cast<int>(_shown.size()) - 1));
    }
}
