#pragma once

#include <QList>
#include <QString>

// What a viewer may see and do in a group's screens, by role. The settings page builds its entries
// from this one table and the tests read the same table, so a button and its rule cannot drift
// apart. The relay enforces every rule again: hiding an entry is convenience, never the check.
class GroupRoleRules {
public:
    enum class Role { owner, admin, member };
    // The settings entries in the order they are listed.
    enum class Entry {
        mute,
        inviteMembers,
        groupQrCode,
        manageMembers,
        manageAdmins,
        bannedMembers,
        pendingRequests,
        slowMode,
        poll,
        disbandGroup,
        leaveGroup,
    };
    static constexpr int kEntryCount = 11;

    // "owner" and "admin" exactly; every other text (a missing role, "Admin") is a plain member.
    static Role roleOf(const QString& role);

    static bool shows(Role role, Entry entry);
    static QList<Entry> entries(Role role);
    // The header's Edit action (name, description, avatar).
    static bool canEdit(Role role) { return role == Role::owner; }
    static bool isManager(Role role) { return role != Role::member; }
    // Whether a member row can be picked for removal: managers pick anyone but the owner, themselves
    // included; a viewer who cannot manage picks nobody.
    static bool canSelectForRemoval(bool canManage, const QString& targetRole);
};

// The texts of the settings list that depend on numbers.
namespace GroupSettingsTexts {

// Slow-mode choices in the order offered: 0, 5, 10, 15, 30, 60, 300, 3600 seconds.
struct SlowModeChoice {
    int seconds;
    QString label;
};
QList<SlowModeChoice> slowModeChoices();
// "Not Enabled", "1 message every N seconds" below a minute, else whole minutes.
QString slowModeSubtitle(int intervalSeconds);
// The join-request badge: empty (hidden) at 0 or less, the count up to 99, then "99+".
QString badgeText(int count);

}  // namespace GroupSettingsTexts
