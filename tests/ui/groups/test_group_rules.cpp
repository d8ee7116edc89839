// The group screens' rules without pixels: the role table, the numeric texts, the header's edit state
// and the member list's search and ordered selection.
#include <gtest/gtest.h>

#include "l10n/current_localizations.h"
#include "pages/groups/group_header_state.h"
#include "pages/groups/group_role_rules.h"
#include "pages/groups/member_list_model.h"

namespace {

using Entry = GroupRoleRules::Entry;
using Role = GroupRoleRules::Role;

// Each row gives one entry and what each role sees of it, checked through roleOf and shows().
TEST(GroupRoleRules, EveryEntryForEveryRole) {
    struct Row {
        Entry entry;
        bool owner, admin, member;
    };
    const Row table[] = {
        {Entry::mute, true, true, true},
        {Entry::inviteMembers, true, true, true},
        {Entry::groupQrCode, true, true, false},
        {Entry::manageMembers, true, true, false},
        {Entry::manageAdmins, true, false, false},
        {Entry::bannedMembers, true, false, false},
        {Entry::pendingRequests, true, true, false},
        {Entry::slowMode, true, false, false},
        {Entry::poll, true, true, true},
        {Entry::disbandGroup, true, true, false},
        {Entry::leaveGroup, false, false, true},
    };
    // The row count must match kEntryCount, so an added entry without a row stops the test here.
    ASSERT_EQ(std::size(table), static_cast<size_t>(GroupRoleRules::kEntryCount));
    for (const Row& row : table) {
        SCOPED_TRACE(static_cast<int>(row.entry));
        EXPECT_EQ(GroupRoleRules::shows(GroupRoleRules::roleOf("owner"), row.entry), row.owner);
        EXPECT_EQ(GroupRoleRules::shows(GroupRoleRules::roleOf("admin"), row.entry), row.admin);
        EXPECT_EQ(GroupRoleRules::shows(GroupRoleRules::roleOf("member"), row.entry), row.member);
        // Roles are exact texts: a capitalised or missing role is a plain member's.
        EXPECT_EQ(GroupRoleRules::shows(GroupRoleRules::roleOf("Admin"), row.entry), row.member);
        EXPECT_EQ(GroupRoleRules::shows(GroupRoleRules::roleOf(""), row.entry), row.member);
    }
    // entries() lists a role's shown entries in table order; for a member these are the four true
    // cells of the member column.
    EXPECT_EQ(GroupRoleRules::entries(Role::member),
              (QList<Entry>{Entry::mute, Entry::inviteMembers, Entry::poll, Entry::leaveGroup}));
}

TEST(GroupRoleRules, EditAndSelection) {
    EXPECT_TRUE(GroupRoleRules::canEdit(Role::owner));
    // Only the owner edits. "Admin" maps to a plain member, so that role cannot edit either.
    EXPECT_FALSE(GroupRoleRules::canEdit(Role::admin));
    EXPECT_FALSE(GroupRoleRules::canEdit(GroupRoleRules::roleOf("Admin")));
    // With true, everyone but the owner can be picked; with false, nobody can.
    EXPECT_FALSE(GroupRoleRules::canSelectForRemoval(true, "owner"));
    EXPECT_TRUE(GroupRoleRules::canSelectForRemoval(true, "admin"));
    EXPECT_TRUE(GroupRoleRules::canSelectForRemoval(true, "member"));
    EXPECT_FALSE(GroupRoleRules::canSelectForRemoval(false, "member"));
}

TEST(GroupSettingsTexts, SlowModeSubtitleAndBadge) {
    const AppLocalizations& l = l10n();
    // Zero and negative values both read as not enabled.
    EXPECT_EQ(GroupSettingsTexts::slowModeSubtitle(0), l.notEnabled());
    EXPECT_EQ(GroupSettingsTexts::slowModeSubtitle(-5), l.notEnabled());
    // Under 60 seconds the text counts seconds; from 60 it counts whole minutes rounded down, so
    // 90 gives 1 minute and 3600 gives 60.
    EXPECT_EQ(GroupSettingsTexts::slowModeSubtitle(59), l.slowModeEverySeconds(59));
    EXPECT_EQ(GroupSettingsTexts::slowModeSubtitle(60), l.slowModeEveryMinutes(1));
    EXPECT_EQ(GroupSettingsTexts::slowModeSubtitle(90), l.slowModeEveryMinutes(1));
    EXPECT_EQ(GroupSettingsTexts::slowModeSubtitle(3600), l.slowModeEveryMinutes(60));
    // The badge is empty for 0, shows the number up to 99, then reads "99+".
    EXPECT_EQ(GroupSettingsTexts::badgeText(0), "");
    EXPECT_EQ(GroupSettingsTexts::badgeText(99), "99");
    EXPECT_EQ(GroupSettingsTexts::badgeText(100), "99+");
    QList<int> seconds;
    for (const auto& c : GroupSettingsTexts::slowModeChoices()) {
        seconds.append(c.seconds);
    }
    // The offered choices in seconds, ascending, with 0 first.
    EXPECT_EQ(seconds, (QList<int>{0, 5, 10, 15, 30, 60, 300, 3600}));
}

TEST(GroupHeaderState, EditTable) {
    struct Case {
        const char* what;
        QString name, description, avatar;
        bool changes;
        bool sendsName, sendsDescription;
    };
    // Each case starts from name Team and description About and sets the three fields, then checks
    // hasChanges() and which optional fields change() carries.
    const Case cases[] = {
        {"nothing", "Team", "About", "", false, false, false},
        {"spaces-only name", "   ", "About", "", false, false, false},
        {"renamed, trimmed", " Crew ", "About", "", true, true, false},
        {"cleared description", "Team", "", "", true, false, true},
        {"description spaces only", "Team", "   ", "", true, false, true},
        {"new avatar", "Team", "About", "https://cdn/a.jpg", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GroupHeaderState s("Old name");
        s.loaded("Team", "About", true);
        s.name = c.name;
        s.description = c.description;
        s.newAvatarUrl = c.avatar;
        // A blank name is no change, but a blank or spaces-only description is one, and it is sent
        // as empty text.
        EXPECT_EQ(s.hasChanges(), c.changes);
        const auto change = s.change("g1");
        EXPECT_EQ(change.groupName.has_value(), c.sendsName);
        EXPECT_EQ(change.description.has_value(), c.sendsDescription);
        // The avatar is sent exactly when a new URL was set.
        EXPECT_EQ(change.avatarUrl.has_value(), !c.avatar.isEmpty());
        if (c.sendsDescription) {
            EXPECT_EQ(*change.description, "");
        }
    }
}

TEST(GroupHeaderState, CancelAfterSaveKeepsTheSavedName) {
    GroupHeaderState s("Passed");
    // Before any load, the name is the one passed to the constructor.
    EXPECT_EQ(s.name, "Passed");
    s.loaded("Loaded", "d", false);
    EXPECT_EQ(s.name, "Loaded");
    s.name = "Saved";
    const auto change = s.change("g1");
    ASSERT_TRUE(change.groupName);
    // saved() makes the change the new base, so nothing differs afterwards.
    s.saved(change);
    EXPECT_FALSE(s.hasChanges());
    s.name = "Typing";
    s.newAvatarUrl = "https://cdn/x.jpg";
    s.cancel();
    // cancel() returns to the saved base, not the loaded name, and drops the new avatar.
    EXPECT_EQ(s.name, "Saved");
    EXPECT_TRUE(s.newAvatarUrl.isEmpty());
    // A load that fails to bring a name keeps the base.
    s.loaded("", "d", false);
    EXPECT_EQ(s.baseName(), "Saved");
}

// A bare member, whose role defaults to a plain member.
GroupMemberSimpleInfo member(const QString& id, const QString& name, const QString& role = "member") {
    GroupMemberSimpleInfo m;
    m.userId = id;
    m.nickname = name;
    m.role = role;
    return m;
}

TEST(MemberListModel, SearchOnLowerCasedNames) {
    MemberListModel model;
    auto ann = member("u1", "Ann");
    ann.groupNickname = "ZOË";
    model.setMembers({ann, member("u2", "Bob"), member("u3", "bobby")});
    // The search is a case-insensitive substring match: "BOB" finds Bob and bobby, with Bob first
    // in list order.
    model.setQuery("BOB");
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.memberAt(0)->userId, "u2");
    // The group nickname is searched lowercased, non-ASCII letter included.
    model.setQuery("zoë");
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.memberAt(0)->userId, "u1");
    model.setQuery("ann");  // the group nickname hides the nickname
    EXPECT_EQ(model.rowCount(), 0);
    model.setQuery("");
    EXPECT_EQ(model.rowCount(), 3);
    // memberAt gives null past the last of the three rows.
    EXPECT_EQ(model.memberAt(3), nullptr);
}

