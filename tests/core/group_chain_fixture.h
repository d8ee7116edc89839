// The chain tests' accounts and writer: Alice owns a group with Bob in it; Mallory can write any relay
// row; Carol, invited afterwards, reads the log from its start. Helpers cut, copy and forge rows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "group_fixture.h"
#include "groups/group_log.h"
#include "groups/group_state.h"
#include "store/database.h"
#include "system/account.h"

namespace corvane::core::testing {

inline constexpr int64_t kAnHourMs = 3600LL * 1000;
inline constexpr const char* kStranger = "a-stranger";

class GroupChain : public GroupFixture {
protected:
    GroupChain() : GroupFixture({.bobReadsMallorysJoin = true}) {}

    int64_t lastChangeId() {
        Statement st(relayDb(), "SELECT MAX(id) FROM group_log WHERE kind = 'change'");
        st.step();
        return st.integer(0);
    }
    // Something new in the log, so that every device reads it again.
    void noise() {
        insertEntry(mallory->id, 0, "noise", {1});
        clock->advanceMs(1);
    }
    int64_t trySend(Party& p, const std::string& text) {
        const auto reply = call(
            p, "net.sendPlainTextChat",
            nlohmann::json{
                {"chat_id", localIdOn(p)}, {"chat_type", "G"}, {"text", text}, {"content_type", "text"}});
        clock->advanceMs(1);
        return reply["code"].get<int64_t>();
    }
    bool reads(Party& p, const std::string& text) {
        settleAll(p);
        const auto t = texts(p);
        return std::count(t.begin(), t.end(), text) != 0;
    }
    void rename(const std::string& name) {
        const auto reply = call(*alice, "chat.updateGroupInfo",
                                nlohmann::json{{"local_group_id", group}, {"group_name", name}});
        ASSERT_EQ(reply["code"], 0) << reply.dump();
        clock->advanceMs(1);
    }
    std::string nameOn(Party& p) { return pageInfo(p)["group_info"]["name"].get<std::string>(); }
    // Entries `p` keeps refused for a time ahead of its clock, in either table that keeps them.
    int64_t refusalsKept(Party& p) {
        int64_t kept = 0;
        for (const char* table : {"local_group_refused", "local_group_refused_changes"}) {
            Statement has(account(p).database(), "SELECT 1 FROM sqlite_master WHERE name = ?1");
            if (has.bind(1, table).step()) {
                Statement st(account(p).database(), std::string("SELECT COUNT(*) FROM ") + table);
                st.step();
                kept += st.integer(0);
            }
        }
        return kept;
    }
    // The body of the log row numbered `id`.
    std::vector<uint8_t> bodyAt(int64_t id) {
        Statement st(relayDb(), "SELECT body FROM group_log WHERE id = ?1");
        st.bind(1, id);
        return st.step() ? st.blob(0) : std::vector<uint8_t>();
    }
    // The last change row `p`'s core wrote (as the relay's sender column says), of `op` when given.
    int64_t lastChangeOf(Party& p, const std::string& op = "") {
        int64_t found = 0;
        for (const auto& e : logOf(*alice).entries(sgid, 0, 0, 100'000, true)) {
            const auto c = readGroupChange(e);
            if (c && c->actor == p.id && (op.empty() || c->op == op)) {
                found = e.id;
            }
        }
        return found;
    }
    int64_t firstChangeId() {
        Statement st(relayDb(), "SELECT MIN(id) FROM group_log WHERE kind = 'change'");
        st.step();
        return st.integer(0);
    }
    void cutRow(int64_t id) { Statement(relayDb(), "DELETE FROM group_log WHERE id = ?1").bind(1, id).run(); }
    void copyRow(const std::vector<uint8_t>& body, int64_t times = 1) {
        for (int64_t i = 0; i < times; ++i) {
            insertEntry(alice->id, 0, "change", body);
        }
        clock->advanceMs(1);
    }
    // `p` sends `text`, and each of `readers` reads it.
    void sendsAndIsRead(Party& p, const std::string& text, std::initializer_list<Party*> readers) {
        EXPECT_EQ(trySend(p, text), 0) << p.id;
        for (Party* r : readers) {
            EXPECT_TRUE(reads(*r, text)) << r->id << " does not read " << text;
        }
    }
    // `by`, an admin, bans `whom` for good.
    void ban(Party& by, Party& whom) {
        ASSERT_EQ(call(by, "storage.http.removeMember",
                       nlohmann::json{{"local_group_id", localIdOn(by)},
                                      {"member_user_ids", {whom.id}},
                                      {"permanent_ban", true}})["code"],
                  0);
        clock->advanceMs(1);
    }
    // Alice invites her friend `p`, who reads it.
    void invite(Party& p) {
        ASSERT_EQ(call(*alice, "chat.inviteMember",
                       nlohmann::json{{"local_group_id", group}, {"invitee_user_id", p.id}})["code"],
                  0);
        clock->advanceMs(1);
        settleAll(p);
    }
    void inviteCarol() {
        carol = join("Carol");
        befriend(*alice, *carol);
        invite(*carol);
    }

    std::unique_ptr<Party> carol;
};

}  // namespace corvane::core::testing
