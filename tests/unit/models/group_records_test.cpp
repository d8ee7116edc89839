/*
 * Tests the group records read from JSON. It checks which values GroupInfo, GroupPageInfo,
 * GroupSimpleInfo and ContactSelectData accept or refuse per key, and what defaults an empty
 * object gives. It also covers how member roles map to owner and admin checks, and that each
 * writer's output reads back to an equal record. An accepted non-text id is kept in its text form.
 */
#include <gtest/gtest.h>

#include "models/contact_select_data.h"
#include "models/group_member_simple_info.h"
#include "models/group_page_info.h"
#include "models/group_simple_info.h"
#include "record_cases.h"

TEST(GroupInfoRead, NamesTakeAnyValueCountsAndStatusAreStrict) {
    // Id and name keys take any JSON value, while member_count must be a plain integer: 12 passes,
    // but "12" and 12e0 fail, as do 1.5 and 30.0 for slow_mode_interval and a numeric status;
    // create_time takes null but not a string.
    expectReadOutcomes<GroupInfo>("{}", {
                                            {"local_group_id", "12", true},
                                            {"name", "{}", true},
                                            {"server_group_id", "[1]", true},
                                            {"owner_user_id", "false", true},
                                            {"member_count", "\"12\"", false},
                                            {"member_count", "12", true},
                                            {"slow_mode_interval", "1.5", false},
                                            {"slow_mode_interval", "30.0", false},
                                            {"member_count", "12e0", false},
                                            {"status", "1", false},
                                            {"create_time", "\"x\"", false},
                                            {"create_time", "null", true},
                                        });
    // A numeric local_group_id of 12 is read as the text "12".
    EXPECT_EQ(GroupInfo::fromJson(jsonObject(R"({"local_group_id":12})")).localGroupId, QStringLiteral("12"));
}

TEST(GroupPageInfoRead, EmptyObjectGivesMemberRoleAndNoEntry) {
    // An empty object still gives a usable page: the role falls back to "member" and the status
    // stays empty, which isJoined treats as not joined.
    const GroupPageInfo page = GroupPageInfo::fromJson(QJsonObject());
    EXPECT_EQ(page.myMemberInfo.role, QStringLiteral("member"));
    EXPECT_EQ(page.myMemberInfo.status, QString());
    EXPECT_FALSE(page.myMemberInfo.isJoined());
    EXPECT_EQ(page.groupInfo.status, QString());
    EXPECT_EQ(page.groupInfo.slowModeInterval, 0);
    EXPECT_EQ(page.pendingRequestCount, 0);
    // Null sub-objects read the same as absent ones, giving a page equal to the empty-object one.
    EXPECT_EQ(GroupPageInfo::fromJson(jsonObject(R"({"group_info":null,"my_member_info":null})")), page);

    // A sub-object must be an object, and its own fields are checked by its reader. So a string
    // member_count inside group_info or a numeric role fails the whole page, while a null role
    // with a joined status is accepted.
    expectReadOutcomes<GroupPageInfo>("{}",
                                      {
                                          {"group_info", "[]", false},
                                          {"group_info", R"({"member_count":"3"})", false},
                                          {"my_member_info", "\"owner\"", false},
                                          {"my_member_info", R"({"role":1})", false},
                                          {"my_member_info", R"({"role":null,"status":"joined"})", true},
                                          {"pending_request_count", "2", true},
                                          {"pending_request_count", "\"2\"", false},
                                      });
}

// Role matching is exact and case-sensitive, so "Admin" matches nothing. "owner" makes
// MyGroupMemberInfo::isAdmin true but GroupMemberSimpleInfo::isAdmin false.
TEST(GroupRoles, OwnerCountsAsAdminOnlyForTheCurrentUser) {
    struct Case {
        const char* role;
        bool memberOwner;
        bool memberAdmin;
        bool myAdmin;
    };
    for (const Case& c : {Case{"owner", true, false, true}, Case{"admin", false, true, true},
                          Case{"member", false, false, false}, Case{"Admin", false, false, false}}) {
        SCOPED_TRACE(c.role);
        GroupMemberSimpleInfo member;
        member.role = QLatin1String(c.role);
        EXPECT_EQ(member.isOwner(), c.memberOwner);
        EXPECT_EQ(member.isAdmin(), c.memberAdmin);
        MyGroupMemberInfo mine;
        mine.role = QLatin1String(c.role);
        EXPECT_EQ(mine.isAdmin(), c.myAdmin);
        EXPECT_EQ(mine.isOwner(), c.memberOwner);
    }
}

