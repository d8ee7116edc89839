#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class AppBar;
class Button;
class MemberListPane;
class CheckBox;

// All members of a group, searchable by name; a manager picks members (never the owner) and removes
// them in one call, optionally banning them for good. Pops with true after a removal.
class GroupMemberManagePage : public QWidget {
    Q_OBJECT

public:
    GroupMemberManagePage(QString localGroupId, bool canManage, QWidget* parent = nullptr);

    MemberListPane* pane() const { return _pane; }
    bool permanentBan() const { return _permanentBan; }
    void setPermanentBan(bool ban);

    QCoro::Task<> loadMembers();
    QCoro::Task<> removeSelected();

private:
    void refresh();

    const QString _localGroupId;
    const bool _canManage;
    bool _loading = true;
    bool _removing = false;
    bool _permanentBan = false;
    int _loadGeneration = 0;
    AppBar* _bar;
    Button* _selectAll;
    MemberListPane* _pane;
    QWidget* _bottomBar;
    CheckBox* _ban;
    Button* _remove;
};
