#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

class AppBar;
class Button;
class MemberListPane;

// The users banned from a group for good; the owner picks some or all and lifts their bans in one call.
class GroupBannedMembersPage : public QWidget {
    Q_OBJECT

public:
    explicit GroupBannedMembersPage(QString localGroupId, QWidget* parent = nullptr);

    MemberListPane* pane() const { return _pane; }

    QCoro::Task<> loadBannedMembers();
    QCoro::Task<> unblockSelected();

private:
    void refresh();

    const QString _localGroupId;
    bool _loading = true;
    bool _unblocking = false;
    int _loadGeneration = 0;
    AppBar* _bar;
    Button* _selectAll;
    MemberListPane* _pane;
    QWidget* _bottomBar;
    Button* _unblock;
};
