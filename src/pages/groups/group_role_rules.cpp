/*
 * Decides which settings entries each role sees, from one table with a flag per role, and maps the
 * core's role text to a Role. It also builds the slow-mode choices and their subtitles. shows
 * scans the table for an entry, and entries keeps the table's order.
 */
#include "pages/groups/group_role_rules.h"

#include "l10n/current_localizations.h"
#include "ui/badge.h"

namespace {

struct EntryRule {
    GroupRoleRules::Entry entry;
    bool owner;
    bool admin;
    bool member;
};

using E = GroupRoleRules::Entry;
// One row per Entry in the enum's order, with columns owner, admin, member. Leave appears only for
// plain members, and manageAdmins, bannedMembers and slowMode are the owner's alone.
constexpr EntryRule kTable[GroupRoleRules::kEntryCount] = {
    {E::mute, true, true, true},
    {E::inviteMembers, true, true, true},
    {E::groupQrCode, true, true, false},
    {E::manageMembers, true, true, false},
    {E::manageAdmins, true, false, false},
    {E::bannedMembers, true, false, false},
    {E::pendingRequests, true, true, false},
    {E::slowMode, true, false, false},
    {E::poll, true, true, true},
    {E::disbandGroup, true, true, false},
    {E::leaveGroup, false, false, true},
};

}  // namespace

GroupRoleRules::Role GroupRoleRules::roleOf(const QString& role) {
    if (role == QLatin1String("owner")) {
        return Role::owner;
    }
    if (role == QLatin1String("admin")) {
        return Role::admin;
    }
    return Role::member;
}

bool GroupRoleRules::shows(Role role, Entry entry) {
    for (const EntryRule& r : kTable) {
        if (r.entry == entry) {
            // Any role other than owner or admin reads the member column.
            return role == Role::owner ? r.owner : role == Role::admin ? r.admin : r.member;
        }
    }
    // An entry missing from the table is shown to nobody.
    return false;
}

QList<GroupRoleRules::Entry> GroupRoleRules::entries(Role role) {
    QList<Entry> out;
    for (const EntryRule& r : kTable) {
        if (shows(role, r.entry)) {
            out.append(r.entry);
        }
    }
    return out;
}

bool GroupRoleRules::canSelectForRemoval(bool canManage, const QString& targetRole) {
    return canManage && targetRole != QLatin1String("owner");
}

namespace GroupSettingsTexts {

QList<SlowModeChoice> slowModeChoices() {
    const AppLocalizations& l = l10n();
    return {{0, l.off()},
            {5, l.duration5Sec()},
            {10, l.duration10Sec()},
            {15, l.duration15Seconds()},
            {30, l.duration30Sec()},
            {60, l.duration1Min()},
            {300, l.duration5Min()},
            {3600, l.duration1Hour()}};
}

QString slowModeSubtitle(int intervalSeconds) {
    // 0 and negative intervals read as not enabled.
    if (intervalSeconds < 1) {
        return l10n().notEnabled();
    }
    if (intervalSeconds >= 60) {
        // Whole minutes by integer division: 90 seconds reads as 1 minute, 3600 as 60.
        return l10n().slowModeEveryMinutes(intervalSeconds / 60);
    }
    return l10n().slowModeEverySeconds(intervalSeconds);
}

QString badgeText(int count) {
    return Badge::label(count);
}

}  // namespace GroupSettingsTexts
