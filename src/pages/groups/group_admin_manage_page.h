#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "models/group_member_simple_info.h"

class AppBar;
class MemberListPane;
class StyledLabel;

// The owner's screen for administrators: every member but the owner, administrators marked; a tap
// (after a confirmation) promotes a member or revokes an administrator, one member at a time.
class GroupAdminManagePage : public QWidget {
    Q_OBJECT

public:
    explicit GroupAdminManagePage(QString localGroupId, QWidget* parent = nullptr);

    MemberListPane* pane() const { return _pane; }
    // "Admin N / M" under the title; empty while loading or with nobody besides the owner.
    QString countLine() const;

    QCoro::Task<> loadMembers();
    QCoro::Task<> toggleAdmin(GroupMemberSimpleInfo member);

private:
    QCoro::Task<> confirmToggleAdmin(GroupMemberSimpleInfo member);
    void refresh();

    const QString _localGroupId;
    bool _loading = true;
    int _loadGeneration = 0;
    AppBar* _bar;
    StyledLabel* _count;
    MemberListPane* _pane;
};
