// Group rows another account writes into the relay are sized before anything reads them, and no query
// of a group's log seeks or filters on a whole text of theirs: a row with a huge kind or group id, or a
// member's epoch-key box made huge, is never loaded, and the honest members still read each other.
// Whether a cell was loaded is seen in SQLite's own count of the memory it held.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>

#include "group_fixture.h"
#include "relay/relay_limits.h"
#include "store/database.h"

namespace corvane::core::testing {
namespace {

constexpr int64_t kHuge = 8 * 1024 * 1024;
static_assert(kHuge > relay_limits::kLogBody && kHuge > relay_limits::kEpochKeyBox);

class GroupSizes : public GroupFixture {
protected:
    // The most memory SQLite held at once while `read` ran, over what it held before.
    static int64_t peakWhile(const std::function<void()>& read) {
        const int64_t before = sqlite3_memory_used();
        sqlite3_memory_highwater(1);
        read();
        return sqlite3_memory_highwater(1) - before;
    }
    int64_t count(Party& p, const std::string& text) {
        const auto t = texts(p);
        return std::count(t.begin(), t.end(), text);
    }
};

TEST_F(GroupSizes, AHugeGroupRowIsNeverLoadedAndTheMembersStillReadEachOther) {
    struct Case {
        const char* what;
        std::function<void()> writeHuge;
    };
    const std::string hugeText = "printf('%." + std::to_string(kHuge) + "c', 'x')";
    const Case cases[] = {
        {"a log row of the group with a huge kind",
         [&] {
             Statement(relayDb(),
                       "INSERT INTO group_log (server_group_id, sender_id, epoch, kind, body, created_at)"
                       " VALUES (?1, 'someone', 0, " +
                           hugeText + ", x'00', 0)")
                 .bind(1, sgid)
                 .run();
         }},
        {"a log row whose group id is the group's followed by huge text",
         [&] {
             Statement(relayDb(),
                       "INSERT INTO group_log (server_group_id, sender_id, epoch, kind, body, created_at)"
                       " VALUES (?1 || " +
                           hugeText + ", 'someone', 0, 'change', x'00', 0)")
                 .bind(1, sgid)
                 .run();
         }},
        {"Bob's epoch-key box replaced with a huge one",
         [&] {
             Statement(relayDb(), "UPDATE group_epoch_keys SET sealed = zeroblob(" + std::to_string(kHuge) +
                                      ") WHERE server_group_id = ?1 AND user_id = ?2")
                 .bind(1, sgid)
                 .bind(2, bob->id)
                 .run();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        settleAll(*bob);
        c.writeHuge();
        const int64_t peak = peakWhile([&] {
            for (int i = 0; i < 3; ++i) {
                sendText(*alice, group, "after " + std::to_string(i));
            }
            settleAll(*bob);
            settleAll(*alice);
        });
        const int64_t whole = peakWhile([&] {
            Statement st(relayDb(), "SELECT " + hugeText);
            ASSERT_TRUE(st.step());
        });
        if (whole >= kHuge) {  // SQLite counts its memory in this build
            EXPECT_LT(peak, kHuge / 2) << "a huge cell was loaded";
        }
        // Bob starts an epoch of his own where his key was spoilt; whatever came after it reaches him.
        sendText(*bob, localIdOn(*bob), "from bob");
        settleAll(*alice);
        sendText(*alice, group, "last");
        settleAll(*bob);
        EXPECT_EQ(count(*alice, "from bob"), 1);
        EXPECT_EQ(count(*bob, "last"), 1);
        EXPECT_EQ(count(*alice, "after 2"), 1);
    }
}

}  // namespace
}  // namespace corvane::core::testing
