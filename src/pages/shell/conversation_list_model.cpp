#include "pages/shell/conversation_list_model.h"

#include <QHash>
#include <QSet>

ConversationListModel::ConversationListModel(QObject* parent) : QAbstractListModel(parent) {}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_rows.size()) + offset();
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    if (_banner && index.row() == 0) {
        return role == BannerRole ? QVariant(true) : QVariant();
    }
    const Row* row = rowAt(index.row());
    if (row == nullptr) {
        return {};
    }
    switch (role) {
        case ChatIdRole:
            return row->conversation.chatId;
        case BannerRole:
            return false;
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return row->conversation.displayName.isEmpty() ? row->conversation.chatId
                                                           : row->conversation.displayName;
        default:
            return {};
    }
}

const ConversationListModel::Row* ConversationListModel::rowAt(int viewRow) const {
    const int i = viewRow - offset();
    if (i < 0 || i >= _rows.size()) {
        return nullptr;
    }
    return &_rows[i];
}

void ConversationListModel::apply(const QList<Row>& rows, bool withBanner) {
    _resets = 0;
    if (_rows.isEmpty() && !_banner) {
        // Nothing is shown yet: one reset is the cheapest way to fill the view.
        beginResetModel();
        _rows = rows;
        _banner = withBanner;
        endResetModel();
        _resets = 1;
        return;
    }
    if (_banner != withBanner) {
        if (withBanner) {
            beginInsertRows({}, 0, 0);
            _banner = true;
            endInsertRows();
        } else {
            beginRemoveRows({}, 0, 0);
            _banner = false;
            endRemoveRows();
        }
    }
    const int off = offset();
    // Rows whose chat is gone, from the bottom up.
    QSet<QString> wanted;
    wanted.reserve(rows.size());
    for (const Row& r : rows) {
        wanted.insert(r.conversation.chatId);
    }
    for (int i = static_cast<int>(_rows.size()) - 1; i >= 0; --i) {
        if (!wanted.contains(_rows[i].conversation.chatId)) {
            beginRemoveRows({}, i + off, i + off);
            _rows.removeAt(i);
            endRemoveRows();
        }
    }
    // Walk the new order: a row already in place is updated, one further down moves up, a new one is
    // inserted. A moved row keeps its identity in the view.
    for (int i = 0; i < rows.size(); ++i) {
        const Row& target = rows[i];
        if (i < _rows.size() && _rows[i].conversation.chatId == target.conversation.chatId) {
            if (!(_rows[i] == target)) {
                _rows[i] = target;
                const QModelIndex idx = index(i + off);
                emit dataChanged(idx, idx);
            }
            continue;
        }
        int found = -1;
        for (int j = i + 1; j < _rows.size(); ++j) {
            if (_rows[j].conversation.chatId == target.conversation.chatId) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            beginMoveRows({}, found + off, found + off, {}, i + off);
            _rows.move(found, i);
            endMoveRows();
            if (!(_rows[i] == target)) {
                _rows[i] = target;
                const QModelIndex idx = index(i + off);
                emit dataChanged(idx, idx);
            }
        } else {
            beginInsertRows({}, i + off, i + off);
            _rows.insert(i, target);
            endInsertRows();
        }
    }
}

void ConversationListModel::applyMove(qsizetype from, qsizetype to, const Row& row) {
    _resets = 0;
    const int off = offset();
    if (from >= 0 && to < 0) {
        beginRemoveRows({}, int(from) + off, int(from) + off);
        _rows.removeAt(from);
        endRemoveRows();
        return;
    }
    if (to < 0) {
        return;
    }
    if (from < 0) {
        beginInsertRows({}, int(to) + off, int(to) + off);
        _rows.insert(to, row);
        endInsertRows();
        return;
    }
    if (from != to) {
        // The destination is given in the rows before the move: below the row itself when moving down.
        const int destination = int(to > from ? to + 1 : to) + off;
        beginMoveRows({}, int(from) + off, int(from) + off, {}, destination);
        _rows.move(from, to);
        endMoveRows();
    }
    if (!(_rows[to] == row)) {
        _rows[to] = row;
        const QModelIndex idx = index(int(to) + off);
        emit dataChanged(idx, idx);
    }
}
