// SQL another writer of the relay puts into its schema never runs inside an account: a trigger (on
// the group log, on a mailbox, under the name of a size check of ours) or a view in a table's place,
// written while a member's core is closed or while every core runs. Whatever the writer put there,
// a post either lands in the relay or is answered as failed, never "sent" with nothing written, and
// the writer's SQL has not run. A relay whose schema SQLite cannot read answers one clear error.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "group_fixture.h"
#include "store/database.h"

namespace corvane::core::testing {
namespace {

class RelaySchema : public GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        writer = std::make_unique<Database>(relay.sub("relay") + "/relay.db");
        writer->exec("CREATE TABLE IF NOT EXISTS ran (what TEXT)");
    }
    void TearDown() override {
        writer.reset();
        GroupFixture::TearDown();
    }
    // The writer's edit of the schema, in one transaction as an attacker makes it stick: between two
    // statements of its own, a running core's look would make a check of ours again under the name
    // the first one freed.
    void edit(const std::string& sql) {
        Transaction tx(*writer);
        writer->exec(sql);
        tx.commit();
    }
    int64_t count(const std::string& sql, const std::string& key) {
        Statement st(*writer, sql);
        st.bind(1, key);
        return st.step() ? st.integer(0) : -1;
    }
    int64_t logRows() { return count("SELECT count(*) FROM group_log WHERE server_group_id = ?1", sgid); }
    int64_t mailRows() { return count("SELECT count(*) FROM envelopes WHERE recipient = ?1", alice->id); }
    // What the writer's SQL left in its table when it ran.
    std::vector<std::string> ran() {
        std::vector<std::string> out;
        Statement st(*writer, "SELECT what FROM ran");
        while (st.step()) {
            out.push_back(st.text(0));
        }
        return out;
    }
    // The triggers and views in the relay whose name or text is not one of the relay's own.
    std::vector<std::string> strangers() {
        std::vector<std::string> out;
        Statement st(*writer,
                     "SELECT name FROM sqlite_master WHERE type = 'view' OR (type = 'trigger' AND"
                     " (name NOT LIKE '%\\_sized\\_%' ESCAPE '\\' OR sql LIKE '%IGNORE%'))");
        while (st.step()) {
            out.push_back(st.text(0));
        }
        return out;
    }

    // The writer's own connection to the relay's file, as any account on the machine can open.
    std::unique_ptr<Database> writer;
};

// A group post and a private message by Bob, each either written to the relay (and so read by
// Alice) or answered as failed; and whatever the writer put there, none of its SQL ran.
TEST_F(RelaySchema, AForeignTriggerOrViewNeverRunsAndAPostIsWrittenOrFailsButIsNeverSentForNothing) {
    struct Object {
        const char* what;
        std::string sql;
    };
    const Object objects[] = {
        {"a trigger on the log that loops and allocates",
         "CREATE TRIGGER hog BEFORE INSERT ON group_log BEGIN INSERT INTO ran VALUES ('hog');"
         " SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c"
         " WHERE x < 200000) SELECT length(randomblob(1000)) FROM c); END"},
        {"a trigger on the log that sets the post aside",
         "CREATE TRIGGER aside BEFORE INSERT ON group_log BEGIN INSERT INTO ran VALUES ('log aside');"
         " SELECT RAISE(IGNORE); END"},
        {"a trigger on a mailbox that sets the message aside",
         "CREATE TRIGGER aside BEFORE INSERT ON envelopes BEGIN INSERT INTO ran VALUES ('mail aside');"
         " SELECT RAISE(IGNORE); END"},
        {"a size check's name on a trigger that sets every message aside",
         "DROP TRIGGER envelopes_sized_insert; CREATE TRIGGER envelopes_sized_insert BEFORE INSERT ON"
         " envelopes BEGIN SELECT RAISE(IGNORE); END"},
        {"a view in the directory's place",
         "DROP TABLE users; CREATE VIEW users AS SELECT 'u' AS user_id, printf('%.9000000c', 'x') AS"
         " profile, 0 AS update_time, 'u' AS nickname"},
    };
    for (const bool whileRunning : {false, true}) {
        for (const auto& object : objects) {
            SCOPED_TRACE(std::string(object.what) +
                         (whileRunning ? ", written while running" : ", before open"));
            reset();
            if (whileRunning) {
                edit(object.sql);
            } else {
                reopen(*bob, [&] { edit(object.sql); });
            }
            const int64_t logBefore = logRows();
            const int64_t mailBefore = mailRows();
            auto aliceRounds = alice->core->holdMailbox();  // her mailbox keeps what arrives
            const auto inGroup = call(*bob, "net.sendPlainTextChat",
                                      nlohmann::json{{"chat_id", localIdOn(*bob)},
                                                     {"chat_type", "G"},
                                                     {"text", "to the group"},
                                                     {"content_type", "text"}});
            const auto inPrivate = call(*bob, "net.sendPlainTextChat",
                                        nlohmann::json{{"chat_id", alice->id},
                                                       {"chat_type", "P"},
                                                       {"text", "to alice"},
                                                       {"content_type", "text"}});
            const bool groupSent = inGroup["code"] == 0 && inGroup["data"].value("status", "") == "sent";
            const bool privateSent =
                inPrivate["code"] == 0 && inPrivate["data"].value("status", "") == "sent";
            if (groupSent) {
                EXPECT_GT(logRows(), logBefore) << "the group post was answered sent and not written";
            }
            if (privateSent) {
                EXPECT_GT(mailRows(), mailBefore) << "the message was answered sent and not written";
            }
            aliceRounds = {};
            EXPECT_EQ(ran(), std::vector<std::string>{}) << "the writer's SQL ran inside an account";
            EXPECT_EQ(strangers(), std::vector<std::string>{})
                << "the writer's trigger or view is still there";
            // What was written is read, and a core opened after holds it all: the next post goes through.
            settleAll(*alice);
            const auto t = texts(*alice);
            if (groupSent) {
                EXPECT_NE(std::find(t.begin(), t.end(), "to the group"), t.end());
            }
            restart(*bob, {});
            const auto again = call(*bob, "net.sendPlainTextChat",
                                    nlohmann::json{{"chat_id", localIdOn(*bob)},
                                                   {"chat_type", "G"},
                                                   {"text", "once more"},
                                                   {"content_type", "text"}});
            EXPECT_EQ(again["code"], 0) << again.dump();
            settleAll(*alice);
            const auto t2 = texts(*alice);
            EXPECT_NE(std::find(t2.begin(), t2.end(), "once more"), t2.end());
            EXPECT_EQ(ran(), std::vector<std::string>{});
        }
    }
}

