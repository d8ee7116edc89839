#pragma once

#include <QAbstractListModel>
#include <QList>

#include <memory>
#include <vector>

#include "models/conversation.h"

// The rows of the conversation list for a virtualised view. New contents are applied as a diff keyed
// by chat id (moves, inserts, removals and changed rows), never as a reset once rows exist, so the
// view keeps its scroll position, selection and hover across reloads. An optional first row holds the
// announcement banners.
class ConversationListModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Row {
        Conversation conversation;
        bool pinned = false;
        bool muted = false;
        bool operator==(const Row&) const = default;
    };

    enum Roles { ChatIdRole = Qt::UserRole + 1, BannerRole };

    explicit ConversationListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Applies the rows in their new order, with or without the banner row first.
    void apply(const QList<Row>& rows, bool withBanner);
    // One row changed without a reload: it was conversation row `from` and is now row `to` (-1: not
    // there before, or not any more) with the contents `row`; the other rows keep their order. A row
    // that only changes its place is told to views as a change of the rows from its old place to its
    // new one, which all have the same height: a view repaints them without laying out every row
    // again. Persistent indexes (a view's current and hovered row, say) still follow their rows.
    void applyMove(qsizetype from, qsizetype to, const Row& row);

    bool hasBanner() const { return _banner; }
    // The conversation row at a view row (the banner row, if any, is not one).
    const Row* rowAt(int viewRow) const;
    int conversationCount() const { return static_cast<int>(_rows.size()); }
    // How many structural changes the last apply made (for tests of in-place updates).
    int lastResets() const { return _resets; }

private:
    int offset() const { return _banner ? 1 : 0; }

    // Each row on its own, so moving one past thousands of others moves pointers, not rows.
    std::vector<std::unique_ptr<Row>> _rows;
    bool _banner = false;
    int _resets = 0;
};
