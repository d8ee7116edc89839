#pragma once

#include <QAbstractListModel>
#include <QSet>

#include "models/user_simple_info.h"

// The rows of a virtualised list of users, with an optional progress row at the end. Only the rows
// in view are ever painted, so ten thousand search hits cost no widgets.
class UserListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { FooterRole = Qt::UserRole + 1, SelectedRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows; rows already shown that stay at the same place are not reset, so the view
    // keeps its position.
    void setUsers(const QList<UserSimpleInfo>& users, bool footer);
    void setSelected(const QSet<QString>& ids);
    const UserSimpleInfo* userAt(int row) const;
    int userCount() const { return static_cast<int>(_users.size()); }
    bool hasFooter() const { return _footer; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<UserSimpleInfo> _users;
    QSet<QString> _selected;
    bool _footer = false;
};
