/*
 * Tests call signalling between the parties of the social fixture. call.signal on the caller's
 * core reaches a friend as callIncoming, callICE, callAccepted, callHangup or callRejected events,
 * which settle collects. The relay enforces friendship, call-id form and payload limits. Receivers
 * drop stale, forged or foreign signals, and an unanswered offer ends with a timeout on the
 * caller's side. call.systemMessage writes call-log entries into both copies of the chat.
 * Table-driven tests call TearDown then SetUp before each case, so no relay or clock state carries
 * over from one case to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

#include "calls/call_rules.h"
#include "relay/envelope_seal.h"
#include "social/relationships.h"
#include "social_fixture.h"
#include "system/account.h"

using namespace corvane::core;
using corvane::core::testing::EventClient;
using corvane::core::testing::SocialFixture;

namespace {

// Call ids have this UUID form; the case "call-1" shows that other text is refused as a call id.
constexpr const char* kCallId = "0190a5d4-1c2b-7a3e-8f00-000000000001";
constexpr const char* kOtherCallId = "0190a5d4-1c2b-7a3e-8f00-000000000002";

// Builds a call.signal body. caller_id is deliberately someone other than the sender, so the tests
// can check that the delivered event names the signed-in account instead.
nlohmann::json signal(const std::string& type, const std::string& callee, const std::string& payload = "",
                      const std::string& callId = kCallId, const std::string& media = "video") {
    return {{"type", type},        {"call_id", callId},  {"caller_id", "someone-else"},
            {"callee_id", callee}, {"payload", payload}, {"media_type", media}};
}

// The members are public so that the case lambdas, which receive the fixture by reference, can
// reach the parties and helpers.
class CallSignalling : public SocialFixture {
public:  // the cases' arrangements reach the parties
    // Every test and every case starts with Alice and Bob as friends.
    void SetUp() override {
        alice = join("Alice");
        bob = join("Bob");
        befriend(*alice, *bob);
    }
    // Works on the relay database directly, bypassing both cores, to set up friendship and block
    // states.
    Relationships relationships() { return Relationships(alice->core->context().relay()->database()); }

    // Parses the payload of the event that find picks by name, or gives null JSON when there is
    // none.
    nlohmann::json payloadOf(const std::vector<EventClient::Event>& events, const std::string& name) {
        const auto* e = find(events, name);
        return e ? nlohmann::json::parse(e->payload) : nlohmann::json();
    }
    // The content texts of the system messages in `p`'s chat with `peer`, oldest first.
    std::vector<std::string> logOf(Party& p, const std::string& peer) {
        // Reads up to 50 messages. A message's content may be JSON text or an object. Only system
        // messages whose l10n_key starts with msgCall are kept, each as the key followed by "|"
        // and each argument's text, for example "msgCallEnded|02:05".
        const auto page = data(p, "storage.getMessages",
                               nlohmann::json{{"chat_id", peer}, {"chat_type", "P"}, {"limit", 50}});
        std::vector<std::string> out;
        for (const auto& m : page) {
            if (m.value("content_type", "") == "system") {
                const auto content = m["content"].is_string()
                                         ? nlohmann::json::parse(m["content"].get<std::string>())
                                         : m["content"];
                const auto& payload = content["system_message_payload"];
                std::string line = payload.value("l10n_key", "");
                // rfind with a start position of 0 matches only at the start, which makes this a
                // starts-with test.
                if (line.rfind("msgCall", 0) != 0) {
                    continue;  // the friendship's own note
                }
                for (const auto& arg : payload["args"]) {
                    line += "|" + arg.value("text", "");
                }
                out.push_back(line);
            }
        }
        return out;
    }

    // mallory is set only by cases that add a stranger, and is reset at the end of each case.
    std::unique_ptr<Party> alice;
    std::unique_ptr<Party> bob;
    std::unique_ptr<Party> mallory;
};

TEST_F(CallSignalling, TheRelayKeepsTheRulesOfWhoMayCallWhom) {
    // arrange changes the relay before the call, and body builds the request from Bob's id. code
    // is the reply call.signal must give, and delivered says whether Bob must receive
    // callIncoming.
    struct Case {
        const char* name;
        std::function<void(CallSignalling&)> arrange;
        nlohmann::json (*body)(const std::string& bob);
        int code;
        bool delivered;
        const char* selfRejection;  // the reason pushed back to the caller, or nullptr
    };
    const auto offer = [](const std::string& b) { return signal("offer", b, "v=0 sdp"); };
    const std::vector<Case> cases = {
        {"friends", [](CallSignalling&) {}, offer, 0, true, nullptr},
        {"a friend only on the caller's side",
         [](CallSignalling& t) {
             auto r = t.relationships();
             r.block(t.bob->id, t.alice->id);
             r.unblock(t.bob->id, t.alice->id);
         },
         offer, kCodeFailed, false, "not_friend"},
        {"the callee blocks the caller",
         [](CallSignalling& t) { t.relationships().block(t.bob->id, t.alice->id); }, offer, 0, false,
         nullptr},
        {"the caller blocks the callee",
         [](CallSignalling& t) { t.relationships().block(t.alice->id, t.bob->id); }, offer, kCodeFailed,
         false, "not_friend"},
        {"not a call id", [](CallSignalling&) {},
         [](const std::string& b) { return signal("offer", b, "sdp", "call-1"); }, kCodeBadRequest, false,
         nullptr},
        {"an SDP over 32 KiB", [](CallSignalling&) {},
         [](const std::string& b) { return signal("offer", b, std::string(32 * 1024 + 1, 'x')); },
         kCodeBadRequest, false, nullptr},
        {"a candidate over 2 KiB", [](CallSignalling&) {},
         [](const std::string& b) { return signal("ice", b, std::string(2 * 1024 + 1, 'x')); },
         kCodeBadRequest, false, nullptr},
        {"a hang-up with a payload", [](CallSignalling&) {},
         [](const std::string& b) { return signal("hangup", b, "x"); }, kCodeBadRequest, false, nullptr},
        {"an unknown type", [](CallSignalling&) {},
         [](const std::string& b) { return signal("transfer", b); }, kCodeBadRequest, false, nullptr},
        {"an answer to a call that does not exist", [](CallSignalling&) {},
         [](const std::string& b) { return signal("answer", b, "sdp"); }, kCodeFailed, false, nullptr},
        {"calling oneself", [](CallSignalling&) {}, [](const std::string&) { return nlohmann::json(); },
         kCodeBadRequest, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.arrange(*this);
        auto body = c.body(bob->id);
        // A null body stands for the calling-oneself case: Alice sends an offer addressed to her
        // own id.
        if (body.is_null()) {
            body = signal("offer", alice->id, "sdp");
        }
        // A blocked caller gets code 0 and no rejection, so nothing reveals the block to her; only
        // Bob's missing event shows the drop.
        EXPECT_EQ(call(*alice, "call.signal", body)["code"], c.code);
        const auto own = settle(*alice);
        const auto rejected = payloadOf(own, "callRejected");
        if (c.selfRejection) {
            EXPECT_EQ(rejected["reason"], c.selfRejection);
            EXPECT_EQ(rejected["call_id"], kCallId);
        } else {
            EXPECT_TRUE(rejected.is_null());
        }
        // Bob's events are settled in every case, so a delivery the relay should have stopped
        // would show up here.
        const auto incoming = payloadOf(settle(*bob), "callIncoming");
        EXPECT_EQ(!incoming.is_null(), c.delivered);
        if (c.delivered) {
            // The sender is the signed-in account whatever the body claims.
            EXPECT_EQ(incoming, nlohmann::json({{"call_id", kCallId},
                                                {"caller_id", alice->id},
                                                {"from", alice->id},
                                                {"media_type", "video"},
                                                {"payload", "v=0 sdp"}}));
        }
    }
}

// Every account can write the relay's rows: one that writes friendship rows, or puts back the rows and
// signatures of a friendship that was ended, and then posts a correctly sealed offer straight into
// the mailbox, does not ring.
TEST_F(CallSignalling, OnlyAFriendshipBothSidesSignedRings) {
    // Each arrange writes relay rows and returns the party that then tries to ring Bob.
    struct Case {
        const char* name;
        // Arranges the relay and returns the caller.
        std::function<Party*(CallSignalling&)> arrange;
        bool rings;
    };
    // Writes the friendship rows between the caller and Bob through Relationships. If given, raw
    // SQL then runs on Bob's view of the relay database to plant consent rows.
    const auto rows = [](CallSignalling& t, Party& caller, const std::string& consents) {
        Database& db = t.bob->core->context().relay()->database();
        t.relationships().befriend(caller.id, t.bob->id, 1);
        if (!consents.empty()) {
            db.exec(consents);
        }
    };
    const std::vector<Case> cases = {
        {"friends", [](CallSignalling& t) { return t.alice.get(); }, true},
        {"a stranger who wrote both contact rows",
         [&, this](CallSignalling& t) {
             t.mallory = join("Mallory");
             rows(t, *t.mallory, "");
             return t.mallory.get();
         },
         false},
        {"a stranger who also wrote both signatures, each of them her own",
         [&, this](CallSignalling& t) {
             t.mallory = join("Mallory");
             // Her request signs her side; Bob's side she can only copy from her own.
             EXPECT_EQ(call(*t.mallory, "http.addFriend",
                            nlohmann::json{{"chat_id", t.bob->id}, {"message", "hi"}})["code"],
                       0);
             // Copies Mallory's own signature into a row that claims Bob as the signer, so both
             // consent rows exist but both carry her signature.
             rows(t, *t.mallory,
                  "INSERT OR REPLACE INTO friend_consents (signer_id, peer_id, signature) SELECT '" +
                      t.bob->id + "', '" + t.mallory->id +
                      "', signature FROM friend_consents WHERE signer_id = '" + t.mallory->id + "'");
             return t.mallory.get();
         },
         false},
        {"an ex-friend who put back the rows and both old signatures",
         [&](CallSignalling& t) {
             // Saves the consent rows, lets Bob end the friendship with status 0, then writes the
             // old rows and signatures back.
             Database& db = t.bob->core->context().relay()->database();
             db.exec("CREATE TABLE saved AS SELECT * FROM friend_consents");
             data(*t.bob, "storage.changeRelationshipStatus",
                  nlohmann::json{{"user_id", t.alice->id}, {"status", 0}});
             rows(t, *t.alice, "INSERT OR REPLACE INTO friend_consents SELECT * FROM saved");
             return t.alice.get();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Party* caller = c.arrange(*this);
        ASSERT_NE(caller, nullptr);
        settle(*bob);
        // The offer is built by hand with the fixture clock's time, sealed with the caller's real
        // identity and posted straight into Bob's mailbox. This bypasses the checks that
        // call.signal makes on the sending side.
        const std::string offer = nlohmann::json{
            {"type", "offer"},
            {"call_id", kCallId},
            {"payload", "v=0 sdp"},
            {"media_type", "audio"},
            {"ts", clock->nowMs()}}.dump();
        postSealedEnvelope(*bob->core->context().relay(), caller->core->context().account()->identity(),
                           bob->id, kCallEnvelopeKind,
                           std::span(reinterpret_cast<const uint8_t*>(offer.data()), offer.size()));
        EXPECT_EQ(find(settle(*bob), "callIncoming") != nullptr, c.rings);
        // Nor through the caller's own core, whatever that lets it send.
        if (!c.rings) {
            // A second try goes through the caller's core with another call id, and must not ring
            // either.
            call(*caller, "call.signal", signal("offer", bob->id, "sdp", kOtherCallId));
            EXPECT_EQ(find(settle(*bob), "callIncoming"), nullptr);
        }
        // Dropping Mallory here means the next case's join starts her afresh.
        mallory.reset();
    }
}

// Bob must receive the offer and the five candidates in the order they were sent, each event
// carrying its payload.
TEST_F(CallSignalling, ACallRunsInOrderFromOfferToHangUp) {
    ASSERT_EQ(call(*alice, "call.signal", signal("offer", bob->id, "offer-sdp"))["code"], 0);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(call(*alice, "call.signal", signal("ice", bob->id, "cand-" + std::to_string(i)))["code"],
                  0);
    }
    const auto rang = settle(*bob);
    std::vector<std::string> order;
    for (const auto& e : rang) {
        order.push_back(e.name + ":" + nlohmann::json::parse(e.payload).value("payload", ""));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"callIncoming:offer-sdp", "callICE:cand-0", "callICE:cand-1",
                                               "callICE:cand-2", "callICE:cand-3", "callICE:cand-4"}));

    ASSERT_EQ(call(*bob, "call.signal", signal("answer", alice->id, "answer-sdp"))["code"], 0);
    const auto accepted = payloadOf(settle(*alice), "callAccepted");
    EXPECT_EQ(accepted, nlohmann::json({{"call_id", kCallId}, {"from", bob->id}, {"payload", "answer-sdp"}}));

    ASSERT_EQ(call(*bob, "call.signal", signal("hangup", alice->id))["code"], 0);
    EXPECT_EQ(payloadOf(settle(*alice), "callHangup"),
              nlohmann::json({{"call_id", kCallId}, {"from", bob->id}}));
    // Anything after the end of the call is dropped.
    ASSERT_EQ(call(*bob, "call.signal", signal("ice", alice->id, "late"))["code"], 0);
    // A late candidate is accepted by the sender's core, but Alice gets no event at all.
    EXPECT_TRUE(settle(*alice).empty());
}

TEST_F(CallSignalling, ReceiversDropWhatIsNotAGenuineCurrentCall) {
    auto carol = join("Carol");
    befriend(*carol, *bob);
    befriend(*carol, *alice);

    // An offer that waited in the mailbox for more than a minute no longer rings. Bob's mailbox is
    // held so that his poller cannot read the offer before the minute has passed.
    {
        // While the guard returned by holdMailbox is alive, Bob's poller cannot read. The clock
        // moves 60,001 ms, just over a minute, and the guard is released at the end of the block.
        const auto held = bob->core->holdMailbox();
        ASSERT_EQ(call(*alice, "call.signal", signal("offer", bob->id, "sdp"))["code"], 0);
        clock->advanceMs(60'001);
    }
    EXPECT_EQ(find(settle(*bob), "callIncoming"), nullptr);

    // Carol cannot end or answer Alice's call with Bob by naming its id.
    ASSERT_EQ(call(*alice, "call.signal", signal("offer", bob->id, "sdp", kOtherCallId))["code"], 0);
    ASSERT_NE(find(settle(*bob), "callIncoming"), nullptr);
    // Carol's hang-up naming Alice's call id is refused. Her offer reusing that id is accepted by
    // her core, yet Alice's ring does not come.
    EXPECT_NE(call(*carol, "call.signal", signal("hangup", bob->id, "", kOtherCallId))["code"], 0);
    ASSERT_EQ(call(*carol, "call.signal", signal("offer", alice->id, "sdp", kOtherCallId))["code"], 0);
    EXPECT_EQ(find(settle(*alice), "callIncoming"), nullptr);

    // An envelope that is not sealed and signed by its sender is consumed without a trace.
    const std::string forged = R"({"type":"hangup","call_id":")" + std::string(kOtherCallId) + R"("})";
    // The same hang-up is posted as a bare relay envelope with no seal or signature, and Bob's
    // settle must return no events.
    bob->core->context().relay()->post(alice->id, bob->id, "call",
                                       std::vector<uint8_t>(forged.begin(), forged.end()));
    EXPECT_TRUE(settle(*bob).empty());

    // A busy callee rejects the caller with the reason.
    ASSERT_EQ(call(*bob, "call.signal", signal("busy", alice->id, "", kOtherCallId, ""))["code"], 0);
    EXPECT_EQ(payloadOf(settle(*alice), "callRejected"),
              nlohmann::json({{"call_id", kOtherCallId}, {"from", bob->id}, {"reason", "busy"}}));
}

TEST_F(CallSignalling, AnOfferWithoutAnyReplyEndsOnTheCallersSide) {
    ASSERT_EQ(call(*alice, "call.signal", signal("offer", bob->id, "sdp"))["code"], 0);
    // After 64,000 ms there is still no hang-up; 1,001 ms more passes the give-up point.
    clock->advanceMs(64'000);
    EXPECT_EQ(find(settle(*alice), "callHangup"), nullptr);
    clock->advanceMs(1'001);
    // The caller gives up in a relay round's closing step, after that round's envelopes: the round
    // that reads the first barrier may tell it after the barrier, so a second barrier waits for it.
    auto told = settle(*alice);
    // The events from a second settle are appended to the first, so a hang-up told after the first
    // barrier is still counted.
    for (auto& e : settle(*alice)) {
        told.push_back(std::move(e));
    }
    EXPECT_EQ(payloadOf(told, "callHangup"),
              nlohmann::json({{"call_id", kCallId}, {"from", bob->id}, {"reason", "timeout"}}));
    // Exactly one timeout hang-up, and a third settle must not repeat it.
    EXPECT_EQ(std::count_if(told.begin(), told.end(), [](const auto& e) { return e.name == "callHangup"; }),
              1);
    EXPECT_EQ(find(settle(*alice), "callHangup"), nullptr) << "told once";
}

TEST_F(CallSignalling, TheCallLogLandsInBothCopiesOfTheChat) {
    struct Case {
        const char* type;
        const char* media;
        int duration;
        std::vector<std::string> callerCopy;
        std::vector<std::string> calleeCopy;
    };
    const std::vector<Case> cases = {
        {"started", "audio", 0, {"msgCallStartedVoice|Alice"}, {"msgCallStartedVoice|Alice"}},
        {"started", "video", 0, {"msgCallStartedVideo|Alice"}, {"msgCallStartedVideo|Alice"}},
        {"declined", "audio", 0, {"msgCallDeclined"}, {"msgCallDeclined"}},
        {"ended", "audio", 125, {"msgCallEnded|02:05"}, {"msgCallEnded|02:05"}},
        {"ended", "video", 4503, {"msgCallEnded|75:03"}, {"msgCallEnded|75:03"}},
        {"busy", "audio", 0, {"msgCallBusy"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.media);
        TearDown();
        SetUp();
        ASSERT_EQ(call(*alice, "call.signal", signal("offer", bob->id, "sdp", kCallId, c.media))["code"], 0);
        settle(*bob);
        // "busy" and "declined" are the callee's to say; the others the caller's.
        const bool byCallee = std::string(c.type) == "busy" || std::string(c.type) == "declined";
        Party& writer = byCallee ? *bob : *alice;
        const std::string chat = byCallee ? alice->id : bob->id;
        ASSERT_EQ(call(writer, "call.systemMessage",
                       nlohmann::json{{"chat_id", chat},
                                      {"type", c.type},
                                      {"media_type", c.media},
                                      {"duration", c.duration}})["code"],
                  0);
        settle(*alice);
        settle(*bob);
        EXPECT_EQ(logOf(*alice, bob->id), c.callerCopy);
        EXPECT_EQ(logOf(*bob, alice->id), c.calleeCopy);
    }
}

// Alice logs 30 seconds, then Bob logs 31 and Alice 32 for the same call. Only the first end,
// 00:30, appears in both copies.
TEST_F(CallSignalling, BothSidesEndingTheCallLogOneEnd) {
    ASSERT_EQ(call(*alice, "call.signal", signal("offer", bob->id, "sdp"))["code"], 0);
    settle(*bob);
    const auto ended = [](const std::string& chat, int seconds) {
        return nlohmann::json{
            {"chat_id", chat}, {"type", "ended"}, {"media_type", "video"}, {"duration", seconds}};
    };
    ASSERT_EQ(call(*alice, "call.systemMessage", ended(bob->id, 30))["code"], 0);
    settle(*bob);
    ASSERT_EQ(call(*bob, "call.systemMessage", ended(alice->id, 31))["code"], 0);
    ASSERT_EQ(call(*alice, "call.systemMessage", ended(bob->id, 32))["code"], 0);
    settle(*alice);
    settle(*bob);
    EXPECT_EQ(logOf(*alice, bob->id), std::vector<std::string>{"msgCallEnded|00:30"});
    EXPECT_EQ(logOf(*bob, alice->id), std::vector<std::string>{"msgCallEnded|00:30"});
    // A chat with no such party fails with kCodeFailed, and a duration given as text is refused as
    // a bad request.
    EXPECT_EQ(call(*alice, "call.systemMessage", ended("nobody", 1))["code"], kCodeFailed);
    EXPECT_EQ(call(*alice, "call.systemMessage",
                   nlohmann::json{{"chat_id", bob->id}, {"type", "ended"}, {"duration", "long"}})["code"],
              kCodeBadRequest);
}

}  // namespace
