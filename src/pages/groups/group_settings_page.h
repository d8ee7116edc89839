#pragma once

#include <QHash>
#include <QSet>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

#include "common/subscription.h"
#include "models/group_page_info.h"
#include "pages/groups/group_header_state.h"
#include "pages/groups/group_role_rules.h"

class AppBar;
class Badge;
class Button;
class GroupHeaderWidget;
class ListTile;
class QStackedLayout;
class StateView;
class ToggleSwitch;

// One group's settings: the header (edited in place by the owner) and the entries the viewer's role
// allows (GroupRoleRules). It reloads when the core says the group or its members changed, so a
// demoted administrator loses the tools at once and the member count stays true. Every action runs
// once at a time with its entry disabled until the reply; a refusal shows the reply's message.
class GroupSettingsPage : public QWidget {
    Q_OBJECT

public:
    GroupSettingsPage(QString localGroupId, QString groupName, QWidget* parent = nullptr);

    const QString& localGroupId() const { return _localGroupId; }
    bool isLoading() const { return _loading; }
    bool isEditing() const { return _editing; }
    GroupRoleRules::Role role() const { return _role; }
    const std::optional<GroupPageInfo>& pageInfo() const { return _pageInfo; }
    GroupHeaderState& header() { return _header; }
    // The entry's row, or null when the role does not show it.
    ListTile* tile(GroupRoleRules::Entry entry) const;
    bool isRunning(GroupRoleRules::Entry entry) const { return _running.contains(static_cast<int>(entry)); }

    QCoro::Task<> loadGroupInfo();
    QCoro::Task<> setSlowMode(int seconds);
    QCoro::Task<> createLink(QString linkType, int expirySeconds);
    QCoro::Task<> saveGroupInfo();
    void cancelEditing();

private:
    void build();
    void refresh();
    void openEntry(GroupRoleRules::Entry entry);
    QCoro::Task<> toggleMute(bool muted);
    QCoro::Task<> showSlowModeDialog();
    QCoro::Task<> showInviteLink();
    QCoro::Task<> confirmLeaveOrDisband(bool disband);
    QCoro::Task<> pickAvatar();
    QCoro::Task<> openJoinRequests();
    void avatarTapped();
    bool begin(GroupRoleRules::Entry entry);
    void end(GroupRoleRules::Entry entry);

    const QString _localGroupId;
    GroupHeaderState _header;
    std::optional<GroupPageInfo> _pageInfo;
    GroupRoleRules::Role _role = GroupRoleRules::Role::member;
    bool _loading = true;
    bool _loadFailed = false;
    bool _muted = false;
    bool _editing = false;
    bool _saving = false;
    bool _uploadingAvatar = false;
    int _loadGeneration = 0;
    // Bumped whenever edit mode ends, so an upload finishing later is dropped.
    int _editGeneration = 0;
    QSet<int> _running;
    Subscription _subscription;

    AppBar* _bar = nullptr;
    Button* _edit = nullptr;
    Button* _save = nullptr;
    Button* _cancelEdit = nullptr;
    QWidget* _mutedMark = nullptr;
    QStackedLayout* _body = nullptr;
    QWidget* _spinner = nullptr;
    StateView* _error = nullptr;
    QWidget* _content = nullptr;
    GroupHeaderWidget* _headerWidget = nullptr;
    QHash<int, ListTile*> _tiles;
    ToggleSwitch* _muteSwitch = nullptr;
    Badge* _requestBadge = nullptr;
};