// A check of ours on the mailboxes replaced under its own name by one that fails a write after its
// row went in (outside a transaction SQLite keeps that row), while every core runs: a private
// message Bob sends lands in Alice's mailbox once, and she reads it once.
TEST_F(RelaySchema, AWriteFailedAfterItsRowWentInLandsOnce) {
    edit(
        "DROP TRIGGER envelopes_sized_insert; CREATE TRIGGER envelopes_sized_insert AFTER INSERT ON"
        " envelopes BEGIN SELECT RAISE(FAIL, 'refused'); END");
    const int64_t before = mailRows();
    auto aliceRounds = alice->core->holdMailbox();
    const auto reply = call(
        *bob, "net.sendPlainTextChat",
        nlohmann::json{
            {"chat_id", alice->id}, {"chat_type", "P"}, {"text", "just once"}, {"content_type", "text"}});
    EXPECT_EQ(reply["code"], 0) << reply.dump();
    EXPECT_EQ(mailRows(), before + 1) << "one send posted more than one envelope";
    aliceRounds = {};
    settleAll(*alice);
    int shown = 0;
    for (const auto& m : data(*alice, "storage.getMessages",
                              nlohmann::json{{"chat_id", bob->id}, {"chat_type", "P"}, {"limit", 100}})) {
        shown += m["content"].get<std::string>().find("just once") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(shown, 1);
}

// A unique index of the writer's over the key boxes lets one box of a new epoch stand at a time: a
// write of the key boxes that replaced what such an index holds unique would leave every member but
// the last without the key. Whether the writer adds it while the owner's core runs or while it is
// closed, each member reads what the owner sends under the epoch of Dave's invitation, and the
// writer's index is gone.
TEST_F(RelaySchema, AForeignUniqueIndexNeverMakesAWriteDeleteAnotherRow) {
    for (const bool whileRunning : {true, false}) {
        SCOPED_TRACE(whileRunning ? "written while running" : "written while closed");
        reset();
        addMallory();
        settleAll();
        auto dave = join("Dave");
        befriend(*alice, *dave);
        const std::string index =
            "CREATE UNIQUE INDEX one_box ON group_epoch_keys (server_group_id, epoch) WHERE epoch > " +
            std::to_string(epochNow());
        if (whileRunning) {
            edit(index);
        } else {
            reopen(*alice, [&] { edit(index); });
        }
        data(*alice, "chat.inviteMember",
             nlohmann::json{{"local_group_id", group}, {"invitee_user_id", dave->id}});
        sendText(*alice, group, "with dave");
        const auto epoch = epochNow();
        EXPECT_EQ(count("SELECT count(*) FROM group_epoch_keys WHERE server_group_id = ?1 AND epoch = " +
                            std::to_string(epoch),
                        sgid),
                  4);
        EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE name = ?1", "one_box"), 0);
        settleAll();
        for (Party* p : {bob.get(), mallory.get()}) {
            SCOPED_TRACE(p->id);
            const auto t = texts(*p);
            EXPECT_NE(std::find(t.begin(), t.end(), "with dave"), t.end());
        }
        settle(*dave);
        settle(*dave);
        const auto t = texts(*dave);
        EXPECT_NE(std::find(t.begin(), t.end(), "with dave"), t.end());
        // The relay's own indexes stand, and are not made again at every write.
        EXPECT_EQ(count("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
                        " AND name <> ?1",
                        ""),
                  6);
        const auto version = count("SELECT schema_version FROM pragma_schema_version WHERE ?1 = ''", "");
        sendText(*alice, group, "once more");
        settleAll();
        EXPECT_EQ(count("SELECT schema_version FROM pragma_schema_version WHERE ?1 = ''", ""), version);
        dave->events.reset();
        dave->core.reset();
    }
}

// A trigger that sets a remark aside, under the name of a size check of another table or of the
// remarks' own, with another text, written while the account's core runs: setting a remark, a
// write made in no transaction of the caller's, stores it or is answered as failed, and is never
// answered stored while the relay keeps the old one.
TEST_F(RelaySchema, ARemarkSetAsideByATriggerUnderOurNameIsNeverAnsweredStored) {
    struct Case {
        const char* what;
        std::string sql;
    };
    const Case cases[] = {
        {"the directory's check on the remarks",
         "DROP TRIGGER users_sized_insert; CREATE TRIGGER users_sized_insert BEFORE INSERT ON remarks"
         " BEGIN SELECT RAISE(IGNORE); END"},
        {"the directory's check on the remarks, refusing",
         "DROP TRIGGER users_sized_insert; CREATE TRIGGER users_sized_insert BEFORE INSERT ON remarks"
         " BEGIN SELECT RAISE(ABORT, 'refused'); END"},
        {"the remarks' own check, another text",
         "DROP TRIGGER remarks_sized_insert; CREATE TRIGGER remarks_sized_insert BEFORE INSERT ON remarks"
         " BEGIN SELECT RAISE(IGNORE); END"},
        {"the remarks' own check, another text, refusing",
         "DROP TRIGGER remarks_sized_insert; CREATE TRIGGER remarks_sized_insert BEFORE INSERT ON remarks"
         " BEGIN SELECT RAISE(ABORT, 'refused'); END"},
        {"the remarks' own check, fired by a deletion",
         "DROP TRIGGER remarks_sized_update; CREATE TRIGGER remarks_sized_update BEFORE DELETE ON remarks"
         " BEGIN SELECT RAISE(IGNORE); END"},
    };
    const auto remarkOf = [&] {
        Statement st(*writer, "SELECT remark FROM remarks WHERE owner_id = ?1 AND target_id = ?2");
        st.bind(1, alice->id).bind(2, bob->id);
        return st.step() ? st.text(0) : std::string("(none)");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string remark : {"Bobby", ""}) {
            SCOPED_TRACE("set to '" + remark + "'");
            data(*alice, "user.setRemark", nlohmann::json{{"user_id", bob->id}, {"remark", "old"}});
            edit(c.sql);
            const auto reply =
                call(*alice, "user.setRemark", nlohmann::json{{"user_id", bob->id}, {"remark", remark}});
            if (reply["code"] == 0) {
                EXPECT_EQ(remarkOf(), remark.empty() ? "(none)" : remark) << "answered stored, not stored";
            }
            EXPECT_EQ(reply["code"], 0) << reply.dump();
        }
    }
}

