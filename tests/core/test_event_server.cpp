#include <gtest/gtest.h>
#include <sys/stat.h>

#include "event_client.h"
#include "system/event_backlog.h"
#include "system/event_server.h"
#include "system/frames.h"

using namespace corvane::core;
using corvane::core::testing::EventClient;

namespace {

struct Parsed {
    std::vector<uint8_t> kinds;
    std::vector<size_t> sizes;
    std::string joined;
};

Parsed parseFrames(const std::string& wire) {
    Parsed p;
    size_t pos = 0;
    while (pos + 4 <= wire.size()) {
        const size_t len = (static_cast<uint8_t>(wire[pos + 2]) << 8) | static_cast<uint8_t>(wire[pos + 3]);
        p.kinds.push_back(static_cast<uint8_t>(wire[pos]));
        p.sizes.push_back(len);
        p.joined += wire.substr(pos + 4, len);
        pos += 4 + len;
    }
    EXPECT_EQ(pos, wire.size());
    return p;
}

bool validUtf8Start(const std::string& s) {
    return s.empty() || (static_cast<uint8_t>(s[0]) & 0xc0) != 0x80;
}

class EventServerTest : public ::testing::Test {
protected:
    void SetUp() override { server.start(); }
    std::string address() const { return server.socketInfo()["address"]; }
    std::string token() const { return server.socketInfo()["token"]; }

    EventServer server;
};

}  // namespace

TEST(Frames, LongBodiesAreSplitIntoContinuedFrames) {
    // One ASCII byte, then two-byte characters (é), so that a plain cut at 65,535 bytes would fall
    // inside a character.
    std::string accented = "x";
    for (int i = 0; i < 70000; ++i) {
        accented += "\xc3\xa9";
    }
    struct Case {
        const char* name;
        std::string body;
        size_t frames;
    };
    const Case cases[] = {
        {"empty", "", 1},
        {"exactly one frame", std::string(kMaxFrameBody, 'a'), 1},
        {"one byte over", std::string(kMaxFrameBody + 1, 'a'), 2},
        {"200 KB", std::string(200 * 1024, 'b'), 4},
        {"two-byte characters across the cut", accented, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = parseFrames(encodeFrames(c.body));
        ASSERT_EQ(p.kinds.size(), c.frames);
        EXPECT_EQ(p.joined, c.body);
        for (size_t i = 0; i < p.kinds.size(); ++i) {
            EXPECT_EQ(p.kinds[i], i + 1 < p.kinds.size() ? kFrameMore : kFrameLast);
            EXPECT_LE(p.sizes[i], kMaxFrameBody);
        }
    }
    // No part starts inside a character.
    const std::string wire = encodeFrames(accented);
    const size_t firstLen = (static_cast<uint8_t>(wire[2]) << 8) | static_cast<uint8_t>(wire[3]);
    EXPECT_TRUE(validUtf8Start(wire.substr(4 + firstLen + 4)));
}

TEST(EventBacklog, DropsOrdinaryEventsBeforeRepliesAndSendsRepliesFirst) {
    EventBacklog backlog(3);
    backlog.push({"e1", false});
    backlog.push({"r1", true});
    backlog.push({"e2", false});
    backlog.push({"r2", true});  // full: e1 goes, not r1
    backlog.repliesFirst();
    std::vector<std::string> order;
    while (auto item = backlog.pop()) {
        order.push_back(item->body);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"r1", "r2", "e2"}));

    EventBacklog replies(2);
    replies.push({"r1", true});
    replies.push({"r2", true});
    replies.push({"r3", true});  // only replies: the oldest goes
    EXPECT_EQ(replies.pop()->body, "r2");

    EventBacklog bytes(100, 10);  // at most 10 bytes of bodies
    bytes.push({"aaaa", false});
    bytes.push({"bbbb", true});
    bytes.push({"cccc", false});  // 12 bytes: "aaaa" goes
    EXPECT_EQ(bytes.size(), 2u);
    EXPECT_EQ(bytes.pop()->body, "bbbb");
    bytes.push({std::string(50, 'x'), false});  // larger than the bound on its own: kept alone
    EXPECT_EQ(bytes.size(), 1u);
    EXPECT_EQ(bytes.pop()->body.size(), 50u);
}

