#pragma once

#include <QAbstractListModel>
#include <QList>

#include "models/message.h"

// The hits of one message search, in the core library's order, for a virtualised view.
class SearchHitModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setHits(QList<Message> hits);
    const QList<Message>& hits() const { return _hits; }
    const Message* hitAt(int row) const;
    // The hits stay; the snippets are marked again for a new query.
    void requery();

private:
    QList<Message> _hits;
};
