/*
 * Holds the hits of one search as a flat list and gives each row's chat id for display and
 * accessibility. setHits swaps the whole list inside a model reset, and requery repaints every row
 * without changing it.
 */
#include "pages/shell/search_hit_model.h"

int SearchHitModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_hits.size());
}

QVariant SearchHitModel::data(const QModelIndex& index, int role) const {
    const Message* hit = hitAt(index.row());
    // Rows out of range and any other role give an invalid QVariant.
    if (hit == nullptr || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
        return {};
    }
    return hit->chatId;
}

void SearchHitModel::setHits(QList<Message> hits) {
    beginResetModel();
    _hits = std::move(hits);
    endResetModel();
}

const Message* SearchHitModel::hitAt(int row) const {
    return row >= 0 && row < _hits.size() ? &_hits[row] : nullptr;
}

void SearchHitModel::requery() {
    if (!_hits.isEmpty()) {
        emit dataChanged(index(0), index(static_cast<int>(_hits.size()) - 1));
    }
}
