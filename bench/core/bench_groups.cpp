// Groups: a send to 500 members with 10 of them live, the key rotation after a join, paging a
// 10,000-message group from the store and by pulls, and the local member and page reads of a
// 5,000-member group.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <memory>
#include <vector>

#include "bench_peer.h"
#include "crypto/base58.h"
#include "crypto/base64.h"
#include "relay/relay.h"
#include "social/relationships.h"
#include "store/database.h"

using namespace corvane::core;
using corvane::core::bench::call;
using corvane::core::bench::Peer;
using corvane::core::testing::EventClient;
using corvane::core::testing::TempDir;

namespace {

constexpr auto kLivePoll = std::chrono::milliseconds(5);

// Accounts the relay knows only by a profile with a sealing key its identity key signed, each a
// friend of `owner`: group keys are sealed only to such keys.
std::vector<std::string> publishFriends(Peer& owner, int count, const std::string& prefix) {
    auto relay = owner.core->context().relay();
    Relationships relationships(relay->database());
    Transaction tx(relay->database());
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
        std::array<uint8_t, crypto_sign_SECRETKEYBYTES> sk{};
        crypto_sign_keypair(pk.data(), sk.data());
        std::array<uint8_t, crypto_box_PUBLICKEYBYTES> boxPk{};
        std::array<uint8_t, crypto_box_SECRETKEYBYTES> boxSk{};
        crypto_box_keypair(boxPk.data(), boxSk.data());
        std::array<uint8_t, crypto_sign_BYTES> sig{};
        crypto_sign_detached(sig.data(), nullptr, boxPk.data(), boxPk.size(), sk.data());
        const std::string id = base58Encode(pk);
        relay->publishUser({{"user_id", id},
                            {"nickname", prefix + std::to_string(i)},
                            {"prekey_public_key", base64Encode(boxPk)},
                            {"prekey_signature", base64Encode(sig)}});
        relationships.befriend(owner.id, id, 1);
        ids.push_back(id);
    }
    tx.commit();
    return ids;
}

// As two clients become friends: `a` asks and `b` accepts. Each account counts a friend by the consents
// both signed, never by the relay's rows, and takes a group only from a friend's invitation.
void befriend(Peer& a, Peer& b) {
    call(a, "http.addFriend", {{"chat_id", b.id}, {"message", "hi"}});
    call(b, "http.acceptFriend", nlohmann::json(a.id));
}

std::string createGroup(Peer& owner, const std::string& name, const std::vector<std::string>& members) {
    const auto created =
        call(owner, "storage.http.createGroup",
             {{"group_name", name}, {"group_avatar", ""}, {"description", ""}, {"invited_members", members}});
    return created["data"].value("local_group_id", std::string());
}

std::string sendText(Peer& p, const std::string& group, const std::string& text) {
    const auto sent =
        call(p, "net.sendPlainTextChat",
             {{"chat_id", group}, {"chat_type", "G"}, {"text", text}, {"content_type", "text"}});
    return sent["data"].value("client_message_id", std::string());
}

bool arrived(Peer& p, const std::string& cmid) {
    const auto got = p.client->waitFor([&](const EventClient::Event& e) {
        return e.name == "chatMessageNew" && e.payload.find(cmid) != std::string::npos;
    });
    p.client->skipped.clear();
    return got.has_value();
}

// A 500-member group: the owner, 10 members with live cores, and 489 known to the relay only.
struct BigGroup {
    TempDir relay;
    std::unique_ptr<Peer> owner;
    std::vector<std::unique_ptr<Peer>> live;
    std::string group;
    int joins = 0;

    BigGroup() {
        owner = std::make_unique<Peer>(relay.path(), "Owner", kLivePoll);
        std::vector<std::string> members;
        for (int i = 0; i < 10; ++i) {
            live.push_back(std::make_unique<Peer>(relay.path(), "Live " + std::to_string(i), kLivePoll));
            befriend(*owner, *live.back());
            members.push_back(live.back()->id);
        }
        for (const auto& id : publishFriends(*owner, 489, "u-quiet-")) {
            members.push_back(id);
        }
        group = createGroup(*owner, "Five hundred", members);
        // The first send makes the group's first key; the benchmarks measure the sends after it.
        const auto cmid = sendText(*owner, group, "warm up");
        for (auto& p : live) {
            arrived(*p, cmid);
        }
    }
    bool allArrived(const std::string& cmid) {
        bool all = !cmid.empty();
        for (auto& p : live) {
            all = arrived(*p, cmid) && all;
        }
        return all;
    }
    static BigGroup& get() {
        static BigGroup world;
        return world;
    }
};

