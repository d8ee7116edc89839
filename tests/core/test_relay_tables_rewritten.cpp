// A relay table made anew by another writer, with a definition of his own: the guard keeps triggers,
// views and indexes ours, but a table's own constraints are not compared. A write that meant a row to
// stand (a friendship, a block, the key boxes of a new epoch) checks that it does, so that under such
// a table it is answered as failed, never as done, and nothing is left half made.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "group_fixture.h"
#include "store/database.h"

namespace corvane::core::testing {
namespace {

class RelayTablesRewritten : public GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        writer = std::make_unique<Database>(relay.sub("relay") + "/relay.db");
    }
    void TearDown() override {
        writer.reset();
        GroupFixture::TearDown();
    }

    // Makes `table` anew under `definition` (its columns and constraints), keeping its rows, in one
    // transaction, as a writer would to make it stick.
    void rewrite(const std::string& table, const std::string& definition) {
        writer->exec("BEGIN IMMEDIATE; CREATE TABLE rewritten (" + definition +
                     "); INSERT INTO rewritten SELECT * FROM " + table + "; DROP TABLE " + table +
                     "; ALTER TABLE rewritten RENAME TO " + table + "; COMMIT;");
    }
    std::vector<std::string> friendsOf(Party& p) {
        std::vector<std::string> out;
        const auto page = data(p, "storage.http.getFriendsPaged",
                               nlohmann::json{{"offset", 0}, {"limit", 500}, {"query", ""}});
        for (const auto& f : page) {
            out.push_back(f["user_id"]);
        }
        return out;
    }
    static bool holds(const std::vector<std::string>& ids, const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }

    std::unique_ptr<Database> writer;
};

// Under a contacts table whose check keeps no row naming Dave, Dave's acceptance of Alice's request
// is answered as failed: neither lists the other, and the request still waits. Under a blocks table
// whose check keeps no row naming Mallory, Alice's block of Mallory is answered as failed too.
TEST_F(RelayTablesRewritten, AFriendshipOrABlockThatCannotStandIsAnsweredFailed) {
    auto dave = join("Dave");
    const std::string named = "'" + dave->id + "'";
    rewrite("contacts",
            "owner_id TEXT NOT NULL, friend_id TEXT NOT NULL, create_time INTEGER NOT NULL,"
            " PRIMARY KEY (owner_id, friend_id), CHECK (owner_id <> " +
                named + " AND friend_id <> " + named + ")");
    data(*alice, "http.addFriend", nlohmann::json{{"chat_id", dave->id}, {"message", "hi"}});
    settle(*dave);
    const auto accepted = call(*dave, "http.acceptFriend", alice->id);
    EXPECT_NE(accepted["code"], 0) << accepted.dump();
    settle(*alice);
    settle(*dave);
    EXPECT_FALSE(holds(friendsOf(*alice), dave->id));
    EXPECT_FALSE(holds(friendsOf(*dave), alice->id));
    // What was refused left the request as it was: accepted under a sound table, it makes the two
    // friends.
    rewrite("contacts",
            "owner_id TEXT NOT NULL, friend_id TEXT NOT NULL, create_time INTEGER NOT NULL,"
            " PRIMARY KEY (owner_id, friend_id)");
    EXPECT_EQ(call(*dave, "http.acceptFriend", alice->id)["code"], 0);
    settle(*alice);
    EXPECT_TRUE(holds(friendsOf(*alice), dave->id));

    const std::string mallorys = "'" + mallory->id + "'";
    rewrite("blocks",
            "blocker_id TEXT NOT NULL, blocked_id TEXT NOT NULL, PRIMARY KEY (blocker_id, blocked_id),"
            " CHECK (blocked_id <> " +
                mallorys + ")");
    const auto blocked = call(*alice, "storage.changeRelationshipStatus",
                              nlohmann::json{{"user_id", mallory->id}, {"status", 2}});
    EXPECT_NE(blocked["code"], 0) << blocked.dump();
}

// Under a key-box table that holds one box an epoch, each box Alice writes for the epoch her message
// to Dave starts replaces the one before, though every write changed its row: the message is answered
// as failed rather than sent to members left without the key. Once the table is sound again, what she
// sends is read by every member.
TEST_F(RelayTablesRewritten, AnEpochWhoseKeyBoxesDoNotAllStandIsNotStarted) {
    addMallory();
    settleAll();
    auto dave = join("Dave");
    befriend(*alice, *dave);
    ASSERT_EQ(call(*alice, "chat.inviteMember",
                   nlohmann::json{{"local_group_id", group}, {"invitee_user_id", dave->id}})["code"],
              0);
    clock->advanceMs(1);
    const auto epoch = epochNow();
    rewrite(
        "group_epoch_keys",
        "server_group_id TEXT NOT NULL, epoch INTEGER NOT NULL, user_id TEXT NOT NULL, sealed BLOB NOT NULL,"
        " PRIMARY KEY (server_group_id, epoch, user_id), UNIQUE (server_group_id, epoch) ON CONFLICT "
        "REPLACE");
    const auto sent =
        call(*alice, "net.sendPlainTextChat",
             nlohmann::json{
                 {"chat_id", group}, {"chat_type", "G"}, {"text", "with dave"}, {"content_type", "text"}});
    clock->advanceMs(1);
    // The send answers with the message, whose status tells its outcome.
    EXPECT_EQ(sent["data"]["status"], "failed") << "sent while members have no key: " << sent.dump();
    EXPECT_EQ(epochNow(), epoch) << "the epoch began without its boxes";

    rewrite(
        "group_epoch_keys",
        "server_group_id TEXT NOT NULL, epoch INTEGER NOT NULL, user_id TEXT NOT NULL, sealed BLOB NOT NULL,"
        " PRIMARY KEY (server_group_id, epoch, user_id)");
    sendText(*alice, group, "once sound");
    settleAll();
    settleAll(*dave);
    for (Party* p : {bob.get(), mallory.get(), dave.get()}) {
        SCOPED_TRACE(p->id);
        const auto t = texts(*p);
        EXPECT_NE(std::find(t.begin(), t.end(), "once sound"), t.end());
    }
}

}  // namespace
}  // namespace corvane::core::testing