TEST(GroupMemberSimpleInfo, ReadsAnyValueAndPrefersTheGroupNickname) {
    // user_id 7 is turned into the text "7", and a null role becomes "member".
    const GroupMemberSimpleInfo member =
        GroupMemberSimpleInfo::fromJson(jsonObject(R"({"user_id":7,"nickname":"Ann","role":null})"));
    EXPECT_EQ(member.userId, QStringLiteral("7"));
    EXPECT_EQ(member.role, QStringLiteral("member"));
    EXPECT_EQ(member.displayName(), QStringLiteral("Ann"));
    // displayName falls back to the nickname until a group nickname is set, which then wins.
    GroupMemberSimpleInfo named = member;
    named.groupNickname = QStringLiteral("Annie");
    EXPECT_EQ(named.displayName(), QStringLiteral("Annie"));
    // avatar_url is written though empty, so all five keys appear, and reading them back gives an
    // equal member.
    EXPECT_EQ(sortedKeys(named.toJson()),
              sortedList({"user_id", "nickname", "avatar_url", "group_nickname", "role"}));
    EXPECT_EQ(GroupMemberSimpleInfo::fromJson(named.toJson()), named);
}

TEST(GroupSimpleInfoRead, StrictTextsAndCount) {
    // Unlike GroupInfo, GroupSimpleInfo refuses a numeric server_group_id, yet it accepts a null
    // owner_user_id.
    expectReadOutcomes<GroupSimpleInfo>(R"({"local_group_id":"g1"})", {
                                                                          {"member_count", "\"12\"", false},
                                                                          {"member_count", "12", true},
                                                                          {"server_group_id", "5", false},
                                                                          {"owner_user_id", "null", true},
                                                                      });
    const GroupSimpleInfo group = GroupSimpleInfo::fromJson(
        jsonObject(R"({"server_group_id":"s","local_group_id":"g","name":"n","avatar":"a","description":"d",)"
                   R"("member_count":3,"owner_user_id":"o"})"));
    // All seven fields are written, and reading them back gives an equal group.
    EXPECT_EQ(group.toJson().size(), 7);
    EXPECT_EQ(GroupSimpleInfo::fromJson(group.toJson()), group);
}

TEST(ContactSelectDataRead, ListsOfObjectsFailWhole) {
    // A list key may be null, but a non-list value, or any one bad element, fails the read of the
    // whole record; a group element needs no id to be accepted.
    expectReadOutcomes<ContactSelectData>("{}",
                                          {
                                              {"recent_contacts", "null", true},
                                              {"recent_contacts", "{}", false},
                                              {"all_friends", R"([{"user_id":"a"},"b"])", false},
                                              {"groups", R"([{"name":"g"},{"member_count":"2"}])", false},
                                              {"groups", R"([{"name":"g"}])", true},
                                          });
    const ContactSelectData data = ContactSelectData::fromJson(
        jsonObject(R"({"recent_contacts":[{"user_id":"a"}],"all_friends":[{"user_id":"b"},{"user_id":"c"}],)"
                   R"("groups":[{"local_group_id":"g"}]})"));
    EXPECT_EQ(data.recentContacts.size(), 1);
    EXPECT_EQ(data.allFriends.size(), 2);
    EXPECT_EQ(data.groups.size(), 1);
    EXPECT_EQ(ContactSelectData::fromJson(data.toJson()), data);
    // An empty record still writes all three list keys.
    EXPECT_EQ(sortedKeys(ContactSelectData{}.toJson()),
              sortedList({"recent_contacts", "all_friends", "groups"}));
}
