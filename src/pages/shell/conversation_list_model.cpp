#include "pages/shell/conversation_list_model.h"

#include <QHash>
#include <QSet>

#include <algorithm>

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
    if (i < 0 || i >= qsizetype(_rows.size())) {
        return nullptr;
    }
    return _rows[i].get();
}

namespace {

using Rows = std::vector<std::unique_ptr<ConversationListModel::Row>>;

// Moves the row at `from` to `to`, the rows in between shifting by one.
void shiftRow(Rows& rows, qsizetype from, qsizetype to) {
    const auto b = rows.begin();
    if (from < to) {
        std::rotate(b + from, b + from + 1, b + to + 1);
    } else if (to < from) {
        std::rotate(b + to, b + from, b + from + 1);
    }
}

}  // namespace

void ConversationListModel::apply(const QList<Row>& rows, bool withBanner) {
    _resets = 0;
    if (_rows.empty() && !_banner) {
        // Nothing is shown yet: one reset is the cheapest way to fill the view.
        beginResetModel();
        _rows.clear();
        _rows.reserve(rows.size());
        for (const Row& r : rows) {
            _rows.push_back(std::make_unique<Row>(r));
        }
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
        if (!wanted.contains(_rows[i]->conversation.chatId)) {
            beginRemoveRows({}, i + off, i + off);
            _rows.erase(_rows.begin() + i);
            endRemoveRows();
        }
    }
    // Walk the new order: a row already in place is updated, one further down moves up, a new one is
    // inserted. A moved row keeps its identity in the view.
    for (int i = 0; i < rows.size(); ++i) {
        const Row& target = rows[i];
        if (i < qsizetype(_rows.size()) && _rows[i]->conversation.chatId == target.conversation.chatId) {
            if (!(*_rows[i] == target)) {
                *_rows[i] = target;
                const QModelIndex idx = index(i + off);
                emit dataChanged(idx, idx);
            }
            continue;
        }
        int found = -1;
        for (int j = i + 1; j < qsizetype(_rows.size()); ++j) {
            if (_rows[j]->conversation.chatId == target.conversation.chatId) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            beginMoveRows({}, found + off, found + off, {}, i + off);
            shiftRow(_rows, found, i);
            endMoveRows();
            if (!(*_rows[i] == target)) {
                *_rows[i] = target;
                const QModelIndex idx = index(i + off);
                emit dataChanged(idx, idx);
            }
        } else {
            beginInsertRows({}, i + off, i + off);
            _rows.insert(_rows.begin() + i, std::make_unique<Row>(target));
            endInsertRows();
        }
    }
}

void ConversationListModel::applyMove(qsizetype from, qsizetype to, const Row& row) {
    _resets = 0;
    const int off = offset();
    if (from >= 0 && to < 0) {
        beginRemoveRows({}, int(from) + off, int(from) + off);
        _rows.erase(_rows.begin() + from);
        endRemoveRows();
        return;
    }
    if (to < 0) {
        return;
    }
    if (from < 0) {
        beginInsertRows({}, int(to) + off, int(to) + off);
        _rows.insert(_rows.begin() + to, std::make_unique<Row>(row));
        endInsertRows();
        return;
    }
    const bool changed = !(*_rows[from] == row);
    if (changed) {
        *_rows[from] = row;
    }
    if (from == to) {
        if (changed) {
            const QModelIndex idx = index(int(to) + off);
            emit dataChanged(idx, idx);
        }
        return;
    }
    // A move would have the view lay out every row again to find their places, which stay the same:
    // only the contents of the rows from `from` to `to` change. The persistent indexes among them are
    // moved along, as a move would.
    shiftRow(_rows, from, to);
    const int first = int(std::min(from, to)) + off;
    const int last = int(std::max(from, to)) + off;
    const int shift = from < to ? -1 : 1;
    const QModelIndexList persistent = persistentIndexList();
    QModelIndexList before;
    QModelIndexList after;
    for (const QModelIndex& p : persistent) {
        if (p.row() < first || p.row() > last) {
            continue;
        }
        before.append(p);
        after.append(index(p.row() == int(from) + off ? int(to) + off : p.row() + shift, p.column()));
    }
    changePersistentIndexList(before, after);
    emit dataChanged(index(first), index(last));
}
