#include <gtest/gtest.h>

#include "messaging/message_store.h"
#include "store/database.h"
#include "temp_dir.h"

using namespace corvane::core;
using corvane::core::testing::TempDir;

namespace {

class MessageStoreTest : public ::testing::Test {
protected:
    StoredMessage add(const std::string& chat, const std::string& cmid, int64_t ts,
                      const std::string& text = "hi", const std::string& sender = "peer") {
        StoredMessage m;
        m.chatId = chat;
        m.senderId = sender;
        m.clientMessageId = cmid;
        m.timestamp = ts;
        m.content = nlohmann::json{{"text", text}}.dump();
        m.status = "received";
        EXPECT_TRUE(store.insert(m));
        return m;
    }
    static std::vector<std::string> ids(const std::vector<StoredMessage>& list) {
        std::vector<std::string> out;
        for (const auto& m : list) {
            out.push_back(m.clientMessageId);
        }
        return out;
    }

    TempDir dir;
    Database db{dir.sub("account.db")};
    MessageStore store{db};
};

using Ids = std::vector<std::string>;

}  // namespace

// Five messages, three of which share one timestamp: every cursor must continue exactly where the
// last page stopped, without skipping or repeating the messages of equal time.
TEST_F(MessageStoreTest, CursorsAreExactAcrossEqualTimestamps) {
    add("c", "a", 100);
    add("c", "b", 200);
    add("c", "c", 200);
    add("c", "d", 200);
    add("c", "e", 300);
    add("other", "x", 250);

    EXPECT_EQ(ids(store.page("c", 50)), (Ids{"e", "d", "c", "b", "a"}));
    struct Case {
        MessageCursor cursor;
        int limit;
        Ids older;
        Ids newer;
    };
    const Case cases[] = {
        {{200, "c", "peer"}, 2, {"b", "a"}, {"e", "d"}},   {{200, "d", "peer"}, 1, {"c"}, {"e"}},
        {{200, "b", "peer"}, 5, {"a"}, {"e", "d", "c"}},   {{100, "a", "peer"}, 5, {}, {"e", "d", "c", "b"}},
        {{300, "e", "peer"}, 5, {"d", "c", "b", "a"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(store.page("c", c.limit, c.cursor)), c.older) << c.cursor.clientMessageId;
        EXPECT_EQ(ids(store.newer("c", c.cursor, 5)), c.newer) << c.cursor.clientMessageId;
    }
    // Newer pages are the oldest ones after the cursor, still listed newest first.
    EXPECT_EQ(ids(store.newer("c", {100, "a", "peer"}, 2)), (Ids{"c", "b"}));
}

// A peer chooses its timestamps and client message ids: one of its messages may copy both from one of
// mine. Paging by the full cursor still lists both, each once.
TEST_F(MessageStoreTest, APeersMessageSharingMyTimestampAndIdHidesNothing) {
    add("c", "before", 100, "hi", "me");
    add("c", "same", 200, "mine", "me");
    add("c", "same", 200, "crafted", "peer");
    add("c", "after", 300, "hi", "me");
    std::vector<std::string> seen;
    std::optional<MessageCursor> cursor;
    for (int pages = 0; pages < 10; ++pages) {
        const auto page = store.page("c", 1, cursor);
        if (page.empty()) {
            break;
        }
        seen.push_back(page.front().clientMessageId + "/" + page.front().senderId);
        cursor = MessageCursor{page.front().timestamp, page.front().clientMessageId, page.front().senderId};
    }
    EXPECT_EQ(seen, (Ids{"after/me", "same/peer", "same/me", "before/me"}));

    std::vector<std::string> upward;
    MessageCursor from{100, "before", "me"};
    for (int pages = 0; pages < 10; ++pages) {
        const auto page = store.newer("c", from, 1);
        if (page.empty()) {
            break;
        }
        upward.push_back(page.front().clientMessageId + "/" + page.front().senderId);
        from = MessageCursor{page.front().timestamp, page.front().clientMessageId, page.front().senderId};
    }
    EXPECT_EQ(upward, (Ids{"same/me", "same/peer", "after/me"}));
}

TEST_F(MessageStoreTest, ContextIsAWindowAroundTheTargetNewestFirst) {
    for (int i = 0; i < 10; ++i) {
        add("c", std::string(1, static_cast<char>('a' + i)), 1000 + i);
    }
    EXPECT_EQ(ids(store.context("c", "peer", "e", 2)), (Ids{"g", "f", "e", "d", "c"}));
    EXPECT_EQ(ids(store.context("c", "peer", "a", 2)), (Ids{"c", "b", "a"}));
    EXPECT_TRUE(store.context("c", "peer", "nope", 2).empty());
    EXPECT_TRUE(store.context("other", "peer", "e", 2).empty()) << "the target must be in the chat";
    EXPECT_TRUE(store.context("c", "someone", "e", 2).empty());
}

TEST_F(MessageStoreTest, OneMessagePerSenderAndClientId) {
    add("c", "m1", 1);
    StoredMessage again;
    again.chatId = "c";
    again.senderId = "peer";
    again.clientMessageId = "m1";
    again.content = "{}";
    EXPECT_FALSE(store.insert(again));
    StoredMessage other = again;
    other.senderId = "me";
    EXPECT_TRUE(store.insert(other)) << "another sender may use the same client id";
}

TEST_F(MessageStoreTest, SearchMatchesTextLiterallyAndSkipsGoneMessages) {
    add("c", "1", 1, "Hello world");
    add("c", "2", 2, "100% sure");
    add("c", "3", 3, "1000 sure");
    auto recalled = add("c", "4", 4, "hello again");
    recalled.status = "recalled";
    store.update(recalled);
    StoredMessage burn;
    burn.chatId = "c";
    burn.senderId = "peer";
    burn.clientMessageId = "5";
    burn.timestamp = 5;
    burn.content = nlohmann::json{{"text", "hello secret"}, {"burn_ttl", 10}}.dump();
    store.insert(burn);
    StoredMessage file;
    file.chatId = "c";
    file.senderId = "peer";
    file.clientMessageId = "6";
    file.timestamp = 6;
    file.contentType = "file";
    file.content = nlohmann::json{{"text", ""}, {"file", {{"file_name", "report.pdf"}}}}.dump();
    store.insert(file);

    EXPECT_EQ(ids(store.search("hello", 100, 0)), (Ids{"1"}));
    EXPECT_EQ(ids(store.search("0%", 100, 0)), (Ids{"2"})) << "% is not a wild card";
    EXPECT_EQ(ids(store.search("text", 100, 0)), Ids{}) << "keys of the content are not text";
    EXPECT_EQ(ids(store.search("report", 100, 0)), (Ids{"6"}));
    EXPECT_EQ(ids(store.search("sure", 1, 1)), (Ids{"2"}));
    EXPECT_TRUE(store.search("", 100, 0).empty());
}

TEST_F(MessageStoreTest, DetailHasItsSixteenKeys) {
    auto m = add("c", "1", 42);
    m.fingerprint = "AB";
    m.signatureValid = true;
    m.fileSize = 7;
    store.update(m);
    const auto detail = store.find("peer", "1")->detailJson();
    EXPECT_EQ(detail.size(), 16u);
    EXPECT_EQ(detail["valid"], true);
    EXPECT_EQ(detail["file_size"], 7);
    EXPECT_EQ(detail["timestamp"], 42);
    m.fingerprint.clear();
    EXPECT_EQ(m.detailJson()["valid"], false) << "no signature is never valid";
}

TEST_F(MessageStoreTest, ConversationsCountUnreadAndShowTheLastMessage) {
    store.touchConversation({"c", "P", "Bob", ""}, 10, true);
    add("c", "1", 10, "first");
    store.touchConversation({"c", "P", "", ""}, 20, true);
    add("c", "2", 20, "second");
    store.touchConversation({"d", "P", "Carol", ""}, 15, false);
    EXPECT_TRUE(store.hasUnread());

    auto rows = store.conversations();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["chat_id"], "c");
    EXPECT_EQ(rows[0]["display_name"], "Bob") << "an empty name does not replace a known one";
    EXPECT_EQ(rows[0]["unread_count"], 2);
    EXPECT_EQ(rows[0]["last_message"], "second");
    EXPECT_EQ(rows[0]["last_message_time"], 20);
    EXPECT_EQ(rows[0].size(), 12u);
    EXPECT_TRUE(rows[1]["last_message"].is_null());

    store.clearUnread("c");
    EXPECT_FALSE(store.hasUnread());
    EXPECT_TRUE(store.removeConversation("d"));
    EXPECT_FALSE(store.removeConversation("nobody"));
    EXPECT_EQ(store.conversations().size(), 1u);
    store.touchConversation({"d", "P", "", ""}, 30, true);
    EXPECT_EQ(store.conversations()[0]["chat_id"], "d") << "a new message brings a removed chat back";
}

