// What an admin's device makes of a notice that an application was withdrawn: a hint to read the
// requests again, believed only from the applicant himself and only once his request is gone, so a
// notice from anyone else, or one sent while the request still waits, changes nothing an admin sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "group_fixture.h"
#include "groups/group_acting.h"
#include "social/social_notice.h"

namespace corvane::core::testing {
namespace {

class JoinNotices : public GroupFixture {
protected:
    // Carol applies through Alice's approval link, and Alice's device reads her request.
    void carolApplies() {
        const auto link = invitationOf(data(
            *alice, "chat.createInviteLink",
            nlohmann::json{{"local_group_id", group}, {"link_type", "approval"}, {"expiry_seconds", 0}}));
        ASSERT_FALSE(link.empty());
        clock->advanceMs(1);
        ASSERT_EQ(call(*carol, "chat.applyToJoinGroup", nlohmann::json{{"link_json", link}})["code"], 0);
        clock->advanceMs(1);
        settleAll(*alice);
    }
    // `from` signs and posts to Alice a notice that Carol withdrew.
    void noticeOfWithdrawal(Party& from) {
        postNotice(from.core->context(), account(from), alice->id,
                   {{"type", "join_withdrawn"}, {"server_group_id", sgid}, {"requester_id", carol->id}},
                   kGroupNoticeKind);
        clock->advanceMs(1);
    }
    int64_t waitingOnAlice() {
        return data(*alice, "chat.getPendingJoinRequests", nlohmann::json{{"local_group_id", group}}).size();
    }
    static bool told(const std::vector<EventClient::Event>& events) {
        return std::any_of(events.begin(), events.end(), [](const auto& e) {
            return e.name == "groupLoadFromDB" || e.name == "groupJoinRequestProcessed";
        });
    }

    std::unique_ptr<Party> carol;
};

// A table of notices: from Mallory (a member, with keys of her own) once Carol's request is gone or
// while it waits, and from Carol herself while it waits, none of which Alice's device may believe:
// each raises no event there and leaves her requests as they were. Carol's own withdrawal, sent
// once her request is gone, is believed.
TEST_F(JoinNotices, AWithdrawalIsBelievedOnlyFromTheApplicantOnceHisRequestIsGone) {
    enum class Notice { kFromMallory, kForgedByCarol, kCarolWithdraws };
    struct Row {
        const char* what;
        Notice notice;
        bool requestGone;
        bool believed;
    };
    for (const Row& row :
         {Row{"from another, the request gone", Notice::kFromMallory, true, false},
          Row{"from another, the request waiting", Notice::kFromMallory, false, false},
          Row{"from the applicant, the request waiting", Notice::kForgedByCarol, false, false},
          Row{"the applicant's own withdrawal", Notice::kCarolWithdraws, false, true}}) {
        SCOPED_TRACE(row.what);
        reset();
        addMallory();
        carol = join("Carol");
        carolApplies();
        const auto waiting =
            data(*alice, "chat.getPendingJoinRequests", nlohmann::json{{"local_group_id", group}});
        ASSERT_EQ(waiting.size(), 1u);
        if (row.requestGone) {
            // Set aside by an admin, which tells the requester nothing, and so sends no withdrawal.
            ASSERT_EQ(call(*alice, "chat.ignoreJoinRequest",
                           nlohmann::json{{"request_id", waiting[0]["id"]}})["code"],
                      0);
            settleAll(*alice);
        }
        const auto before = waitingOnAlice();
        switch (row.notice) {
            case Notice::kFromMallory:
                noticeOfWithdrawal(*mallory);
                break;
            case Notice::kForgedByCarol:
                noticeOfWithdrawal(*carol);
                break;
            case Notice::kCarolWithdraws: {
                const auto mine = data(*carol, "chat.getMyGroupApplications", "");
                ASSERT_EQ(mine.size(), 1u);
                ASSERT_EQ(call(*carol, "chat.deleteMyGroupApplication",
                               nlohmann::json{{"local_group_id", mine[0]["local_group_id"]}})["code"],
                          0);
                clock->advanceMs(1);
                break;
            }
        }
        EXPECT_EQ(told(settleAll(*alice)), row.believed);
        EXPECT_EQ(waitingOnAlice(), row.believed ? 0 : before);
    }
}

}  // namespace
}  // namespace corvane::core::testing
