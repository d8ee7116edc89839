// What the receiving core refuses from a peer whose envelopes are genuinely signed: the checks on
// receipt that the sending side's own rules never exercise. Each row posts one crafted envelope signed
// with Alice's real identity straight into Bob's mailbox, then a genuine message as a barrier.
#include "messaging_fixture.h"

#include <functional>
#include <ostream>

#include "crypto/content_seal.h"
#include "crypto/identity.h"
#include "messaging/received_text.h"
#include "store/database.h"

using namespace corvane::core;
using corvane::core::testing::MessagingFixture;

namespace {

class ReceiveChecks : public MessagingFixture {
protected:
    nlohmann::json sendText(Peer& from, Peer& to, const std::string& text) {
        auto reply = call(from, "net.sendPlainTextChat",
                          {{"chat_id", to.id}, {"chat_type", "P"}, {"text", text}, {"content_type", "text"}});
        EXPECT_EQ(reply["code"], 0) << reply["message"];
        clock->advanceMs(1);
        return reply["data"];
    }

    // Seals `payload` as `from` to `to`'s mailbox, as the relay would hold it at `createdAt`.
    void post(Peer& from, Peer& to, nlohmann::json payload, int64_t createdAt = 0) {
        if (!payload.contains("sender_id")) {
            payload["sender_id"] = from.id;
        }
        if (!payload.contains("recipient_id")) {
            payload["recipient_id"] = to.id;
        }
        if (!payload.contains("ts")) {
            payload["ts"] = clock->nowMs();  // the signed time every change carries
        }
        const auto signer = *Identity::parse(from.identity);
        const auto box =
            *ContentSeal::boxKeyFromBase64(Identity::parse(to.identity)->prekeyPublicKeyBase64());
        Database relayDb(relay.path() + "/relay.db");
        Statement st(
            relayDb,
            "INSERT INTO envelopes (recipient, sender, kind, body, created_at) VALUES (?1, ?2, 'chat', "
            "?3, ?4)");
        st.bind(1, to.id)
            .bind(2, from.id)
            .bindBlob(3, ContentSeal::seal(payload, signer, box))
            .bind(4, createdAt > 0 ? createdAt : clock->nowMs());
        st.run();
    }

    // Mailboxes are read in order: once a genuine message posted after the crafted one has arrived,
    // the crafted one has been handled.
    void barrier() {
        const auto next = sendText(alice, bob, "barrier");
        waitMessage(bob, is(next["client_message_id"], "received"));
    }