// Every kind of last message gives the conversation list a line: the notes the system writes (a new
// friendship, a call) read as their text, a poll as its title.
TEST(MessagePreviewTest, EveryKindReadsAsALine) {
    struct Case {
        const char* name;
        std::string contentType;
        nlohmann::json content;
        std::string preview;
    };
    const std::vector<Case> cases = {
        {"text", "text", {{"text", "hello"}}, "hello"},
        {"friendship note",
         "system",
         {{"text", "Ann accepted Bob's friend request"},
          {"system_message_payload",
           {{"plain_text", "Ann accepted Bob's friend request"}, {"l10n_key", "msgFriendRequestAccepted"}}}},
         "Ann accepted Bob's friend request"},
        {"call note without a payload",
         "system",
         {{"text", "Call ended \xC2\xB7 00:32"}},
         "Call ended \xC2\xB7 00:32"},
        {"poll", "poll", {{"text", "Lunch?"}, {"poll", {{"poll_id", "p1"}}}}, "[Poll] Lunch?"},
        {"poll without a title", "poll", {{"poll", {{"poll_id", "p1"}}}}, "[Poll]"},
        {"picture", "image", {{"image", {{"width", 4}}}}, "[Photo]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageStore::previewOf(c.contentType, c.content.dump(), "received"), c.preview) << c.name;
    }
}

// An area makes its tables on first use, often inside the transaction of the first envelope it
// handles. When that envelope is refused and the transaction rolled back, the tables go with it: the
// next use must make them again instead of failing on every later message.
// The first screen of the conversation list reads the newest rows and the chosen ones, not all of
// them; the order stays newest first and removed chats stay out.
TEST_F(MessageStoreTest, ConversationsCanBeLimitedAndChosenById) {
    for (int i = 0; i < 6; ++i) {
        store.touchConversation({"c" + std::to_string(i), "P", "", ""}, 10 + i, false);
    }
    store.removeConversation("c4");
    const auto chatIds = [](const nlohmann::json& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) {
            out.push_back(r["chat_id"].get<std::string>());
        }
        return out;
    };
    struct Case {
        const char* name;
        ConversationFilter filter;
        Ids expected;
    };
    const std::vector<Case> cases = {
        {"all", {}, {"c5", "c3", "c2", "c1", "c0"}},
        {"limit 2", {2, std::nullopt}, {"c5", "c3"}},
        {"limit 0", {0, std::nullopt}, {}},
        {"chosen ids, one removed, one unknown, a quote",
         {-1, Ids{"c0", "c4", "c2", "nope", "x\"y"}},
         {"c2", "c0"}},
        {"no ids", {-1, Ids{}}, {}},
        {"chosen and limited", {1, Ids{"c0", "c2"}}, {"c2"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chatIds(store.conversations(c.filter)), c.expected) << c.name;
    }
}

TEST(DatabaseSchemaTest, TablesMadeInARolledBackTransactionAreMadeAgain) {
    TempDir dir;
    Database db{dir.sub("account.db")};
    try {
        Transaction tx(db);
        MessageStore store{db};
        throw std::runtime_error("refused");
    } catch (const std::runtime_error&) {
    }
    MessageStore store{db};
    StoredMessage m;
    m.chatId = "c";
    m.senderId = "peer";
    m.clientMessageId = "a";
    m.timestamp = 1;
    m.content = R"({"text":"hi"})";
    EXPECT_TRUE(store.insert(m));
    {
        Transaction tx(db);
        MessageStore again{db};
        tx.commit();
    }
    EXPECT_EQ(store.page("c", 10).size(), 1u);
}

// Connections taken out of their order abort at once, naming both, instead of hanging some day when
// another thread holds the other one; taking again what a thread holds, or a connection no other
// thread sees, never waits and so passes.
TEST(DatabaseLockOrderTest, AConnectionTakenOutOfOrderAbortsNamingBoth) {
    if (!ConnectionMutex::checksOrder()) {
        GTEST_SKIP() << "this build does not check the order";
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    Database account{dir.sub("account.db"), {.rank = ConnectionRank::Account}};
    Database otherAccount{dir.sub("other.db"), {.rank = ConnectionRank::Account}};
    Database relay{dir.sub("relay.db"), {.rank = ConnectionRank::Relay}};
    Database publicStore{dir.sub("public.db"), {.rank = ConnectionRank::Public}};
    Database snapshot{dir.sub("snapshot.db")};
    struct Case {
        const char* name;
        std::vector<Database*> order;
        const char* death;  // empty: the order is kept
    };
    const std::vector<Case> cases = {
        {"account, relay, public", {&account, &relay, &publicStore}, ""},
        {"account again inside the relay's", {&account, &relay, &account}, ""},
        {"a private connection anywhere", {&snapshot, &account, &snapshot, &relay, &snapshot}, ""},
        {"relay, then account", {&relay, &account}, "the account's connection.*account.db.*the relay's"},
        {"public, then relay", {&publicStore, &relay}, "relay.db.*public.db"},
        {"two accounts", {&account, &otherAccount}, "other.db.*account.db"},
    };
    for (const auto& c : cases) {
        const auto takeAll = [&c] {
            std::vector<Database::Lock> held;
            for (auto* db : c.order) {
                held.push_back(db->lock());
            }
        };
        if (*c.death == 0) {
            takeAll();
        } else {
            EXPECT_DEATH(takeAll(), c.death) << c.name;
        }
    }
    // What a thread has let go of no longer counts: the relay's, released, lets the account in.
    { auto relayLock = relay.lock(); }
    {
        Transaction tx(relay);
        tx.commit();
    }
    auto accountLock = account.lock();
    auto relayLock = relay.lock();
}
