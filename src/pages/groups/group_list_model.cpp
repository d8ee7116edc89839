/*
 * Keeps the relay's groups together with a lower-cased copy of each name and a list of indices of
 * the rows that match the current query. Views read rows only through those indices. setGroups and
 * setQuery both rebuild the indices inside a model reset, so attached views drop their old rows
 * before the list changes.
 */
#include "pages/groups/group_list_model.h"

#include "pages/groups/lower_case_search.h"

void GroupListModel::setGroups(QList<GroupSimpleInfo> groups) {
    beginResetModel();
    _groups = std::move(groups);
    // _lowerNames stays index-aligned with _groups, so every index in _shown addresses both lists.
    _lowerNames.clear();
    _lowerNames.reserve(_groups.size());
    for (const GroupSimpleInfo& g : std::as_const(_groups)) {
        _lowerNames.append(g.name.toLower());
    }
    applyQuery();
    endResetModel();
}

void GroupListModel::setQuery(const QString& query) {
    const QString lower = query.toLower();
    // The query is compared and stored lower-cased, so changing "ab" to "AB" leaves the rows as
    // they are and sends no reset.
    if (lower == _query) {
        return;
    }
    beginResetModel();
    _query = lower;
    applyQuery();
    endResetModel();
}

void GroupListModel::applyQuery() {
    _shown = LowerCaseSearch::rows(_lowerNames, _query);
}

const GroupSimpleInfo* GroupListModel::groupAt(int row) const {
    // row is a position among the shown rows, and _shown maps it to its index in _groups; a
    // negative row or one past the shown count gives null.
    return row >= 0 && row < _shown.size() ? &_groups[_shown[row]] : nullptr;
}

int GroupListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_shown.size());
}

QVariant GroupListModel::data(const QModelIndex& index, int role) const {
    const GroupSimpleInfo* g = groupAt(index.row());
    if (g == nullptr || role != Qt::DisplayRole) {
        return {};
    }
    return g->name;
}