// The send call's own time: one sealed row in the group log.
void BM_Group500SendReturn(benchmark::State& state) {
    BigGroup& w = BigGroup::get();
    for (auto _ : state) {
        const auto cmid = sendText(*w.owner, w.group, "hello five hundred");
        state.PauseTiming();
        if (!w.allArrived(cmid)) {
            state.SkipWithError("not every live member received it");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Group500SendReturn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// From the send call until all 10 live members have the message.
void BM_Group500SendArrivalAtTen(benchmark::State& state) {
    BigGroup& w = BigGroup::get();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto cmid = sendText(*w.owner, w.group, "hello five hundred");
        if (!w.allArrived(cmid)) {
            state.SkipWithError("not every live member received it");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_Group500SendArrivalAtTen)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A join changes the member set, so the next send makes a new key sealed to every member (500 and up).
void BM_Group500SendWithRotation(benchmark::State& state) {
    BigGroup& w = BigGroup::get();
    for (auto _ : state) {
        state.PauseTiming();
        const auto joiner = publishFriends(*w.owner, 1, "u-joiner-" + std::to_string(w.joins++) + "-");
        call(*w.owner, "chat.inviteMember", {{"local_group_id", w.group}, {"invitee_user_id", joiner[0]}});
        for (auto& p : w.live) {
            p->client->skipped.clear();
        }
        state.ResumeTiming();
        const auto cmid = sendText(*w.owner, w.group, "after a join");
        if (cmid.empty()) {
            state.SkipWithError("send refused");
            break;
        }
    }
}
BENCHMARK(BM_Group500SendWithRotation)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A join: the inviter derives the group's state from its signed log and signs the change that lets
// the new member in.
void BM_Group500Join(benchmark::State& state) {
    BigGroup& w = BigGroup::get();
    for (auto _ : state) {
        state.PauseTiming();
        const auto joiner = publishFriends(*w.owner, 1, "u-newcomer-" + std::to_string(w.joins++) + "-");
        state.ResumeTiming();
        const auto reply = call(*w.owner, "chat.inviteMember",
                                {{"local_group_id", w.group}, {"invitee_user_id", joiner[0]}});
        if (reply["code"] != 0) {
            state.SkipWithError("invite refused");
            break;
        }
    }
}
BENCHMARK(BM_Group500Join)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A member new to the group reads its whole signed log of changes (500 joins and more) before its
// first message.
void BM_Group500FirstRead(benchmark::State& state) {
    BigGroup& w = BigGroup::get();
    for (auto _ : state) {
        state.PauseTiming();
        auto newcomer = std::make_unique<Peer>(w.relay.path(), "Newcomer", kLivePoll);
        befriend(*w.owner, *newcomer);
        call(*w.owner, "chat.inviteMember", {{"local_group_id", w.group}, {"invitee_user_id", newcomer->id}});
        state.ResumeTiming();
        const auto reply = call(*newcomer, "http.getMyGroups", "");
        if (reply["data"].empty()) {
            state.SkipWithError("the newcomer is not in the group");
            break;
        }
    }
}
BENCHMARK(BM_Group500FirstRead)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// An anonymous vote: a ring signature over the 500 members' identity keys (each member's reader checks
// one of the same size).
void BM_Group500AnonymousVote(benchmark::State& state) {
    BigGroup& w = BigGroup::get();
    nlohmann::json options = nlohmann::json::array();
    for (int i = 0; i < 32; ++i) {
        options.push_back("option " + std::to_string(i));
    }
    call(*w.owner, "net.sendPollChat",
         {{"local_group_id", w.group},
          {"title", "Secret ballot"},
          {"description", ""},
          {"options", options},
          {"mode", "anonymous"},
          {"multi_select", 1},
          {"close_time", 0}});
    const auto polls =
        call(*w.owner, "storage.pollList", {{"local_group_id", w.group}, {"offset", 0}, {"limit", 1}});
    const std::string pollId = polls["data"][0]["client_message_id"];
    int option = 0;
    for (auto _ : state) {
        const auto reply = call(*w.owner, "poll.vote",
                                {{"local_group_id", w.group},
                                 {"sender_id", w.owner->id},
                                 {"poll_id", pollId},
                                 {"option_index", option++}});
        if (reply["code"] != 0) {
            state.SkipWithError("vote refused");
            break;
        }
    }
}
BENCHMARK(BM_Group500AnonymousVote)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A group of two with 10,000 messages in its log, read by the second member.
struct LongGroup {
    TempDir relay;
    std::unique_ptr<Peer> owner;
    std::unique_ptr<Peer> reader;
    std::string group;
    std::string readerGroup;
    std::vector<std::string> cursors;  // the server id after every 50th message, newest first

    LongGroup() {
        owner = std::make_unique<Peer>(relay.path(), "Owner");
        reader = std::make_unique<Peer>(relay.path(), "Reader");
        befriend(*owner, *reader);
        group = createGroup(*owner, "Ten thousand", {reader->id});
        for (int i = 0; i < 10'000; ++i) {
            sendText(*owner, group, "message number " + std::to_string(i));
        }
        const auto groups = call(*reader, "http.getMyGroups", "");
        for (const auto& g : groups["data"]) {
            readerGroup = g["local_group_id"];
        }
        call(*reader, "chat.enterGroup", readerGroup);
        cursors.push_back("");
        nlohmann::json body = {{"chat_id", group}, {"limit", 50}};
        for (;;) {
            const auto page = call(*owner, "storage.getMessages", body)["data"];
            if (page.size() < 50) {
                break;
            }
            cursors.push_back(page.back()["server_message_id"]);
            body["less_than_ts"] = page.back()["timestamp"];
            body["less_than_client_message_id"] = page.back()["client_message_id"];
            body["less_than_sender_id"] = page.back()["sender_id"];
        }
    }
    static LongGroup& get() {
        static LongGroup world;
        return world;
    }
};

// Every page of 50 from the newest to the oldest, from the local store.
void BM_Group10kStorePagesOf50(benchmark::State& state) {
    LongGroup& w = LongGroup::get();
    int pages = 0;
    for (auto _ : state) {
        nlohmann::json body = {{"chat_id", w.readerGroup}, {"limit", 50}};
        pages = 0;
        for (;;) {
            const auto page = call(*w.reader, "storage.getMessages", body)["data"];
            ++pages;
            if (page.size() < 50) {
                break;
            }
            body["less_than_ts"] = page.back()["timestamp"];
            body["less_than_client_message_id"] = page.back()["client_message_id"];
            body["less_than_sender_id"] = page.back()["sender_id"];
        }
    }
    state.counters["pages"] = pages;
    state.counters["s_per_page"] = benchmark::Counter(
        pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Group10kStorePagesOf50)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Every pull of 50 from the newest to the oldest, through the group log (already stored locally, so
// each pull reads, opens and checks its 50 entries).
void BM_Group10kPullsOf50(benchmark::State& state) {
    LongGroup& w = LongGroup::get();
    for (auto _ : state) {
        for (const auto& cursor : w.cursors) {
            const auto reply =
                call(*w.reader, "chat.pullGroupMessagesBefore",
                     {{"local_group_id", w.readerGroup}, {"before_uuid", cursor}, {"limit", 50}});
            if (reply["code"] != 0) {
                state.SkipWithError("pull refused");
                return;
            }
        }
    }
    state.counters["pulls"] = static_cast<double>(w.cursors.size());
    state.counters["s_per_pull"] =
        benchmark::Counter(static_cast<double>(w.cursors.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Group10kPullsOf50)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// A 5,000-member group as its owner's device keeps it.
struct WideGroup {
    TempDir relay;
    std::unique_ptr<Peer> owner;
    std::string group;

    WideGroup() {
        owner = std::make_unique<Peer>(relay.path(), "Owner");
        group = createGroup(*owner, "Five thousand", publishFriends(*owner, 4'999, "u-wide-"));
    }
    static WideGroup& get() {
        static WideGroup world;
        return world;
    }
};

void BM_GroupMembersPaged5k(benchmark::State& state) {
    WideGroup& w = WideGroup::get();
    nlohmann::json body = {{"local_group_id", w.group}, {"offset", state.range(0)}, {"limit", 30}};
    if (state.range(1) != 0) {
        body["query"] = "member 49";  // 11 of the 5,000
    }
    const Request request{"storage.getGroupMembersPaged", body.dump(), {}};
    for (auto _ : state) {
        auto reply = w.owner->core->call(request);
        benchmark::DoNotOptimize(reply);
        if (reply.code != 0 || reply.data.empty()) {
            state.SkipWithError("no page");
            break;
        }
    }
}
BENCHMARK(BM_GroupMembersPaged5k)
    ->ArgNames({"offset", "query"})
    ->Args({0, 0})
    ->Args({4'970, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_GroupPageInfo5k(benchmark::State& state) {
    WideGroup& w = WideGroup::get();
    const Request request{"storage.getGroupPageInfo", w.group, {}};
    for (auto _ : state) {
        auto reply = w.owner->core->call(request);
        benchmark::DoNotOptimize(reply);
        if (reply.code != 0) {
            state.SkipWithError("refused");
            break;
        }
    }
}
BENCHMARK(BM_GroupPageInfo5k)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
BENCHMARK_MAIN();