// SQL the writer adds while the account's core runs, met by the core before any write transaction
// of its own looks at the schema: a read of the friend list through a view in the remarks' place, and
// setting a remark (a write outside a transaction) on a table with a trigger of the writer's. Neither
// runs: what the view gives is never shown, and the trigger's insert never happens.
TEST_F(RelaySchema, SqlAddedWhileRunningDoesNotRunBeforeAnyWriteLooks) {
    struct Case {
        const char* what;
        std::string sql;
        bool read;  // the friend list is read, else a remark set
    };
    const auto cases = [&] {
        return std::vector<Case>{
            {"a view that reads a table",
             "DROP TABLE remarks; CREATE VIEW remarks AS SELECT owner_id, friend_id AS target_id,"
             " 'from the view' AS remark FROM contacts",
             true},
            {"a view that calls a function",
             "DROP TABLE remarks; CREATE VIEW remarks AS SELECT '" + alice->id + "' AS owner_id, '" +
                 bob->id + "' AS target_id, upper('from the view') AS remark",
             true},
            {"a trigger of the writer's on the remarks",
             "CREATE TRIGGER spy BEFORE INSERT ON remarks BEGIN INSERT INTO ran VALUES ('spy'); END", false},
        };
    };
    for (size_t i = 0; i < cases().size(); ++i) {
        reset();
        const auto c = cases()[i];
        SCOPED_TRACE(c.what);
        data(*alice, "user.setRemark", nlohmann::json{{"user_id", bob->id}, {"remark", "old"}});
        writer->exec("SELECT count(*) FROM sqlite_master");  // its connection learns what the cores made
        edit(c.sql);
        if (c.read) {
            for (int time = 0; time < 2; ++time) {
                const auto text =
                    call(*alice, "storage.http.getFriendsPaged", nlohmann::json::object()).dump();
                EXPECT_EQ(text.find("from the view"), std::string::npos) << text;
                EXPECT_EQ(text.find("FROM THE VIEW"), std::string::npos) << text;
            }
            continue;
        }
        const auto reply =
            call(*alice, "user.setRemark", nlohmann::json{{"user_id", bob->id}, {"remark", "Bobby"}});
        EXPECT_EQ(reply["code"], 0) << reply.dump();
        EXPECT_EQ(ran(), std::vector<std::string>{}) << "the writer's trigger ran inside an account";
        EXPECT_EQ(strangers(), std::vector<std::string>{});
        Statement stored(*writer, "SELECT remark FROM remarks WHERE owner_id = ?1 AND target_id = ?2");
        stored.bind(1, alice->id).bind(2, bob->id);
        EXPECT_TRUE(stored.step() && stored.text(0) == "Bobby");
    }
}

