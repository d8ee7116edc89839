#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include "models/group_simple_info.h"

// The user's groups as one virtualised list, filtered by a part of the name in any case, in the order
// the relay gave them. Names are lower-cased once when the rows arrive.
class GroupListModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setGroups(QList<GroupSimpleInfo> groups);
    const QList<GroupSimpleInfo>& groups() const { return _groups; }
    void setQuery(const QString& query);
    const QString& query() const { return _query; }

    const GroupSimpleInfo* groupAt(int row) const;
    int shownCount() const { return static_cast<int>(_shown.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    void applyQuery();

    QList<GroupSimpleInfo> _groups;
    QList<QString> _lowerNames;
    QList<int> _shown;
    QString _query;
};