TEST_F(EventServerTest, SocketLivesInAPrivateDirectory) {
    const std::string addr = address();
    struct stat st {};
    ASSERT_EQ(::stat(addr.substr(0, addr.rfind('/')).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_LT(addr.size(), 108u);
    EXPECT_EQ(token().size(), 64u);
    EXPECT_EQ(server.socketInfo()["type"], "unix");
}

TEST_F(EventServerTest, RefusesConnectionsWithoutTheToken) {
    std::string wrong = token();
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    EventClient wrongToken(address(), wrong);
    EventClient shortToken(address(), token().substr(0, 10));
    EventClient heartbeatFirst(address(), std::nullopt);
    heartbeatFirst.sendFrame(kFrameHeartbeat, "");
    EventClient emptyToken(address(), std::string());
    for (auto* c : {&wrongToken, &shortToken, &heartbeatFirst, &emptyToken}) {
        EXPECT_TRUE(c->closedByServer());
    }
    EXPECT_FALSE(server.hasClient());

    // The event waits for a client that does authenticate.
    server.push("toastGeneral", "hello");
    EventClient good(address(), token());
    auto e = good.next();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->name, "toastGeneral");
    EXPECT_EQ(e->payload, "hello");
}

TEST_F(EventServerTest, LargeEventArrivesWholeThroughFragments) {
    EventClient client(address(), token());
    std::string payload = "[";
    while (payload.size() < 200 * 1024) {
        payload += "\"\xe4\xbd\xa0\xe5\xa5\xbd\",";  // 你好: three-byte characters
    }
    payload += "1]";
    server.push("chatMessageNew", payload);
    server.push("conversationUpdate", "");
    auto big = client.next();
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->name, "chatMessageNew");
    EXPECT_EQ(big->payload, payload);
    EXPECT_GE(big->frames, 4);
    auto after = client.next();  // the stream is still in step after the fragments
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->name, "conversationUpdate");
    EXPECT_EQ(after->payload, "");
}

TEST_F(EventServerTest, LateClientGetsTheBacklogRepliesFirst) {
    server.push("conversationUpdate", "1");
    server.push("apiResponse", R"({"request_id":"a"})");
    server.push("conversationUpdate", "2");
    server.push("apiResponse", R"({"request_id":"b"})");
    EventClient client(address(), token());
    std::vector<std::string> got;
    for (int i = 0; i < 4; ++i) {
        auto e = client.next();
        ASSERT_TRUE(e.has_value());
        got.push_back(e->name + ":" + e->payload);
    }
    EXPECT_EQ(got, (std::vector<std::string>{R"(apiResponse:{"request_id":"a"})",
                                             R"(apiResponse:{"request_id":"b"})", "conversationUpdate:1",
                                             "conversationUpdate:2"}));
}

TEST_F(EventServerTest, NewConnectionReplacesTheOldAndHeartbeatsAreIgnored) {
    EventClient first(address(), token());
    first.sendFrame(kFrameHeartbeat, "");
    server.push("toastGeneral", "one");
    ASSERT_EQ(first.next()->payload, "one");

    EventClient second(address(), token());
    EXPECT_TRUE(first.closedByServer());
    second.sendFrame(kFrameHeartbeat, "");
    second.sendFrame(kFrameHeartbeat, "");
    server.push("toastGeneral", "two");
    auto e = second.next();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->payload, "two");
}

// A connection that never authenticates is closed when its few seconds are up, so it cannot hold a
// place among the pending ones for ever.
TEST_F(EventServerTest, AConnectionThatNeverAuthenticatesIsClosedAtItsDeadline) {
    EventClient silent(address(), std::nullopt);
    EXPECT_TRUE(silent.closedByServer(std::chrono::seconds(20)));
    EXPECT_FALSE(server.hasClient());
}

// Only a few connections may wait to authenticate: a flood of silent ones pushes the oldest out, and
// the client that then authenticates on a fresh connection still gets its events.
TEST_F(EventServerTest, PendingConnectionsAreCappedAndTheOldestGoes) {
    EventClient oldest(address(), std::nullopt);
    std::vector<std::unique_ptr<EventClient>> flood;
    for (int i = 0; i < 16; ++i) {
        flood.push_back(std::make_unique<EventClient>(address(), std::nullopt));
    }
    // The oldest was pushed out before it authenticates: its token now reaches nobody.
    EXPECT_TRUE(oldest.closedByServer(std::chrono::seconds(20)));
    oldest.sendFrame(kFrameAuth, token());
    EXPECT_FALSE(server.hasClient());

    EventClient good(address(), token());
    server.push("toastGeneral", "still served");
    const auto e = good.next();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->payload, "still served");
}

// An event whose send failed (the client went away mid-stream) is kept for the next client, in order.
TEST_F(EventServerTest, EventsWhoseSendFailedGoToTheNextClient) {
    constexpr int kEvents = 2000;
    {
        EventClient leaving(address(), token());
        server.push("toastGeneral", "0");
        ASSERT_EQ(leaving.next()->payload, "0");
    }  // closed here, while events keep coming
    for (int i = 1; i <= kEvents; ++i) {
        server.push("toastGeneral", std::to_string(i));
    }
    EventClient next(address(), token());
    for (int i = 1; i <= kEvents; ++i) {
        const auto e = next.next();
        ASSERT_TRUE(e.has_value()) << "event " << i << " was lost";
        ASSERT_EQ(e->payload, std::to_string(i));
    }
}