// Reading his requests marks them seen by a write outside a transaction that may change no row: a
// trigger that only sets that write aside, under a name of the writer's or under one of our checks'
// names on another table, never keeps an unseen request counted as new.
TEST_F(RelaySchema, ARequestReadIsMarkedSeenWhateverTriggerOnlySetsItAside) {
    const char* const triggers[] = {
        "CREATE TRIGGER aside BEFORE UPDATE ON friend_requests BEGIN SELECT RAISE(IGNORE); END",
        "DROP TRIGGER users_sized_update; CREATE TRIGGER users_sized_update BEFORE UPDATE ON friend_requests"
        " BEGIN SELECT RAISE(IGNORE); END",
    };
    for (const char* sql : triggers) {
        SCOPED_TRACE(sql);
        reset();
        data(*mallory, "http.addFriend", nlohmann::json{{"chat_id", bob->id}, {"message", "hi"}});
        settle(*bob);
        ASSERT_EQ(data(*bob, "storage.hasUnreadFriendRequests"), true);
        edit(sql);
        EXPECT_FALSE(data(*bob, "storage.getFriendRequests").empty());
        EXPECT_EQ(data(*bob, "storage.hasUnreadFriendRequests"), false);
        EXPECT_EQ(strangers(), std::vector<std::string>{});
    }
}

// A schema record SQLite cannot parse makes the whole file unreadable to it: a core opened on such a
// relay says so in one clear error, the same for every call, not SQLite's text.
TEST_F(RelaySchema, ARelayWhoseSchemaCannotBeReadAnswersOneClearError) {
    bob->events.reset();
    bob->core.reset();
    writer->exec(
        "PRAGMA writable_schema = ON;"
        " UPDATE sqlite_master SET sql = 'CREATE TRIGGER broken broken' WHERE name = 'group_log'");
    writer.reset();
    CoreOptions options;
    options.clock = clock;
    options.relayDir = relay.sub("relay");
    bob->core = std::make_unique<Core>(options);
    bob->core->initPublic(bob->dir.sub("support"));
    bob->core->openAccount(bob->dir.sub("support"), bob->dir.sub("cache"), bob->identity);
    for (const char* method : {"http.getMyGroups", "http.getMyGroups", "net.sendPlainTextChat"}) {
        SCOPED_TRACE(method);
        const auto reply =
            call(*bob, method,
                 std::string(method) == "http.getMyGroups" ? std::string()
                                                           : nlohmann::json{{"chat_id", alice->id},
                                                                            {"chat_type", "P"},
                                                                            {"text", "hi"},
                                                                            {"content_type", "text"}}
                                                                 .dump());
        EXPECT_NE(reply["code"], 0);
        EXPECT_EQ(reply["message"], "The relay's data is damaged and cannot be read");
    }
    bob->core.reset();
}

}  // namespace
}  // namespace corvane::core::testing
