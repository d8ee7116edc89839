#pragma once

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

class AppBar;
class Button;
class FilledTextField;
class MemberListPane;
class SelectedChipsView;
class Spinner;
class StateView;
class StyledLabel;

// Invites friends who are not yet members into a group, one call per person in the order they were
// picked. Those whose invitation went through leave the selection, so sending again after a partial
// failure asks only for the rest. With the member ids of the caller it reads no member list;
// without, it reads every member itself. Pops with true once everyone picked was invited.
class InviteMemberPage : public QWidget {
    Q_OBJECT

public:
    InviteMemberPage(QString localGroupId, QString groupName, QStringList memberIds,
                     QWidget* parent = nullptr);

    MemberListPane* pane() const { return _pane; }
    FilledTextField* searchField() const { return _search; }
    SelectedChipsView* chips() const { return _chips; }
    bool sending() const { return _sending; }

    bool loading() const { return _loading; }
    // Reads the members (unless the caller gave them) and the contacts without blocking; a newer
    // load overtakes an older one.
    QCoro::Task<> loadCandidates();
    QCoro::Task<> _sendInvites();

private:
    void refresh();

    const QString _localGroupId;
    const QString _groupName;
    const QStringList _memberIds;
    bool _loading = false;
    quint64 _loadGeneration = 0;
    bool _sending = false;
    QSet<QString> _invited;
    AppBar* _bar;
    Button* _invite;
    Spinner* _spinner;
    QWidget* _panel;
    StyledLabel* _selectedTitle;
    SelectedChipsView* _chips;
    FilledTextField* _search;
    MemberListPane* _pane;
    StateView* _empty;
};