TEST(MemberListModel, SelectionKeepsOrderAndSkipsTheOwner) {
    MemberListModel model;
    model.setMembers(
        {member("o", "Olga", "owner"), member("a", "Adam", "admin"), member("b", "Bea"), member("c", "Cid")});
    // The model picks only through this predicate; here it is the removal rule with selection
    // allowed, so the owner is never picked.
    model.setSelectable(
        [](const GroupMemberSimpleInfo& m) { return GroupRoleRules::canSelectForRemoval(true, m.role); });
    model.toggle("c");
    model.toggle("o");
    model.toggle("a");
    EXPECT_EQ(model.selectedIds(), (QStringList{"c", "a"}));
    // Select-all within a search: only the shown selectable rows; again drops exactly those.
    model.setQuery("b");
    model.toggleSelectAll();
    EXPECT_EQ(model.selectedIds(), (QStringList{"c", "a", "b"}));
    model.toggleSelectAll();
    EXPECT_EQ(model.selectedIds(), (QStringList{"c", "a"}));
    model.setQuery("");
    // With all rows shown, Bea is the only selectable row not yet selected, so she is appended and
    // the owner stays out.
    model.toggleSelectAll();
    EXPECT_EQ(model.selectedIds(), (QStringList{"c", "a", "b"}));
    EXPECT_FALSE(model.isSelected("o"));
    // Every shown selectable row is now selected, so select-all clears all three.
    model.toggleSelectAll();
    EXPECT_TRUE(model.selectedIds().isEmpty());
    // A reload keeps only the ids still listed.
    model.toggle("b");
    model.toggle("a");
    // Only Adam is listed after this, so b leaves the selection.
    model.setMembers({member("a", "Adam", "admin")});
    EXPECT_EQ(model.selectedIds(), (QStringList{"a"}));
    model.deselect({"a"});
    EXPECT_TRUE(model.selectedIds().isEmpty());
}

}  // namespace
