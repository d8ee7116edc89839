// What a device reads again once its chain is whole (a change that stands before rows it had read, a
// gap closed) is judged by the same rules as the live reading was: a message every live reader refused
// stays refused. Alice owns the group, Bob and Mallory are in it, and Mallory can write any relay row;
// each case has Mallory write one raw entry the live readers refuse, and brings Bob's device, closed
// meanwhile, to read it again. Bob then shows exactly what Alice shows.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "group_chain_fixture.h"
#include "store/database.h"

namespace corvane::core::testing {
namespace {

class GroupReadAgain : public GroupChain {
protected:
    // Sets, outside the signed text of the change row numbered `id`, the entry it stands at: what any
    // writer of the relay can do to any change row.
    void standAt(int64_t id, int64_t at) {
        const auto body = bodyAt(id);
        auto outer = nlohmann::json::parse(body.begin(), body.end());
        outer["at"] = at;
        const auto text = outer.dump();
        Statement(relayDb(), "UPDATE group_log SET body = ?1 WHERE id = ?2")
            .bindBlob(1, std::vector<uint8_t>(text.begin(), text.end()))
            .bind(2, id)
            .run();
    }
    int64_t lastRowId() {
        Statement st(relayDb(), "SELECT MAX(id) FROM group_log");
        st.step();
        return st.integer(0);
    }
    void slowMode(int64_t seconds) {
        ASSERT_EQ(call(*alice, "chat.setGroupSlowMode",
                       nlohmann::json{{"local_group_id", group}, {"interval_seconds", seconds}})["code"],
                  0);
        clock->advanceMs(1);
        settleAll();
    }
    // Mallory's message sent through her own core, read by every device.
    void mallorySends(const std::string& text) {
        ASSERT_EQ(trySend(*mallory, text), 0);
        settleAll();
    }
    // Mallory's message written straight into the log, dated now; its row.
    int64_t malloryWritesRaw(const std::string& text) {
        forgeText(*mallory, text, clock->nowMs());
        clock->advanceMs(1);
        return lastRowId();
    }
    // While Bob's device is closed, Alice renames the group and the writer sets the rename's place
    // at `at`.
    void renameStandingAt(int64_t at) {
        reopen(*bob, [&] {
            rename("Later");
            settleAll(*alice);
            standAt(lastChangeOf(*alice, "info"), at);
        });
    }
};

TEST_F(GroupReadAgain, AMessageEveryLiveReaderRefusedStaysRefused) {
    struct Case {
        const char* name;
        // Writes Mallory's raw entry and brings Bob's device to read it again; the entry's text.
        std::function<std::string()> attack;
    };
    const std::vector<Case> cases = {
        {"slow mode: her last send lies before what is read again",
         [&] {
             slowMode(60);
             mallorySends("on time");
             clock->advanceMs(1000);
             const auto raw = malloryWritesRaw("a second later");
             settleAll();
             renameStandingAt(raw - 1);
             return "a second later";
         }},
        {"slow mode: her last send lies inside what is read again",
         [&] {
             slowMode(60);
             const auto slowModeRow = lastChangeOf(*alice, "slow_mode");
             mallorySends("on time");
             clock->advanceMs(1000);
             malloryWritesRaw("a second later");
             settleAll();
             renameStandingAt(slowModeRow);
             return "a second later";
         }},
        {"a ban: her message after it under the epoch she still holds",
         [&] {
             ban(*alice, *mallory);
             settleAll();
             const auto raw = malloryWritesRaw("after the ban");
             settleAll();
             renameStandingAt(raw - 1);
             return "after the ban";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        addMallory();
        // Bob's copy of the group, which a disbanded group keeps though it is no longer listed.
        const auto bobsGroup = localIdOn(*bob);
        const auto raw = c.attack();
        settleAll(*alice);
        settleAll(*bob);
        EXPECT_FALSE(reads(*alice, raw));
        EXPECT_EQ(texts(*bob, bobsGroup), texts(*alice));
        EXPECT_EQ(logOf(*bob).reading(sgid).head, logOf(*alice).reading(sgid).head);
    }
}

}  // namespace
}  // namespace corvane::core::testing