    nlohmann::json bobsCopy(const std::string& cmid, const std::string& sender) {
        const auto page = call(bob, "storage.getMessages", {{"chat_id", sender}, {"limit", 200}})["data"];
        for (const auto& m : page) {
            if (m["client_message_id"] == cmid && m["sender_id"] == sender) {
                return m;
            }
        }
        return {};
    }

public:
    static nlohmann::json message(const std::string& cmid, const std::string& text) {
        return {{"op", "message"},
                {"client_message_id", cmid},
                {"content_type", "text"},
                {"content", nlohmann::json{{"text", text}}.dump()}};
    }
};

// A new message Bob must not keep, or must keep, on receipt.
struct Arrival {
    const char* name;
    std::function<nlohmann::json(const std::string& carolId)> payload;
    bool kept;
};

void PrintTo(const Arrival& a, std::ostream* os) {
    *os << a.name;
}

class ReceiveArrival : public ReceiveChecks, public ::testing::WithParamInterface<Arrival> {};

TEST_P(ReceiveArrival, KeepsOnlyWhatWasMeantForThisMailboxWithinItsBounds) {
    auto payload = GetParam().payload("carol-id");
    const std::string cmid = payload["client_message_id"];
    post(alice, bob, payload);
    barrier();
    EXPECT_EQ(!bobsCopy(cmid, alice.id).is_null(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReceiveArrival,
    ::testing::Values(
        Arrival{"Genuine", [](const std::string&) { return ReceiveChecks::message("genuine-1", "hi"); },
                true},
        // Alice seals to Bob a message she made for someone else: it is not Bob's to show.
        Arrival{"ResealedFromAnotherMailbox",
                [](const std::string& carol) {
                    auto p = ReceiveChecks::message("resealed-1", "for carol");
                    p["recipient_id"] = carol;
                    return p;
                },
                false},
        Arrival{"ClientIdOf64",
                [](const std::string&) { return ReceiveChecks::message(std::string(64, 'a'), "x"); }, true},
        Arrival{"ClientIdOf65",
                [](const std::string&) { return ReceiveChecks::message(std::string(65, 'b'), "x"); }, false},
        Arrival{"TextAtTheBudget",
                [](const std::string&) {
                    return ReceiveChecks::message("budget-1", std::string(ReceivedText::kTextBudget, 'w'));
                },
                true},
        // A one-word text past the budget froze every repaint of the conversation list.
        Arrival{"TextOverTheBudget",
                [](const std::string&) {
                    return ReceiveChecks::message("budget-2",
                                                  std::string(ReceivedText::kTextBudget + 1, 'w'));
                },
                false},
        Arrival{"WideTextOverTheBudget",
                [](const std::string&) {
                    std::string wide;
                    for (size_t i = 0; i < ReceivedText::kTextBudget / 3 + 1; ++i) {
                        wide += "\xe4\xb8\xad";  // one CJK character costs 3
                    }
                    return ReceiveChecks::message("budget-3", wide);
                },
                false}),
    [](const ::testing::TestParamInfo<Arrival>& info) { return std::string(info.param.name); });

// Edits and recalls are taken within their windows after the original was sent, as the two signed
// times tell; a late one is dropped however genuine its signature.
TEST_F(ReceiveChecks, ChangesAreTakenOnlyWithinTheirWindows) {
    struct Row {
        const char* name;
        const char* op;
        int64_t afterMs;
        bool applied;
    };
    const Row rows[] = {
        {"edit in time", "edit", 4 * 60 * 1000, true},
        {"edit too late", "edit", 30 * 60 * 1000, false},
        {"recall in time", "recall", 30 * 1000, true},
        {"recall too late", "recall", 30 * 60 * 1000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto original = sendText(alice, bob, "original");
        const std::string cmid = original["client_message_id"];
        const auto received = waitMessage(bob, is(cmid, "received"));
        const int64_t sentAt = received.value("timestamp", int64_t{0});
        ASSERT_GT(sentAt, 0);
        nlohmann::json change = {{"op", row.op}, {"client_message_id", cmid}, {"ts", sentAt + row.afterMs}};
        if (std::string(row.op) == "edit") {
            change["text"] = "changed";
        }
        clock->advanceMs(row.afterMs);
        post(alice, bob, change);
        barrier();
        const auto copy = bobsCopy(cmid, alice.id);
        const std::string changedStatus = std::string(row.op) == "edit" ? "edited" : "recalled";
        EXPECT_EQ(copy["status"] == changedStatus, row.applied) << copy.dump();
    }
}

// A reaction reaches only a message of the chat with the one who reacts: Alice cannot react to what
// Carol sent Bob.
TEST_F(ReceiveChecks, AReactionCountsOnlyFromTheChatsPeer) {
    Peer carol;
    start(carol, "Carol");
    const auto fromCarol = sendText(carol, bob, "from carol");
    const std::string cmid = fromCarol["client_message_id"];
    waitMessage(bob, is(cmid, "received"));
    post(alice, bob,
         {{"op", "react"},
          {"target_sender_id", carol.id},
          {"client_message_id", cmid},
          {"emoji", "x"},
          {"action", "add"}});
    const auto fromAlice = sendText(alice, bob, "mine");
    const std::string own = fromAlice["client_message_id"];
    waitMessage(bob, is(own, "received"));
    post(alice, bob,
         {{"op", "react"},
          {"target_sender_id", alice.id},
          {"client_message_id", own},
          {"emoji", "y"},
          {"action", "add"}});
    barrier();

    const auto page = call(bob, "storage.getMessages", {{"chat_id", carol.id}, {"limit", 10}})["data"];
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].value("metadata", std::string()).find("reactions"), std::string::npos)
        << page[0].dump();
    const auto mine = bobsCopy(own, alice.id);
    EXPECT_NE(mine.value("metadata", std::string()).find("\"y\""), std::string::npos)
        << "the same reaction in Alice's own chat counts: " << mine.dump();
}

}  // namespace
